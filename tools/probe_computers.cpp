// "computers.session {id, writeMode?, deadlineMs?}": enters a computer operation and runs a
// session on the scanned computer `id`; its body answers {write, notify, writeType}. A
// write mode makes it a test session due `deadlineMs` (120000 when absent) from now.
#include "probe_computers.hpp"

#include "commands/args.hpp"
#include "computers/computers.hpp"
#include "computers/session.hpp"

namespace probe_computers {
namespace {

using support::Json;
using support::Result;

constexpr std::string_view step = "computers.session";

template <class T>
Result<> field(const Json& args, const char* key, std::optional<T>& out) {
    auto found = args.find(key);
    if (found == args.end() || found->is_null()) return {};
    T value{};
    if (auto reason = commands::read_arg(*found, value)) return support::fail(commands::invalid_args(key, step, *reason));
    out = std::move(value);
    return {};
}

Result<support::Reply> session(app::App& application, const Json& args) {
    std::optional<std::string> id, mode_text;
    std::optional<std::uint64_t> deadline_ms;
    if (auto read = field(args, "id", id); !read) return std::unexpected(read.error());
    if (!id) return support::fail(commands::invalid_args("id", step, "missing field"));
    if (auto read = field(args, "writeMode", mode_text); !read) return std::unexpected(read.error());
    if (auto read = field(args, "deadlineMs", deadline_ms); !read) return std::unexpected(read.error());
    std::optional<computers::diagnostics::TestOptions> options;
    if (mode_text) {
        auto mode = computers::diagnostics::parse_write_mode(*mode_text);
        if (!mode)
            return support::fail(commands::invalid_args("writeMode", step, "expected acknowledged or flow-controlled"));
        options = computers::diagnostics::TestOptions{
            std::chrono::steady_clock::now() + std::chrono::milliseconds(deadline_ms.value_or(120000)), *mode};
    }

    auto state = application.state().get<computers::ManagedComputers>();
    if (!state) return support::fail(commands::state_missing("state", step));
    auto guard = computers::enter(*state);
    if (!guard) return std::unexpected(guard.error());
    auto answer = computers::with_session<Json>(
        application, *state, *id, "probe-session", options, [](computers::protocol::Session s) -> Result<Json> {
            Json found = Json::object();
            found["write"] = s.write_characteristic.uuid.to_string();
            found["notify"] = s.notify_characteristic.uuid.to_string();
            found["writeType"] = s.write_type == lunwick::api::WriteType::WithResponse ? "withResponse" : "withoutResponse";
            return found;
        });
    if (!answer) return std::unexpected(answer.error());
    return support::Reply{std::move(*answer)};
}

}  // namespace

std::optional<router::Answer> run_step(app::App& application, std::string_view name, const support::Json& args) {
    if (name != step) return std::nullopt;
    return router::answer(session(application, args));
}

}  // namespace probe_computers
