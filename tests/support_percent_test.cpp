// Percent-decoding of request paths: escapes, stray "%" signs and invalid UTF-8.
#include <gtest/gtest.h>

#include "support/percent.hpp"

namespace {

TEST(PercentDecode, EscapesStraySignsAndReplacement) {
    const std::string fffd = "\xEF\xBF\xBD";
    const std::pair<const char*, std::string> cases[] = {
        {"/diver%2Dlogo.png", "/diver-logo.png"},
        {"%2fhome%2Fa%20b", "/home/a b"},
        {"100%", "100%"},
        {"%4", "%4"},
        {"%zz%41", "%zzA"},
        {"caf%C3%A9", "café"},
        {"%E2%80%94", "—"},
        {"%FF", fffd},
        {"%E2%80x", fffd + "x"},                     // a cut sequence is one replacement
        {"%ED%A0%80", fffd + fffd + fffd},           // no surrogates
        {"%F0%9F%90%A0", "\xF0\x9F\x90\xA0"},
        {"%C0%AF", fffd + fffd},                     // no overlong "/"
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(support::percent_decode_lossy(input), expected) << input;
}

}  // namespace
