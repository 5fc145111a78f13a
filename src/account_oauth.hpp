// Browser sign-in state: the one pending sign-in, if any.
// Always locked and released before the account is taken.
#pragma once

namespace account::oauth {

inline constexpr const char* sign_in_busy = "Sign-in is busy.";

struct State {};

}  // namespace account::oauth
