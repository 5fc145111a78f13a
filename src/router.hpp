// The command router: recognises one of the 51 names, takes the state the command
// needs, decodes its arguments by key and runs it on the main thread, on the library's
// worker or as a task.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "answer.hpp"
#include "support/error.hpp"
#include "support/json.hpp"

namespace app { class App; }
namespace library { class DeliveredRecords; }

namespace router {

// Called exactly once, from whichever thread finished the command.
using Responder = std::function<void(Answer)>;

// Reads arguments still held as their text: the value, or the sentence that refuses it.
using ArgsReader = std::function<support::Result<support::Json>()>;

struct Invocation {
    std::string name;
    support::Json args;  // an object; keys no command asks for are ignored
    Responder respond;
    // What the asker holds of the library, when it can take a snapshot as a change.
    std::shared_ptr<const library::DeliveredRecords> receiver = nullptr;
    // When set, the arguments are read by this (into `args`) where the command runs: a
    // large one read on the main thread would hold the window.
    ArgsReader read_args = nullptr;
};

// False when the name is no command (nothing is answered; the shell answers
// `not_found`). True when it took charge: a synchronous command that takes no library has
// answered before this returns; one that takes the library answers later from the
// library's worker (in the order they were routed), an asynchronous one from the task pool.
// Arguments given as text are read on the thread that runs the command, and refused there
// with the reader's sentence, in the order the commands were asked.
bool route(app::App& app, Invocation invocation);

// Whether `name` is one of the commands `route` takes.
[[nodiscard]] bool is_command(std::string_view name);

[[nodiscard]] std::string not_found(std::string_view name);

// Every command's arguments are one JSON object; anything else is answered this way
// before the command is looked at further. Nullopt when `args` is an object.
[[nodiscard]] std::optional<Answer> refuse_non_object(std::string_view name, const support::Json& args);

}  // namespace router
