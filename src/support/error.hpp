// The error value every module returns: one user-facing sentence, shown unchanged.
// Nothing on the way up rewrites it; details for developers go to the log instead.
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace support {

struct Error {
    std::string message;
};

template <class T = void>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) {
    return std::unexpected(Error{std::move(message)});
}

}  // namespace support
