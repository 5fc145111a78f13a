// quorvel-probe cloud METHOD PATH [--anonymous] [--access-token T] [--body JSON]: one call
// of the account's transport to the API base + PATH, with the account the app would make
// ($QUORVEL_CLOUD_URL and $QUORVEL_CLOUD_CA for the local test cloud).
#pragma once

#include <string>
#include <vector>

namespace probe_cloud {

// The reply on standard output (exit 0), or the account error as JSON on standard error
// (exit 1), as `invoke` prints them; 2 for a usage error.
int run(const std::vector<std::string>& args);

}  // namespace probe_cloud
