// Browser sign-in at the test cloud: the authorize page a browser is sent to, which sends
// it straight back to the app's loopback address with a code for the seed's first user,
// and the pkce grant that trades that code and its verifier for a session.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "accounts.hpp"

namespace test_cloud {

class BrowserSignIn {
public:
    // Serves GET /auth/v1/authorize and answers true; false for any other request. A browser
    // sends no anonymous key, so none is asked for here.
    bool serve(const httplib::Request& request, httplib::Response& response, Accounts& accounts);
    // The token reply for {auth_code, code_verifier}: the code must be one this cloud gave,
    // not used before, and the verifier's challenge the one it was given with.
    [[nodiscard]] std::optional<nlohmann::json> pkce_grant(const nlohmann::json& body, Accounts& accounts);

private:
    struct Code {
        std::string user_id;
        std::string challenge;
    };
    std::mutex mutex_;
    std::map<std::string, Code> codes_;
};

}  // namespace test_cloud
