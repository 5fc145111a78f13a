// Runs a recognised command where its row says: synchronous ones that take the library on
// the library's worker, the other synchronous ones here, to completion; asynchronous ones
// as a task that owns the invocation. An exception that escapes a
// body is a bug: it is answered with one sentence, and a lock it held stays poisoned.
#include "router.hpp"

#include <utility>

#include <fmt/format.h>

#include <spdlog/spdlog.h>

#include "app.hpp"
#include "commands.hpp"

namespace router {
namespace {

constexpr const char* interrupted = "Quorvel stopped this operation unexpectedly. Restart the app before trying again.";

Answer run(const commands::Command& command, app::App& app, Invocation& invocation) {
    try {
        return command.handler(app, std::move(invocation.args), invocation.receiver);
    } catch (const std::exception& error) {
        spdlog::error("command {} ended abnormally: {}", command.name, error.what());
    } catch (...) {
        spdlog::error("command {} ended abnormally", command.name);
    }
    return error_answer(interrupted);
}

// Reads the arguments if they are still text, refuses them unless they are an object, then
// runs the command; answers either way.
void answer(const commands::Command& command, app::App& app, Invocation& invocation) {
    if (invocation.read_args) {
        auto read = std::exchange(invocation.read_args, nullptr)();
        if (!read) return invocation.respond(error_answer(read.error().message));
        invocation.args = std::move(*read);
    }
    if (auto refused = refuse_non_object(invocation.name, invocation.args))
        return invocation.respond(std::move(*refused));
    invocation.respond(run(command, app, invocation));
}

}  // namespace

bool route(app::App& app, Invocation invocation) {
    const commands::Command* command = commands::find(invocation.name);
    if (!command) return false;
    if (command->on_library_worker()) {
        app.executor().spawn_library(
            [command, &app, invocation = std::move(invocation)]() mutable { answer(*command, app, invocation); });
    } else if (command->synchronous()) {
        answer(*command, app, invocation);
    } else {
        app.executor().spawn(
            [command, &app, invocation = std::move(invocation)]() mutable { answer(*command, app, invocation); });
    }
    return true;
}

bool is_command(std::string_view name) { return commands::find(name) != nullptr; }

std::string not_found(std::string_view name) { return fmt::format("Command {} not found", name); }

std::optional<Answer> refuse_non_object(std::string_view name, const support::Json& args) {
    if (args.is_object()) return std::nullopt;
    return error_answer(fmt::format("invalid args for command `{}`: expected an object", name));
}

}  // namespace router
