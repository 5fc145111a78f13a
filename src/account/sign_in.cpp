// The kinds served before any session restore (status runs it itself), and the site list.
#include "account/sign_in.hpp"

#include "support/text.hpp"

namespace account::kinds {
namespace {

// E-mail addresses and codes are typed or pasted; white space around them is never meant.
std::string trimmed(const std::string& text) { return std::string(support::trim_white_space(text)); }

// Signs in with the token reply of a password or code grant; nothing changes on failure.
Answer signed_in(Frame& frame, const std::string& path, const support::Json& body) {
    auto config = frame.account.config();
    if (!config) return std::unexpected(std::move(config.error()));
    auto reply = frame.account.http(Method::post, config->auth_base + path, true, body);
    if (!reply) return std::unexpected(std::move(reply.error()));
    if (auto accepted = frame.account.accept_scoped(*reply, frame.library, std::nullopt); !accepted)
        return std::unexpected(std::move(accepted.error()));
    return frame.account.status(std::nullopt);
}

}  // namespace

Answer status(Frame& frame) {
    if (!frame.account.configured()) return frame.account.status(std::nullopt);
    std::optional<std::string> notice;
    if (auto restored = frame.account.restore(frame.library); !restored && restored.error().message != sign_in_to_sync)
        notice = restored.error().message;
    return frame.account.status(notice);
}

Answer sign_in(Frame& frame) {
    support::Json body{{"email", trimmed(frame.request.text("email"))}, {"password", frame.request.text("password")}};
    return signed_in(frame, "/auth/v1/token?grant_type=password", body);
}

Answer send_code(Frame& frame) {
    auto config = frame.account.config();
    if (!config) return std::unexpected(std::move(config.error()));
    // No account is made for a mistyped address.
    support::Json body{{"create_user", false}, {"email", trimmed(frame.request.text("email"))}};
    auto reply = frame.account.http(Method::post, config->auth_base + "/auth/v1/otp", true, body);
    if (!reply) return std::unexpected(std::move(reply.error()));
    return support::Json::object();
}

Answer verify_code(Frame& frame) {
    support::Json body{{"email", trimmed(frame.request.text("email"))},
                       {"token", trimmed(frame.request.text("code"))},
                       {"type", "email"}};
    return signed_in(frame, "/auth/v1/verify", body);
}

Answer sign_out(Frame& frame) {
    if (!frame.account.configured()) return refuse(not_configured);
    if (auto signed_out = frame.account.sign_out(remove_failed_sign_out); !signed_out)
        return std::unexpected(std::move(signed_out.error()));
    return support::Json{{"configured", true}, {"user", nullptr}};
}

Answer sites(Frame& frame) {
    auto listed = frame.account.sites();
    if (!listed) return std::unexpected(std::move(listed.error()));
    return std::move(*listed);
}

}  // namespace account::kinds
