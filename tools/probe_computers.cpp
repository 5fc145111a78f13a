// "computers.session {id, writeMode?, deadlineMs?}": enters a computer operation and runs a
// session on the scanned computer `id`; its body answers {write, notify, writeType}. A
// write mode makes it a test session due `deadlineMs` (120000 when absent) from now.
// "computers.saveReview {review}" saves a review as a download does (answers null);
// "computers.checkpoint {id, stored}" answers where a download of `id` would start:
// {scope, revision, fingerprint} with the fingerprint in lower-case hex.
#include "probe_computers.hpp"

#include "commands/args.hpp"
#include "computers/computers.hpp"
#include "computers/reviews.hpp"
#include "computers/session.hpp"
#include "library/library.hpp"

namespace probe_computers {
namespace {

using support::Json;
using support::Result;

constexpr std::string_view step = "computers.session";

// Absent and null both leave `out` empty without an error, so callers test for required fields
// themselves afterwards. read_arg gives a reason only on failure, and `out` is set only once the
// value has been read.
template <class T>
Result<> field(const Json& args, const char* key, std::optional<T>& out, std::string_view name = step) {
    auto found = args.find(key);
    if (found == args.end() || found->is_null()) return {};
    T value{};
    if (auto reason = commands::read_arg(*found, value)) return support::fail(commands::invalid_args(key, name, *reason));
    out = std::move(value);
    return {};
}

// A missing id is reported before the other two fields are read. deadlineMs is type-checked even
// when writeMode is absent, though it is then not used.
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
        // The deadline is fixed here, before the operation is entered, so time spent in enter and
        // with_session counts against it: a deadlineMs of 5000 leaves 5 seconds for both together.
        options = computers::diagnostics::TestOptions{
            std::chrono::steady_clock::now() + std::chrono::milliseconds(deadline_ms.value_or(120000)), *mode};
    }

    auto state = application.state().get<computers::ManagedComputers>();
    if (!state) return support::fail(commands::state_missing("state", step));
    // Kept in a named local so that what enter returned lives until with_session is done; a
    // discarded temporary would be gone before the session starts.
    auto guard = computers::enter(*state);
    if (!guard) return std::unexpected(guard.error());
    auto answer = computers::with_session<Json>(
        application, *state, *id, "probe-session", options, [](computers::protocol::Session s) -> Result<Json> {
            // Only text is copied out of the session, so the answer does not depend on it
            // afterwards.
            Json found = Json::object();
            found["write"] = s.write_characteristic.uuid.to_string();
            found["notify"] = s.notify_characteristic.uuid.to_string();
            found["writeType"] = s.write_type == lunwick::api::WriteType::WithResponse ? "withResponse" : "withoutResponse";
            return found;
        });
    if (!answer) return std::unexpected(answer.error());
    return support::Reply{std::move(*answer)};
}

// `library` stays locked for as long as `body` runs, so the body has to finish its work on the
// connection before returning and keep no reference to it. When the library is missing or cannot
// be locked, the error is returned and `body` is not called.
template <class Body>
Result<support::Reply> on_library(app::App& application, std::string_view name, Body body) {
    auto managed = application.state().get<library::ManagedLibrary>();
    if (!managed) return support::fail(commands::state_missing("library", name));
    auto library = managed->lock(library::busy);
    if (!library) return std::unexpected(library.error());
    return body((*library)->connection());
}

Result<support::Reply> save_review(app::App& application, std::string_view name, const Json& args) {
    auto found = args.find("review");
    if (found == args.end()) return support::fail(commands::invalid_args("review", name, "missing field"));
    // The review is checked before the library is locked, so a malformed one fails without
    // touching the database. Unlike in `field`, an explicit null does not count as missing but
    // goes to read_saved_review.
    auto review = computers::storage::read_saved_review(*found);
    if (!review) return support::fail(commands::invalid_args("review", name, review.error().message));
    return on_library(application, name, [&](support::Database& db) -> Result<support::Reply> {
        if (auto saved = computers::storage::save_computer_review(db, *review); !saved)
            return std::unexpected(saved.error());
        return support::Reply{Json(nullptr)};
    });
}

// Both types are checked before either presence, so a wrongly typed `stored` is reported ahead of
// a missing `id`. The presence check tests the optional and not the bool, so an explicit false
// passes it.
Result<support::Reply> checkpoint(app::App& application, std::string_view name, const Json& args) {
    std::optional<std::string> id;
    std::optional<bool> stored;
    if (auto read = field(args, "id", id, name); !read) return std::unexpected(read.error());
    if (auto read = field(args, "stored", stored, name); !read) return std::unexpected(read.error());
    if (!id) return support::fail(commands::invalid_args("id", name, "missing field"));
    if (!stored) return support::fail(commands::invalid_args("stored", name, "missing field"));
    return on_library(application, name, [&](support::Database& db) -> Result<support::Reply> {
        auto found = computers::storage::computer_checkpoint(db, *id, *stored);
        if (!found) return std::unexpected(found.error());
        static constexpr char digits[] = "0123456789abcdef";
        std::string hex;
        // The byte has to be unsigned for the shift to give an index from 0 to 15: 0xa7 gives 10
        // and 7, written as "a7".
        for (unsigned char byte : found->fingerprint) {
            hex += digits[byte >> 4];
            hex += digits[byte & 15];
        }
        Json answer = Json::object();
        answer["scope"] = found->scope;
        answer["revision"] = found->revision;
        answer["fingerprint"] = hex;
        return support::Reply{std::move(answer)};
    });
}

}  // namespace

std::optional<router::Answer> run_step(app::App& application, std::string_view name, const support::Json& args) {
    // This test comes before the object check, so arguments that are not an object still reach
    // session, while for the other two names they yield nullopt as an unknown step does.
    if (name == step) return router::answer(session(application, args));
    if (!args.is_object()) return std::nullopt;
    if (name == "computers.saveReview") return router::answer(save_review(application, name, args));
    if (name == "computers.checkpoint") return router::answer(checkpoint(application, name, args));
    return std::nullopt;
}

}  // namespace probe_computers
