/*
 * Builds an error's printed form: the bare kind name, or the kind with its text in parentheses; a
 * value outside the enumerators prints as Internal.
 */
#include "bluetooth/error.hpp"

namespace lunwick {

std::string debug(const Error& error) {
    switch (error.kind) {
        case Error::Kind::NotAuthorized: return "NotAuthorized";
        case Error::Kind::PeripheralNotFound: return "PeripheralNotFound";
        case Error::Kind::CommandFailed: return "CommandFailed(" + error.text + ")";
        case Error::Kind::Internal: return "Internal(" + error.text + ")";
    }
    return "Internal(" + error.text + ")";
}

}  // namespace lunwick
