// lunwick::Error: the Bluetooth library's error value. No user ever reads its text;
// callers map each variant to sentences of their own, so the texts serve tests and logs.
#pragma once

#include <expected>
#include <string>

namespace lunwick {

struct Error {
    enum class Kind { NotAuthorized, PeripheralNotFound, CommandFailed, Internal };

    Kind kind;
    std::string text;  // empty for NotAuthorized and PeripheralNotFound

    static Error not_authorized() { return {Kind::NotAuthorized, {}}; }
    static Error peripheral_not_found() { return {Kind::PeripheralNotFound, {}}; }
    static Error command_failed(std::string text) { return {Kind::CommandFailed, std::move(text)}; }
    static Error internal(std::string text) { return {Kind::Internal, std::move(text)}; }
    // The one conversion of the type: a command that could not be handed to the
    // Bluetooth thread because its channel is closed.
    static Error channel_closed() { return internal("Channel closed"); }
    static Error adapter_failed_to_connect() { return internal("Adapter failed to connect."); }

    bool operator==(const Error&) const = default;
};

// "NotAuthorized", "CommandFailed(Write queue is full)", "Internal(Channel closed)".
[[nodiscard]] std::string debug(const Error& error);

template <class T = void>
using Result = std::expected<T, Error>;

}  // namespace lunwick
