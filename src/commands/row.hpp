// The machinery of one command row: state lookup, decoding in declared order, the
// router's library lock, the body, and the answer. The lock is released before the
// answer is serialised.
#pragma once

#include <fmt/format.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "answer.hpp"
#include "app.hpp"
#include "commands.hpp"
#include "commands/args.hpp"
#include "computers/computers.hpp"
#include "library/library.hpp"
#include "support/json.hpp"

namespace commands {

using library::ManagedLibrary;

// What a body receives besides its decoded arguments.
struct Call {
    app::App& app;
    std::string_view name;
    std::string_view busy;                                      // the row's busy text
    std::shared_ptr<ManagedLibrary> library;                    // when the row needs it
    std::shared_ptr<computers::ManagedComputers> computers;     // when the row needs it
    library::Library* locked = nullptr;                         // when the router took the lock
    Receiver receiver;  // what the asker holds: a body that takes the lock itself answers to it
};

template <class T>
struct Required {
    std::string_view key;
    using value_type = T;
    static constexpr bool optional = false;
};

template <class T>
struct Optional {
    std::string_view key;
    using value_type = std::optional<T>;
    static constexpr bool optional = true;
};

// A body whose feature is not built yet: it takes the library as its real body will (so
// a poisoned lock answers the row's busy text), then says so.
inline auto not_built_yet() {
    return [](Call& call, auto&&...) -> support::Result<support::Reply> {
        auto managed = call.library ? call.library : call.app.state().get<ManagedLibrary>();
        if (!call.busy.empty() && managed && !call.locked) {
            auto guard = managed->lock(call.busy);
            if (!guard) return std::unexpected(guard.error());
        }
        return support::fail(not_built);
    };
}

namespace detail {

// Any type but the plain ones is a record read by its own module's `read_arg`.
template <class T>
constexpr ArgType type_of() {
    if constexpr (std::is_same_v<T, std::int64_t>) return ArgType::integer;
    else if constexpr (std::is_same_v<T, std::uint64_t>) return ArgType::unsigned_integer;
    else if constexpr (std::is_same_v<T, double>) return ArgType::number;
    else if constexpr (std::is_same_v<T, std::string>) return ArgType::text;
    else if constexpr (std::is_same_v<T, bool>) return ArgType::boolean;
    else if constexpr (std::is_same_v<T, std::vector<std::string>>) return ArgType::texts;
    else if constexpr (std::is_same_v<T, std::vector<support::Json>>) return ArgType::values;
    else if constexpr (std::is_same_v<T, support::Json>) return ArgType::json;
    else return ArgType::record;
}

template <class Arg>
constexpr ArgType arg_type() {
    if constexpr (Arg::optional) return type_of<typename Arg::value_type::value_type>();
    else return type_of<typename Arg::value_type>();
}

// Reads one present value; the unqualified call finds a record's reader in its own namespace.
// The member is handed over as an rvalue: a reader that can take a value over (a JSON value,
// an account request) moves it, the others read it as it is.
template <class T>
bool read_present(support::Json& member, std::string_view key, std::string_view command, T& value,
                  std::string& failure) {
    if (auto reason = read_arg(std::move(member), value)) {
        failure = invalid_args(key, command, *reason);
        return false;
    }
    return true;
}

template <class Arg>
bool decode_one(support::Json& args, std::string_view command, const Arg& arg,
                std::optional<typename Arg::value_type>& slot, std::string& failure) {
    auto member = args.is_object() ? args.find(arg.key) : args.end();
    bool absent = !args.is_object() || member == args.end();
    if constexpr (Arg::optional) {
        if (absent || member->is_null()) {
            slot.emplace(std::nullopt);
            return true;
        }
        typename Arg::value_type::value_type value{};
        if (!read_present(*member, arg.key, command, value, failure)) return false;
        slot.emplace(std::move(value));
    } else {
        if (absent) {
            failure = invalid_args(arg.key, command, fmt::format("command {} missing required key {}", command, arg.key));
            return false;
        }
        typename Arg::value_type value{};
        if (!read_present(*member, arg.key, command, value, failure)) return false;
        slot.emplace(std::move(value));
    }
    return true;
}

}  // namespace detail

// One row of the table. `body(Call&, values...)` returns Result<Reply>, or for the two
// account commands and pending_computer_review std::expected<Reply, Json> (the structured error).
template <class Body, class... Args>
Command command(std::string_view name, Runs runs, unsigned needs, Lock lock, std::string_view busy, Body body,
                Args... args) {
    Handler handler = [=](app::App& app, support::Json json, const Receiver& receiver) -> router::Answer {
        Call call{app, name, busy, nullptr, nullptr, nullptr, receiver};
        // In the order the rows declare their state: the computers before the library.
        if (needs & needs_computers) {
            call.computers = app.state().get<computers::ManagedComputers>();
            if (!call.computers) return router::error_answer(state_missing("state", name));
        }
        if (needs & needs_library) {
            call.library = app.state().get<ManagedLibrary>();
            if (!call.library) return router::error_answer(state_missing("library", name));
        }

        std::tuple<std::optional<typename Args::value_type>...> values;
        std::string failure;
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            // Stops at the first failure; later keys are not decoded.
            static_cast<void>((detail::decode_one(json, name, args, std::get<I>(values), failure) && ...));
        }(std::index_sequence_for<Args...>{});
        if (!failure.empty()) return router::error_answer(failure);

        auto run = [&] {
            return std::apply([&](auto&... slot) { return body(call, std::move(*slot)...); }, values);
        };
        if (lock != Lock::router) return router::answer(run());
        std::optional<decltype(run())> outcome;
        {
            auto guard = call.library->lock(busy);
            if (!guard) return router::error_answer(guard.error().message);
            call.locked = &**guard;
            auto answering = call.locked->answering(receiver);
            outcome.emplace(run());
        }
        return router::answer(std::move(*outcome));
    };
    return Command{name, runs, needs, lock, busy, {ArgInfo{args.key, Args::optional, detail::arg_type<Args>()}...},
                   std::move(handler)};
}

}  // namespace commands
