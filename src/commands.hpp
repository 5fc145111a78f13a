// The table of the 51 named commands: name, decoded keys in order, where each runs,
// the state it takes and who takes the library lock with which busy text.
#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "answer.hpp"
#include "support/json.hpp"

namespace app { class App; }
namespace library { class DeliveredRecords; }

namespace commands {

enum class Runs {
    sync,         // one at a time, in the order asked: on the library's worker when it takes the library, else on the main thread
    task,         // a task on the async run time
    task_pool,    // a task whose body waits for work on the blocking pool
    task_device,  // a task driving Bluetooth, with the device exchange on the blocking pool
};

enum class Lock {
    none,    // the command never takes the library
    router,  // the router locks it after decoding
    body,    // the command's own code locks it
};

// State a row declares besides its JSON arguments. Every body gets the application
// handle; these name the managed state looked up before decoding (the computers first).
inline constexpr unsigned needs_library = 1;
inline constexpr unsigned needs_computers = 2;

// The JSON form an argument must have; a record is read by its owner's `read_arg`.
enum class ArgType { integer, unsigned_integer, number, text, boolean, texts, values, json, record };


struct ArgInfo {
    std::string_view key;
    bool optional;
    ArgType type;
};

// Looks up state, decodes and runs the body; answers the result or the error value. A
// snapshot it loads is a change against what `receiver` holds, when one is given. The
// arguments are the handler's own, so a large value (a dive record, a batch of them) is
// moved into its decoded argument rather than copied.
using Receiver = std::shared_ptr<const library::DeliveredRecords>;
using Handler = std::function<router::Answer(app::App&, support::Json args, const Receiver& receiver)>;

struct Command {
    std::string_view name;
    Runs runs;
    unsigned needs;
    Lock lock;
    std::string_view library_busy;  // empty when the library is not taken
    std::vector<ArgInfo> args;      // in decoding order
    Handler handler;

    [[nodiscard]] bool synchronous() const { return runs == Runs::sync; }
    // A synchronous row that takes the library reads or writes its file (or a media
    // file), which can take seconds on a large library: it runs on the library's worker,
    // one at a time and in the order asked, while the main loop goes on turning.
    [[nodiscard]] bool on_library_worker() const { return synchronous() && (needs & needs_library); }
};

[[nodiscard]] const std::vector<Command>& table();
[[nodiscard]] const Command* find(std::string_view name);

// Names as `quorvel-probe commands` prints them.
[[nodiscard]] std::string_view to_string(Runs runs);
[[nodiscard]] std::string_view to_string(Lock lock);
[[nodiscard]] std::string_view to_string(ArgType type);

inline constexpr const char* not_built = "This part of Quorvel is not built yet.";

}  // namespace commands
