// Browser sign-in state: the one pending sign-in, if any.
// Always locked and released before the account is taken.
#pragma once

#include "support/poison_mutex.hpp"

namespace account::oauth {

inline constexpr const char* sign_in_busy = "Sign-in is busy.";

struct State {};

using ManagedSignIn = support::PoisonableMutex<State>;

}  // namespace account::oauth
