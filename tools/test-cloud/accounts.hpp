// The test cloud's users, their sites and the tokens it has issued, seeded from a file.
// Seed: {"users": [{id, email, password, expiresIn (s, default 3600)}],
//        "sites": [{id, userId, name, experience_key, access_role}]}.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace test_cloud {

struct User {
    std::string id;
    std::string email;
    std::string password;
    std::int64_t expires_in = 3600;
};

class Accounts {
public:
    // None, with the reason in `error`, when the seed cannot be read.
    [[nodiscard]] static std::optional<Accounts> from_seed(const std::string& file, std::string& error);

    // The token reply for a password grant or a refresh grant; none when refused.
    [[nodiscard]] std::optional<nlohmann::json> password_grant(const std::string& email, const std::string& password);
    [[nodiscard]] std::optional<nlohmann::json> refresh_grant(const std::string& refresh_token);
    // The seed's first user, who signs in at the authorize page; and a session for a user.
    [[nodiscard]] std::optional<std::string> first_user_id() const;
    [[nodiscard]] std::optional<nlohmann::json> grant_for(const std::string& user_id);
    // A six-digit code for a seeded address (none for another: no account is made), good
    // for one verification; a newer code replaces an older one.
    [[nodiscard]] std::optional<std::string> send_code(const std::string& email);
    // The token reply for the address's live code, which is then spent.
    [[nodiscard]] std::optional<nlohmann::json> verify_code(const std::string& email, const std::string& code);
    // The user of a live access token.
    [[nodiscard]] std::optional<User> user_of(const std::string& access_token);
    // The user's sites as the API lists them.
    [[nodiscard]] nlohmann::ordered_json sites_of(const std::string& user_id) const;

    Accounts(Accounts&& other) noexcept
        : users_(std::move(other.users_)), sites_(std::move(other.sites_)), codes_(std::move(other.codes_)) {}

private:
    Accounts() = default;
    nlohmann::json issue(const User& user);

    struct Issued {
        std::string user_id;
        std::int64_t expires_at = 0;  // UNIX seconds
    };
    std::vector<User> users_;
    nlohmann::ordered_json sites_ = nlohmann::ordered_json::array();  // members in the seed's order
    std::mutex mutex_;
    std::map<std::string, Issued> access_;
    std::map<std::string, std::string> refresh_;  // live refresh token -> user id
    std::map<std::string, std::string> codes_;    // e-mail -> its live one-time code
};

}  // namespace test_cloud
