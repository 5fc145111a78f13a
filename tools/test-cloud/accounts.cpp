/*
 * Holds the seeded users and sites and turns a successful sign-in into a token reply. Password,
 * refresh, one-time code and browser sign-ins all end in issue, which records a new access and
 * refresh token for the user. A later request's access token is turned back into its user by
 * user_of. The token and code maps are shared between requests under one mutex, while users and
 * sites are filled from the seed and then only read.
 */
#include "accounts.hpp"

#include <chrono>
#include <fstream>

#include <openssl/rand.h>

namespace test_cloud {
namespace {

std::int64_t now() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Unguessable, so a test cannot pass by making a token up.
std::string token(const char* prefix) {
    // 24 random bytes become 48 hex digits after the prefix.
    unsigned char bytes[24];
    RAND_bytes(bytes, sizeof bytes);
    std::string text = prefix;
    static const char digits[] = "0123456789abcdef";
    for (unsigned char byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

}  // namespace

std::optional<Accounts> Accounts::from_seed(const std::string& file, std::string& error) {
    std::ifstream in(file);
    // Tested apart from the parse, so a file that cannot be opened is reported differently from
    // one holding bad JSON.
    if (!in) {
        error = "cannot read the seed " + file;
        return std::nullopt;
    }
    auto seed = nlohmann::ordered_json::parse(in, nullptr, false);
    if (!seed.is_object()) {
        error = "the seed is not a JSON object";
        return std::nullopt;
    }
    Accounts accounts;
    for (const auto& user : seed.value("users", nlohmann::ordered_json::array())) {
        if (!user.is_object()) continue;
        accounts.users_.push_back(User{user.value("id", ""), user.value("email", ""), user.value("password", ""),
                                       user.value("expiresIn", std::int64_t{3600})});
    }
    // Entries are taken unchecked; sites_of skips those that are not objects.
    if (auto sites = seed.find("sites"); sites != seed.end() && sites->is_array()) accounts.sites_ = *sites;
    return accounts;
}

// The caller must already hold the mutex, as this writes both token maps without locking. The
// refresh token is stored without an expiry and lasts until it is used.
nlohmann::json Accounts::issue(const User& user) {
    auto access = token("qvt-access-");
    auto refresh = token("qvt-refresh-");
    // Expiry is absolute, in seconds. As user_of refuses a token once the time is reached, a
    // seeded expiresIn of 0 gives a token that is expired from the start.
    access_[access] = Issued{user.id, now() + user.expires_in};
    refresh_[refresh] = user.id;
    return {{"access_token", access},
            {"token_type", "bearer"},
            {"expires_in", user.expires_in},
            {"refresh_token", refresh},
            {"user", {{"id", user.id}, {"email", user.email}}}};
}

std::optional<nlohmann::json> Accounts::password_grant(const std::string& email, const std::string& password) {
    std::lock_guard lock(mutex_);
    for (const auto& user : users_)
        if (user.email == email && user.password == password) return issue(user);
    return std::nullopt;
}

// Refresh tokens rotate: the one used is spent.
std::optional<nlohmann::json> Accounts::refresh_grant(const std::string& refresh_token) {
    std::lock_guard lock(mutex_);
    auto found = refresh_.find(refresh_token);
    if (found == refresh_.end()) return std::nullopt;
    // Copied before the erase, which destroys the entry it is read from.
    auto user_id = found->second;
    refresh_.erase(found);
    for (const auto& user : users_)
        if (user.id == user_id) return issue(user);
    return std::nullopt;
}

// Takes no lock, because the users do not change after seeding.
std::optional<std::string> Accounts::first_user_id() const {
    if (users_.empty()) return std::nullopt;
    return users_.front().id;
}

std::optional<nlohmann::json> Accounts::grant_for(const std::string& user_id) {
    std::lock_guard lock(mutex_);
    for (const auto& user : users_)
        if (user.id == user_id) return issue(user);
    return std::nullopt;
}

std::optional<std::string> Accounts::send_code(const std::string& email) {
    std::lock_guard lock(mutex_);
    for (const auto& user : users_) {
        if (user.email != email) continue;
        unsigned char bytes[4];
        RAND_bytes(bytes, sizeof bytes);
        // Four bytes form a 32-bit number, reduced to 0 through 999999.
        unsigned value = (unsigned(bytes[0]) << 24 | unsigned(bytes[1]) << 16 | unsigned(bytes[2]) << 8 | bytes[3]) % 1000000;
        auto code = std::to_string(value);
        // Pads to six digits: 42 becomes "000042". The value has at most six digits, so the
        // subtraction cannot wrap.
        code.insert(0, 6 - code.size(), '0');
        codes_[email] = code;
        return code;
    }
    return std::nullopt;
}

std::optional<nlohmann::json> Accounts::verify_code(const std::string& email, const std::string& code) {
    std::lock_guard lock(mutex_);
    auto found = codes_.find(email);
    // A wrong code returns before the erase, so the address's live code can still be used
    // afterwards.
    if (found == codes_.end() || found->second != code) return std::nullopt;
    codes_.erase(found);
    for (const auto& user : users_)
        if (user.email == email) return issue(user);
    return std::nullopt;
}

// Returns a copy of the user. An expired token is treated like an unknown one, and its entry stays
// in the map.
std::optional<User> Accounts::user_of(const std::string& access_token) {
    std::lock_guard lock(mutex_);
    auto found = access_.find(access_token);
    if (found == access_.end() || found->second.expires_at <= now()) return std::nullopt;
    for (const auto& user : users_)
        if (user.id == found->second.user_id) return user;
    return std::nullopt;
}

nlohmann::ordered_json Accounts::sites_of(const std::string& user_id) const {
    auto items = nlohmann::ordered_json::array();
    for (const auto& site : sites_) {
        if (!site.is_object() || site.value("userId", "") != user_id) continue;
        // The owner's id is removed from a copy, since the stored site still needs it for the next
        // lookup.
        auto item = site;
        item.erase("userId");
        items.push_back(std::move(item));
    }
    return items;
}

}  // namespace test_cloud
