// The request kinds of sign-in and the account: status, e-mail sign-in, sign-out and the site list.
// Each runs once the dispatcher's common steps have passed (account/frame.hpp).
#pragma once

#include "account/frame.hpp"

namespace account::kinds {

[[nodiscard]] Answer status(Frame& frame);  // 38 status
[[nodiscard]] Answer sign_in(Frame& frame);  // 39 signIn
[[nodiscard]] Answer send_code(Frame& frame);  // 40 sendCode
[[nodiscard]] Answer verify_code(Frame& frame);  // 41 verifyCode
[[nodiscard]] Answer sign_out(Frame& frame);  // 42 signOut
[[nodiscard]] Answer sites(Frame& frame);  // 43 sites

}  // namespace account::kinds
