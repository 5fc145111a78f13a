// Browser sign-in state: the one pending sign-in, if any.
// Always locked and released before the account is taken.
#pragma once

#include "support/poison_mutex.hpp"

namespace account::oauth {

inline constexpr const char* sign_in_busy = "Sign-in is busy.";

struct State {
    // Ends a pending browser sign-in (its listener stops), leaving none. A sign-in by
    // password or code, and a sign-out, call it first.
    void drop_pending() {}
};

using ManagedSignIn = support::PoisonableMutex<State>;

}  // namespace account::oauth
