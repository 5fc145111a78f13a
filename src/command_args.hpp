// How a command row turns its JSON arguments into typed values and runs its body:
// state lookup, decoding in declared order, the router's library lock, the answer.
// The lock is released before the answer is serialised.
#pragma once

#include <cstdint>
#include <fmt/format.h>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "app.hpp"
#include "commands.hpp"
#include "library.hpp"
#include "computers/computers.hpp"
#include "support/json.hpp"
#include "support/poison_mutex.hpp"

namespace commands {

using ManagedLibrary = support::PoisonableMutex<library::Library>;

// What a body receives besides its decoded arguments.
struct Call {
    app::App& app;
    std::string_view name;
    std::shared_ptr<ManagedLibrary> library;           // when the row needs it
    std::shared_ptr<computers::Computers> computers;   // when the row needs it
    library::Library* locked = nullptr;                // when the router took the lock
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

// Readers of the plain argument types: nullopt when the value fits, else the reason.
// Named records add their own `read_arg(const Json&, Record&)` beside the record.
std::optional<std::string> read_arg(const support::Json& value, std::int64_t& out);
std::optional<std::string> read_arg(const support::Json& value, std::uint64_t& out);
std::optional<std::string> read_arg(const support::Json& value, double& out);
std::optional<std::string> read_arg(const support::Json& value, bool& out);
std::optional<std::string> read_arg(const support::Json& value, std::string& out);
std::optional<std::string> read_arg(const support::Json& value, std::vector<std::string>& out);
std::optional<std::string> read_arg(const support::Json& value, std::vector<support::Json>& out);
std::optional<std::string> read_arg(const support::Json& value, support::Json& out);

[[nodiscard]] std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason);
[[nodiscard]] std::string state_missing(std::string_view field, std::string_view command);
[[nodiscard]] router::Answer error_answer(std::string_view sentence);
// Take the outcome over: a pre-serialised answer moves on without a copy.
[[nodiscard]] router::Answer answer(support::Result<support::Reply>&& outcome);
[[nodiscard]] router::Answer answer(std::expected<support::Reply, support::Json>&& outcome);

namespace detail {

template <class T> constexpr ArgType type_of();
template <> constexpr ArgType type_of<std::int64_t>() { return ArgType::integer; }
template <> constexpr ArgType type_of<std::uint64_t>() { return ArgType::unsigned_integer; }
template <> constexpr ArgType type_of<double>() { return ArgType::number; }
template <> constexpr ArgType type_of<std::string>() { return ArgType::text; }
template <> constexpr ArgType type_of<bool>() { return ArgType::boolean; }
template <> constexpr ArgType type_of<std::vector<std::string>>() { return ArgType::texts; }
template <> constexpr ArgType type_of<std::vector<support::Json>>() { return ArgType::values; }
template <> constexpr ArgType type_of<support::Json>() { return ArgType::json; }

template <class Spec>
constexpr ArgType spec_type() {
    if constexpr (Spec::optional) return type_of<typename Spec::value_type::value_type>();
    else return type_of<typename Spec::value_type>();
}

template <class Spec>
bool decode_one(const support::Json& args, std::string_view command, const Spec& spec,
                std::optional<typename Spec::value_type>& slot, std::string& failure) {
    auto member = args.is_object() ? args.find(spec.key) : args.end();
    bool absent = !args.is_object() || member == args.end();
    if constexpr (Spec::optional) {
        if (absent || member->is_null()) {
            slot.emplace(std::nullopt);
            return true;
        }
        typename Spec::value_type::value_type value{};
        if (auto reason = read_arg(*member, value)) {
            failure = invalid_args(spec.key, command, *reason);
            return false;
        }
        slot.emplace(std::move(value));
    } else {
        if (absent) {
            failure = invalid_args(spec.key, command, fmt::format("command {} missing required key {}", command, spec.key));
            return false;
        }
        typename Spec::value_type value{};
        if (auto reason = read_arg(*member, value)) {
            failure = invalid_args(spec.key, command, *reason);
            return false;
        }
        slot.emplace(std::move(value));
    }
    return true;
}

}  // namespace detail

// One row of the table. `body(Call&, values...)` returns Result<Reply>, or for the two
// account commands std::expected<Reply, Json> (the structured error).
template <class Body, class... Specs>
Command command(std::string_view name, Runs runs, unsigned needs, Lock lock, std::string_view busy, Body body,
                Specs... specs) {
    Handler handler = [=](app::App& app, const support::Json& args) -> router::Answer {
        Call call{app, name, nullptr, nullptr, nullptr};
        // In the order the rows declare their state: the computers before the library.
        if (needs & needs_computers) {
            call.computers = app.state().get<computers::Computers>();
            if (!call.computers) return error_answer(state_missing("state", name));
        }
        if (needs & needs_library) {
            call.library = app.state().get<ManagedLibrary>();
            if (!call.library) return error_answer(state_missing("library", name));
        }

        std::tuple<std::optional<typename Specs::value_type>...> values;
        std::string failure;
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            // Stops at the first failure; later keys are not decoded.
            static_cast<void>((detail::decode_one(args, name, specs, std::get<I>(values), failure) && ...));
        }(std::index_sequence_for<Specs...>{});
        if (!failure.empty()) return error_answer(failure);

        auto run = [&] {
            return std::apply([&](auto&... slot) { return body(call, std::move(*slot)...); }, values);
        };
        if (lock != Lock::router) return answer(run());
        std::optional<decltype(run())> outcome;
        {
            auto guard = call.library->lock(busy);
            if (!guard) return error_answer(guard.error().message);
            call.locked = &**guard;
            outcome.emplace(run());
        }
        return answer(std::move(*outcome));
    };
    return Command{name, runs, needs, lock, busy, {ArgInfo{specs.key, Specs::optional, detail::spec_type<Specs>()}...}, std::move(handler)};
}

}  // namespace commands
