// The rows of gear, critters and trips.
#include "commands/common.hpp"
#include "commands/rows.hpp"
#include "critters/writes.hpp"
#include "gear/writes.hpp"
#include "trips/writes.hpp"

namespace commands::rows {
namespace {

// The bodies here dereference `call.locked` unchecked. That holds because the rows below ask for
// the router's lock, so `command` fills the pointer before it runs the body; with another lock
// kind it stays null.
Result<Reply> save_gear(Call& call, I64 revision, gear::GearItem item) {
    return snapshot_reply(gear::save_gear(*call.locked, revision, std::move(item)));
}
Result<Reply> delete_gear(Call& call, I64 revision, Text id) {
    // The last argument is fixed here and the row declares no key for it, so a request cannot
    // change it.
    return snapshot_reply(gear::delete_gear(*call.locked, revision, id, false));
}
Result<Reply> save_gear_usage(Call& call, I64 revision, Text dive_id, Texts gear_ids) {
    return snapshot_reply(gear::save_gear_usage(*call.locked, revision, dive_id, gear_ids));
}
Result<Reply> add_gear_service(Call& call, I64 revision, gear::GearService service) {
    return snapshot_reply(gear::add_gear_service(*call.locked, revision, service));
}
Result<Reply> save_trip(Call& call, I64 revision, trips::Trip trip) {
    return snapshot_reply(trips::save_trip(*call.locked, revision, std::move(trip)));
}
// Only an absent `source` is refused before the reader runs; a null one is present and goes on to
// `read_arg`.
Result<Reply> save_trip_draft(Call& call, I64 revision, Text trip_id, Json source) {
    return snapshot_reply(trips::save_trip_draft(*call.locked, revision, trip_id, source));
}
// A missing or null `sighting` arrives here as nullopt and is passed on that way; it is not an
// error.
Result<Reply> save_critter(Call& call, I64 revision, critters::Critter critter,
                           std::optional<critters::Sighting> sighting) {
    return snapshot_reply(critters::save_critter(*call.locked, revision, std::move(critter), sighting));
}
Result<Reply> save_sighting(Call& call, I64 revision, critters::Sighting sighting) {
    return snapshot_reply(critters::save_sighting(*call.locked, revision, sighting));
}

}  // namespace

std::vector<Command> records() {
    // Each key list must follow the body's parameters after `Call&`, since values are matched by
    // position. The order also decides which error is answered: `save_gear_usage` without
    // `revision` and `diveId` reports only `revision`, because decoding stops at the first
    // failure.
    return {
        command("save_trip", sync, library_state, L::router, local_busy, save_trip, Required<I64>{"revision"},
                Required<trips::Trip>{"trip"}),
        command("save_trip_draft", sync, library_state, L::router, local_busy, save_trip_draft,
                Required<I64>{"revision"}, Required<Text>{"tripId"}, Required<Json>{"source"}),
        command("save_gear", sync, library_state, L::router, local_busy, save_gear, Required<I64>{"revision"},
                Required<gear::GearItem>{"item"}),
        command("delete_gear", sync, library_state, L::router, local_busy, delete_gear, Required<I64>{"revision"},
                Required<Text>{"id"}),
        command("save_gear_usage", sync, library_state, L::router, local_busy, save_gear_usage,
                Required<I64>{"revision"}, Required<Text>{"diveId"}, Required<Texts>{"gearIds"}),
        command("add_gear_service", sync, library_state, L::router, local_busy, add_gear_service,
                Required<I64>{"revision"}, Required<gear::GearService>{"service"}),
        command("save_critter", sync, library_state, L::router, local_busy, save_critter, Required<I64>{"revision"},
                Required<critters::Critter>{"critter"}, Optional<critters::Sighting>{"sighting"}),
        command("save_sighting", sync, library_state, L::router, local_busy, save_sighting,
                Required<I64>{"revision"}, Required<critters::Sighting>{"sighting"}),
    };
}

}  // namespace commands::rows
