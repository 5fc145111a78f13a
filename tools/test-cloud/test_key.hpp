// The anonymous key of the local test cloud: a made-up token of the shipped key's shape
// (208 characters, three base64url parts), valid nowhere else. The product's own key is
// a build setting and is never committed.
#pragma once

namespace test_cloud {

inline constexpr const char* anon_key =
    "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9"
    ".eyJpc3MiOiJxdW9ydmVsLXRlc3QtY2xvdWQiLCJyb2xlIjoiYW5vbiIsInJlZiI6ImxvY2FsLXRlc3Qtb25seSIsImlhdCI6MTcwMDAw"
    "MDAwMCwiZXhwIjo0MTAyNDQ0ODAwfQ"
    ".qvTestSignatureNotARealKey0123456789";

}  // namespace test_cloud
