/*
 * Sends the account's JSON requests. Both `http` forms and, through them, `cloud_get` end in
 * `send`, which checks the configuration, picks the credential header, prints the body and has
 * `read_reply` judge the answer. These methods are const and change no member.
 */
#include "account/account.hpp"

#include "support/json.hpp"

namespace account {

support::Json to_json(const AccountError& error) {
    support::Json value = support::Json::object();
    value["message"] = error.message;
    // Absent status or details become null, so all three keys are present.
    value["status"] = error.status ? support::Json(*error.status) : support::Json(nullptr);
    value["details"] = error.details ? *error.details : support::Json(nullptr);
    return value;
}

AccountResult<Config> Account::config() const {
    if (!config_) return refuse(not_configured);
    return *config_;
}

AccountResult<support::Json> Account::http(Method method, const std::string& url, bool anonymous) const {
    return send(method, url, anonymous, nullptr);
}

AccountResult<support::Json> Account::http(Method method, const std::string& url, bool anonymous,
                                            const support::Json& body) const {
    return send(method, url, anonymous, &body);
}

AccountResult<support::Json> Account::send(Method method, const std::string& url, bool anonymous,
                                            const support::Json* body) const {
    if (!config_) return refuse(not_configured);
    std::vector<std::string> headers;
    if (anonymous) {
        headers.push_back("apikey: " + config_->anon_key);
    } else {
        if (!session_) return refuse(sign_in_to_sync);
        headers.push_back("Authorization: Bearer " + session_->access_token);
    }
    std::optional<std::string> text;
    // A null pointer means no body at all; a body that is JSON null is still sent, as the text
    // "null".
    if (body) text = support::dump(*body);
    auto reply = client_.send(method, url, headers, text ? &*text : nullptr);
    // An error here means the client gave no reply; a reply of whatever status goes to
    // `read_reply`.
    if (!reply) return std::unexpected(std::move(reply.error()));
    return read_reply(reply->status, reply->body);
}

AccountResult<support::Json> Account::cloud_get(const std::vector<std::string>& segments,
                                                const QueryPairs& query) const {
    // Checked here as well as in `send`, because the URL is built from the configuration first.
    if (!config_) return refuse(not_configured);
    auto url = cloud_read_url(config_->api_base, segments, query);
    if (!url) return std::unexpected(std::move(url.error()));
    return http(Method::get, *url, false);
}

}  // namespace account
