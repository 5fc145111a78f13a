// The table of the 51 commands: each subsystem's rows, joined in table order.
#include "commands.hpp"

#include <algorithm>
#include <iterator>

#include "commands/rows.hpp"

namespace commands {
namespace {

std::vector<Command> build() {
    std::vector<Command> table;
    // The order here is the table order. The braced list deduces a single element type, so each of
    // these functions must have the same signature.
    for (auto part : {rows::library_snapshot, rows::file_import, rows::records, rows::logbooks_and_backups,
                      rows::computers, rows::edits, rows::account, rows::publishing}) {
        auto rows = part();
        // The part's vector is a local about to go, so its rows, with their argument lists and
        // handlers, are moved rather than copied.
        table.insert(table.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    }
    return table;
}

}  // namespace

const std::vector<Command>& table() {
    // Built on the first call, once even when threads race for it, and const afterwards, so
    // pointers from `find` stay good until static destruction.
    static const std::vector<Command> rows = build();
    return rows;
}

const Command* find(std::string_view name) {
    const auto& rows = table();
    // A linear scan for the exact, case-sensitive name; the first row wins if two share it, and an
    // unknown name gives null.
    auto found = std::ranges::find(rows, name, &Command::name);
    return found == rows.end() ? nullptr : &*found;
}

std::string_view to_string(Runs runs) {
    switch (runs) {
        case Runs::sync: return "sync";
        case Runs::task: return "task";
        case Runs::task_pool: return "task_pool";
        case Runs::task_device: return "task_device";
    }
    // Reached only by a value outside the enumerators; without a `default`, compilers can warn
    // about an unhandled one.
    return "";
}

std::string_view to_string(Lock lock) {
    switch (lock) {
        case Lock::none: return "none";
        case Lock::router: return "router";
        case Lock::body: return "body";
    }
    return "";
}

std::string_view to_string(ArgType type) {
    switch (type) {
        case ArgType::integer: return "integer";
        case ArgType::unsigned_integer: return "unsigned_integer";
        case ArgType::number: return "number";
        case ArgType::text: return "text";
        case ArgType::boolean: return "boolean";
        case ArgType::texts: return "texts";
        case ArgType::values: return "values";
        case ArgType::json: return "json";
        case ArgType::record: return "record";
    }
    return "";
}

}  // namespace commands
