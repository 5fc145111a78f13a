/*
 * Reads or sets a dive computer's clock and answers with the result as JSON. The guard from
 * `enter` lives until the function returns, so no other operation can start during the session.
 * Unlisted ids and experimental models are refused before a session is opened.
 */
#include "computers/clock.hpp"

#include "computers/download.hpp"
#include "computers/session.hpp"
#include "support/json.hpp"

namespace computers {

support::Result<support::Reply> computer_clock(app::App& app, Computers& computers, const std::string& id, bool set) {
    auto guard = enter(computers);
    if (!guard) return std::unexpected(guard.error());
    auto selected = look_up(computers, id);
    if (!selected) return std::unexpected(selected.error());
    // An empty optional means an unlisted id; a lock failure was answered above.
    if (!*selected) return support::fail(scan_again);
    if (models::capabilities((*selected)->model).experimental) return support::fail(clock_experimental);
    auto clock = with_session<protocol::Clock>(app, computers, id, set ? "clock-set" : "clock-read", std::nullopt,
                                               [set](protocol::Session session) { return session.clock(set); });
    if (!clock) return std::unexpected(clock.error());
    return support::Reply{protocol::to_json(*clock)};
}

}  // namespace computers
