// The wire accounting of a test download by itself: 100 MB of 244-byte notifications, each
// block reply of 252 bytes cut into two, one upload-block request before each reply, fed
// to the accounting as the session's callbacks feed it (target: under 1 s). Prints each of
// three runs and their median.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "computers/wire_metrics.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

Bytes slip_framed(const Bytes& packet) {
    Bytes out{0x01, 0x00};
    for (auto b : packet) {
        if (b == 0xC0) out.insert(out.end(), {0xDB, 0xDC});
        else if (b == 0xDB) out.insert(out.end(), {0xDB, 0xDD});
        else out.push_back(b);
    }
    out.push_back(0xC0);
    return out;
}

}  // namespace

int main() {
    constexpr std::size_t target_bytes = 100'000'000;
    constexpr std::size_t notification = 244;
    const Bytes request = slip_framed({0xFF, 0x01, 0x03, 0x00, 0x36, 0x01});
    // A reply of a 246-byte block: the payload of the SLIP bytes spread over 244-byte notifications.
    Bytes block{0x01, 0xFF, 0xF9, 0x00, 0x76, 0x01};
    for (int i = 0; i < 246; ++i) block.push_back(std::uint8_t(i * 7 + 1) == 0xC0 ? 0x11 : std::uint8_t(i * 7 + 1));
    const Bytes slipped = slip_framed(block);
    std::vector<Bytes> parts;
    for (std::size_t at = 2; at < slipped.size(); at += notification - 2) {
        Bytes part{0x02, std::uint8_t(parts.size())};
        part.insert(part.end(), slipped.begin() + at, slipped.begin() + std::min(slipped.size(), at + notification - 2));
        parts.push_back(part);
    }
    std::vector<double> runs;
    std::uint64_t fed = 0, complete = 0;
    for (int run = 0; run < 3; ++run) {
        computers::wire_metrics::Wire wire;
        fed = 0;
        auto t = Clock::time_point{};
        const auto start = Clock::now();
        while (fed < target_bytes) {
            wire.on_write(request, t += std::chrono::microseconds(300));
            for (const auto& part : parts) {
                t += std::chrono::microseconds(900);
                wire.on_notification(part, t, t + std::chrono::microseconds(40));
                fed += part.size();
            }
        }
        runs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        complete = wire.report().exchanges.at("upload-block").complete;
        std::printf("wire accounting: %.1f MB of notifications in %.1f ms (%llu exchanges)\n", fed / 1e6, runs.back(),
                    static_cast<unsigned long long>(complete));
    }
    std::sort(runs.begin(), runs.end());
    std::printf("wire accounting of 100 MB of notifications (median of 3) %.1f ms (target under 1000)\n", runs[1]);
    return 0;
}
