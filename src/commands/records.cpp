// The rows of gear, critters and trips.
#include "commands/common.hpp"
#include "commands/rows.hpp"

namespace commands::rows {

std::vector<Command> records() {
    auto stub = not_built_yet();
    return {
        command("save_trip", sync, library_state, L::router, local_busy, stub, Required<I64>{"revision"},
                Required<Json>{"trip"}),
        command("save_trip_draft", sync, library_state, L::router, local_busy, stub, Required<I64>{"revision"},
                Required<Text>{"tripId"}, Required<Json>{"source"}),
        command("save_gear", sync, library_state, L::router, local_busy, stub, Required<I64>{"revision"},
                Required<Json>{"item"}),
        command("delete_gear", sync, library_state, L::router, local_busy, stub, Required<I64>{"revision"},
                Required<Text>{"id"}),
        command("save_gear_usage", sync, library_state, L::router, local_busy, stub, Required<I64>{"revision"},
                Required<Text>{"diveId"}, Required<Texts>{"gearIds"}),
        command("add_gear_service", sync, library_state, L::router, local_busy, stub, Required<I64>{"revision"},
                Required<Json>{"service"}),
        command("save_critter", sync, library_state, L::router, local_busy, stub, Required<I64>{"revision"},
                Required<Json>{"critter"}, Optional<Json>{"sighting"}),
        command("save_sighting", sync, library_state, L::router, local_busy, stub, Required<I64>{"revision"},
                Required<Json>{"sighting"}),
    };
}

}  // namespace commands::rows
