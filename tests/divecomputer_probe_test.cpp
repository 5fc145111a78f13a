// quorvel-probe dc: decompress and parse from the command line, as outside checks use them.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "compression.hpp"
#include "divecomputer_dives.hpp"
#include "divecomputer_fixtures.hpp"
#include "temp_dir.hpp"

namespace {

using namespace dcfixtures;

// What one run of the tool leaves behind: its exit code and the full text of both output streams.
struct Output {
    int exit;
    std::string out, err;
};

// Runs the tool through the shell, which splits the arguments at spaces; they must hold nothing
// the shell would interpret. A pipe carries only standard output, so standard error goes to a file
// in a directory of its own.
Output probe(const std::string& arguments) {
    fixtures::TempDir dir;
    std::string command = std::string(QUORVEL_PROBE) + " " + arguments + " 2>" + dir.file("err");
    Output result{0, "", ""};
    FILE* pipe = ::popen(command.c_str(), "r");
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) result.out.append(buffer, n);
    // The output is read to its end before this call, which waits for the tool to exit. Only then
    // is the error file complete.
    result.exit = WEXITSTATUS(::pclose(pipe));
    std::ifstream err(dir.file("err"));
    // With a zero byte as the delimiter, getline takes in the whole text, line breaks included.
    std::getline(err, result.err, '\0');
    return result;
}

std::string parse(unsigned model, const Bytes& dive) {
    fixtures::TempDir dir;
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the tool opens it.
    std::ofstream(dir.file("dive"), std::ios::binary).write(reinterpret_cast<const char*>(dive.data()), dive.size());
    auto r = probe("dc parse --model " + std::to_string(model) + " " + dir.file("dive"));
    // A recording the parser refuses still ends with exit code 0; the failure is told by the
    // status in the JSON.
    EXPECT_EQ(r.exit, 0) << r.err;
    return r.out;
}

TEST(DcProtocolProbe, Decompress) {
    EXPECT_EQ(probe("dc decompress 8800f8000000000000").out, "10000000c0\n");
    std::string block;
    for (int i = 0; i < 4; ++i) block += "d56ab55aad56ab55aa";
    block += "040000000000000000";
    // The output is hex, so 80 letters a stand for 40 bytes of 0xAA.
    EXPECT_EQ(probe("dc decompress " + block).out, std::string(80, 'a') + "\n");
    auto bad = probe("dc decompress 00112233445566778899");
    EXPECT_EQ(bad.exit, 1);
    EXPECT_EQ(bad.err, "status -8\n");
    EXPECT_EQ(bad.out, "");

    Bytes plain;
    // Mixes zeros at every fifth place with changing values that wrap at 256; i = 21, for
    // instance, gives 273 - 256 = 17.
    for (int i = 0; i < 700; ++i) plain.push_back(std::uint8_t(i % 5 == 0 ? 0 : i * 13));
    std::string arguments;
    // Each compressed block becomes an argument of its own, and the tool must join them back into
    // one output.
    for (const auto& b : divecomputer::compression::compress(plain, 63)) arguments += " " + to_hex(b);
    EXPECT_EQ(probe("dc decompress" + arguments).out, to_hex(plain) + "\n");
    EXPECT_EQ(probe("dc decompress zz").exit, 2);
}

TEST(DcProtocolProbe, ParseDateZoneAndFields) {
    NativeDive d;
    d.opening(5).put(23, 10000, 2).put(26, 330, 4).put(30, 1);
    d.sample({});
    d.final(8);
    EXPECT_EQ(parse(8, d.bytes()),
              R"({"status":0,"datetime":[2020,9,13,12,26,40,23400],"divetime":2400,"maxdepth":30.5,"divemode":2,)"
              R"("gasmixes":[[0.21,0.0]],"tanks":[],"samples":[["time",10000],["depth",10.0],["temperature",20.0],)"
              R"(["cns",0.05],["gasmix",0],["deco",0,5940,0.0,0]]})" "\n");
    // The descriptor is still model 8, but the final record now says 7, so the zone becomes null.
    d.final(7);
    EXPECT_NE(parse(8, d.bytes()).find(R"("datetime":[2020,9,13,12,26,40,null])"), std::string::npos);
}

TEST(DcProtocolProbe, ParseFailures) {
    NativeDive oc;
    SampleSpec ccr;
    ccr.status = 0x00;
    oc.sample({}).sample(ccr);
    auto out = parse(8, oc.bytes());
    // The samples fail but the header does not, so the date is still written along with the error
    // status.
    EXPECT_EQ(out.rfind(R"({"status":-9,"datetime":)", 0), 0u) << out;
    EXPECT_EQ(out.find("avgdepth"), std::string::npos);
    EXPECT_EQ(out.find("mintemperature"), std::string::npos);
    EXPECT_EQ(parse(8, Bytes{0x10}), R"({"status":-9})" "\n");
    // The same byte gives -1 instead of -9: an unsupported model is turned down before the data
    // matters.
    EXPECT_EQ(parse(4 + 11, Bytes{0x10}), R"({"status":-1})" "\n");
}

}  // namespace
