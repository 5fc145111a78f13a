// Device-side bytes for the dive-computer protocol tests: reply frames cut into
// notifications, a stream that answers each request from a script, and a small computer
// that answers the requests of a download and of the clock.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bytes.hpp"
#include "compression.hpp"
#include "divecomputer.h"
#include "divecomputer-bridge/bridge_hooks.h"

namespace dcfixtures {

using divecomputer::Bytes;

// "01 ff 0a" or "01ff0a" to bytes.
inline Bytes hex(const std::string& text) {
    Bytes out;
    std::string digits;
    for (char c : text)
        if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2) out.push_back(std::uint8_t(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return out;
}

inline std::string to_hex(const Bytes& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (auto b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

inline Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A reply frame as the computer sends it: 01 FF L 00 payload, SLIP-escaped, one END.
inline Bytes reply_slip(const Bytes& payload) {
    Bytes frame{0x01, 0xFF, std::uint8_t(payload.size() + 1), 0x00};
    frame = concat(frame, payload);
    Bytes slip;
    for (auto b : frame) {
        if (b == 0xC0) slip.insert(slip.end(), {0xDB, 0xDC});
        else if (b == 0xDB) slip.insert(slip.end(), {0xDB, 0xDD});
        else slip.push_back(b);
    }
    slip.push_back(0xC0);
    return slip;
}

// SLIP bytes cut into notifications of at most size bytes, each with [count, index].
inline std::vector<Bytes> notifications(const Bytes& slip, std::size_t size = 20) {
    const std::size_t room = size - 2;
    const std::size_t count = (slip.size() + room - 1) / room;
    std::vector<Bytes> out;
    for (std::size_t at = 0, index = 0; at < slip.size(); at += room, ++index) {
        Bytes n{std::uint8_t(count), std::uint8_t(index)};
        n.insert(n.end(), slip.begin() + at, slip.begin() + std::min(slip.size(), at + room));
        out.push_back(n);
    }
    return out;
}

// The request payload inside one write: header skipped, SLIP undone, frame header checked.
inline std::optional<Bytes> request_payload(const Bytes& write) {
    Bytes frame;
    for (std::size_t i = 2; i < write.size(); ++i) {
        if (write[i] == 0xC0) break;
        if (write[i] == 0xDB && i + 1 < write.size()) {
            frame.push_back(write[++i] == 0xDC ? 0xC0 : 0xDB);
            continue;
        }
        frame.push_back(write[i]);
    }
    if (frame.size() < 4 || frame[0] != 0xFF || frame[1] != 0x01 || frame[2] != frame.size() - 3 || frame[3] != 0)
        return std::nullopt;
    return Bytes(frame.begin() + 4, frame.end());
}

// The custom stream of a test: every write is one request; the answer function gives the
// notifications that follow it. A read with nothing queued times out (-7), as a silent
// computer does.
class ScriptedStream {
public:
    std::function<std::vector<Bytes>(const Bytes& payload)> answer;
    std::vector<Bytes> writes;      // as written
    std::vector<std::string> requests;  // payloads in hex, in order
    std::vector<std::string> calls;     // the other slots, e.g. "timeout 3000", "purge 3"
    std::function<int()> cancel = [] { return 0; };

    dc_custom_cbs_t callbacks() const {
        dc_custom_cbs_t cbs{};
        cbs.set_timeout = [](void* self, int ms) { return as(self).note("timeout " + std::to_string(ms)); };
        cbs.purge = [](void* self, dc_direction_t d) { return as(self).note("purge " + std::to_string(int(d))); };
        cbs.read = [](void* self, void* data, size_t size, size_t* actual) { return as(self).read(data, size, actual); };
        cbs.write = [](void* self, const void* data, size_t size, size_t*) { return as(self).write(data, size); };
        return cbs;
    }
    static int cancel_callback(void* self) { return as(self).cancel(); }
    void queue(const std::vector<Bytes>& more) { pending_.insert(pending_.end(), more.begin(), more.end()); }

private:
    static ScriptedStream& as(void* self) { return *static_cast<ScriptedStream*>(self); }
    dc_status_t note(std::string call) {
        calls.push_back(std::move(call));
        return DC_STATUS_SUCCESS;
    }
    dc_status_t read(void* data, size_t size, size_t* actual) {
        if (pending_.empty()) return DC_STATUS_TIMEOUT;
        Bytes n = pending_.front();
        pending_.pop_front();
        if (n.size() > size) return DC_STATUS_DATAFORMAT;
        std::copy(n.begin(), n.end(), static_cast<std::uint8_t*>(data));
        *actual = n.size();
        return DC_STATUS_SUCCESS;
    }
    dc_status_t write(const void* data, size_t size) {
        Bytes bytes(static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + size);
        writes.push_back(bytes);
        auto payload = request_payload(bytes);
        requests.push_back(payload ? to_hex(*payload) : "?" + to_hex(bytes));
        if (payload && answer) queue(answer(*payload));
        return DC_STATUS_SUCCESS;
    }
    std::deque<Bytes> pending_;
};

// A manifest record: valid (A5C4) or deleted (5A23), its fingerprint and dive address.
inline Bytes manifest_record(std::uint32_t fingerprint, std::uint32_t address, std::uint16_t mark = 0xA5C4) {
    Bytes r(32, 0);
    r[0] = std::uint8_t(mark >> 8);
    r[1] = std::uint8_t(mark);
    for (int i = 0; i < 4; ++i) {
        r[4 + i] = std::uint8_t(fingerprint >> (24 - 8 * i));
        r[20 + i] = std::uint8_t(address >> (24 - 8 * i));
    }
    return r;
}

// A plain dive of the given size whose bytes 12 to 15 hold its start time.
inline Bytes plain_dive(std::uint32_t start, std::size_t size = 64) {
    Bytes d(size, 0);
    d[0] = 0x10;
    for (std::size_t i = 1; i < size; ++i) d[i] = std::uint8_t(i * 7);
    for (int i = 0; i < 4 && 12 + i < int(size); ++i) d[12 + i] = std::uint8_t(start >> (24 - 8 * i));
    return d;
}

// The computer's side of a download and of the clock, from tables. Dives are listed newest
// first; the manifest pages are built from them unless pages is set.
struct Computer {
    std::uint8_t model = 8;
    std::string serial = "1A2B3C4D";
    std::string firmware = "V95 Classic";
    std::uint32_t log_base = 0x80000000;
    std::vector<Bytes> dives;       // plain
    std::vector<bool> deleted;      // per dive, when set
    std::optional<std::vector<Bytes>> pages;
    std::map<std::uint16_t, std::uint32_t> clock{{0x9030, 0}, {0x9031, 0}, {0x9032, 0}, {0x9033, 0}};
    std::size_t block = 252;        // largest block handed out
    std::size_t notification = 20;  // bytes per notification
    std::function<std::optional<Bytes>(const Bytes&)> override_reply;  // a reply instead of the computer's own

    std::vector<Bytes> manifest() const {
        if (pages) return *pages;
        std::vector<Bytes> out;
        for (std::size_t i = 0; i == 0 || i <= dives.size(); i += 48) {
            Bytes page;
            for (std::size_t j = i; j < std::min(dives.size(), i + 48); ++j) {
                auto& d = dives[j];
                std::uint32_t start = std::uint32_t(d[12]) << 24 | d[13] << 16 | d[14] << 8 | d[15];
                bool gone = j < deleted.size() && deleted[j];
                page = concat(page, manifest_record(start, std::uint32_t(0x1000 * (j + 1)), gone ? 0x5A23 : 0xA5C4));
            }
            page.resize(0x600, 0xFF);
            out.push_back(page);
            if (dives.size() < i + 48) break;
        }
        return out;
    }

    std::vector<Bytes> operator()(const Bytes& p) {
        if (override_reply) {
            if (auto reply = override_reply(p)) return reply->empty() ? std::vector<Bytes>{} : frame(*reply);
        }
        auto reply = handle(p);
        return reply ? frame(*reply) : std::vector<Bytes>{};
    }

    std::vector<Bytes> frame(const Bytes& payload) const { return notifications(reply_slip(payload), notification); }

private:
    std::size_t page_cursor_ = 0;
    Bytes source_;
    std::size_t position_ = 0;
    std::uint8_t counter_ = 1;
    std::vector<Bytes> blocks_;
    bool compressed_ = false;

    std::optional<Bytes> handle(const Bytes& p) {
        if (p.size() == 3 && p[0] == 0x22) {
            std::uint16_t id = std::uint16_t(p[1] << 8 | p[2]);
            Bytes r{0x62, p[1], p[2]};
            if (id == 0x8060) return concat(r, {model});
            if (id == 0x8010) return concat(r, Bytes(serial.begin(), serial.end()));
            if (id == 0x8011) return concat(r, Bytes(firmware.begin(), firmware.end()));
            if (id == 0x8021) return concat(r, {0, std::uint8_t(log_base >> 24), std::uint8_t(log_base >> 16),
                                                std::uint8_t(log_base >> 8), std::uint8_t(log_base), 0, 0, 0, 0});
            if (clock.count(id)) {
                std::uint32_t v = clock[id];
                return concat(r, {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)});
            }
            return Bytes{0x7F, 0x22, 0x31};
        }
        if (p.size() >= 3 && p[0] == 0x2E) {
            std::uint16_t id = std::uint16_t(p[1] << 8 | p[2]);
            if (id == 0x9020) return std::nullopt;  // shutdown: no reply
            if (clock.count(id) && p.size() == 7) clock[id] = std::uint32_t(p[3]) << 24 | p[4] << 16 | p[5] << 8 | p[6];
            return Bytes{0x6E, p[1], p[2]};
        }
        if (p.size() == 10 && p[0] == 0x35) {
            std::uint32_t address = std::uint32_t(p[3]) << 24 | p[4] << 16 | p[5] << 8 | p[6];
            counter_ = 1;
            position_ = 0;
            compressed_ = p[1] == 0x10;
            if (!compressed_) {
                auto all = manifest();
                source_ = page_cursor_ < all.size() ? all[page_cursor_] : Bytes(0x600, 0xFF);
                ++page_cursor_;
            } else {
                std::size_t index = (address - log_base) / 0x1000 - 1;
                blocks_ = divecomputer::compression::compress(dives.at(index), block);
            }
            return Bytes{0x75, 0x10, 0xFE};
        }
        if (p.size() == 2 && p[0] == 0x36) {
            Bytes r{0x76, p[1]};
            if (compressed_) {
                if (position_ < blocks_.size()) r = concat(r, blocks_[position_++]);
            } else {
                std::size_t n = std::min(block, source_.size() - position_);
                r.insert(r.end(), source_.begin() + position_, source_.begin() + position_ + n);
                position_ += n;
            }
            return r;
        }
        if (p == Bytes{0x37}) return Bytes{0x77, 0x00};
        return Bytes{0x7F, p.empty() ? std::uint8_t(0) : p[0], 0x11};
    }
};

// Opens a device on a scripted stream for the first descriptor of a model number.
inline dc_descriptor_t* descriptor_for(unsigned model) {
    dc_iterator_t* it = nullptr;
    dc_descriptor_iterator_new(&it, nullptr);
    dc_descriptor_t* d = nullptr;
    dc_descriptor_t* found = nullptr;
    while (!found && dc_iterator_next(it, &d) == DC_STATUS_SUCCESS)
        if (dc_descriptor_get_type(d) == DC_FAMILY_SHEARWATER_PETREL && dc_descriptor_get_model(d) == model) found = d;
    dc_iterator_free(it);
    return found;
}

}  // namespace dcfixtures

namespace dcfixtures {

// The bridge's own download and clock over a scripted stream: what these tests see is what
// the session code gets from qv_download and qv_clock.
inline qv_io scripted_io() {
    qv_io io{};
    io.read = [](void* s, void* data, size_t size, size_t* actual) {
        auto& stream = *static_cast<ScriptedStream*>(s);
        return int(stream.callbacks().read(&stream, data, size, actual));
    };
    io.write = [](void* s, const void* data, size_t size, size_t* actual) {
        auto& stream = *static_cast<ScriptedStream*>(s);
        return int(stream.callbacks().write(&stream, data, size, actual));
    };
    io.set_timeout = [](void* s, int ms) {
        auto& stream = *static_cast<ScriptedStream*>(s);
        return int(stream.callbacks().set_timeout(&stream, ms));
    };
    io.purge = [](void* s, int direction) {
        auto& stream = *static_cast<ScriptedStream*>(s);
        return int(stream.callbacks().purge(&stream, dc_direction_t(direction)));
    };
    io.cancel = [](void* s) { return ScriptedStream::cancel_callback(s); };
    return io;
}

struct DownloadRun {
    int status = 0;
    std::vector<Bytes> dives;
    std::vector<Bytes> fingerprints;
    std::vector<std::pair<unsigned, unsigned>> progress;
    int dives_wanted = -1;  // the callback answers 0 once this many arrived
    ScriptedStream* stream = nullptr;
};

inline DownloadRun run_download(unsigned model, ScriptedStream& stream, const Bytes& fingerprint = {},
                                int dives_wanted = -1) {
    DownloadRun run;
    run.dives_wanted = dives_wanted;
    run.stream = &stream;
    // The hooks get the run; the stream slots reach the stream through it.
    qv_download_hooks hooks{};
    hooks.io.read = [](void* r, void* data, size_t size, size_t* actual) {
        return scripted_io().read(static_cast<DownloadRun*>(r)->stream, data, size, actual);
    };
    hooks.io.write = [](void* r, const void* data, size_t size, size_t* actual) {
        return scripted_io().write(static_cast<DownloadRun*>(r)->stream, data, size, actual);
    };
    hooks.io.set_timeout = [](void* r, int ms) { return scripted_io().set_timeout(static_cast<DownloadRun*>(r)->stream, ms); };
    hooks.io.purge = [](void* r, int direction) {
        return scripted_io().purge(static_cast<DownloadRun*>(r)->stream, direction);
    };
    hooks.io.cancel = [](void* r) { return scripted_io().cancel(static_cast<DownloadRun*>(r)->stream); };
    hooks.progress = [](void* r, std::uint32_t current, std::uint32_t maximum) {
        static_cast<DownloadRun*>(r)->progress.emplace_back(current, maximum);
    };
    hooks.dive = [](void* self, const unsigned char* data, std::uint32_t size, const unsigned char* fp,
                    std::uint32_t fsize) {
        auto& r = *static_cast<DownloadRun*>(self);
        r.dives.emplace_back(data, data + size);
        r.fingerprints.emplace_back(fp, fp + fsize);
        return int(r.dives_wanted < 0 || int(r.dives.size()) < r.dives_wanted);
    };
    run.status = qv_download_over(model, &run, &hooks, fingerprint.empty() ? nullptr : fingerprint.data(),
                                  std::uint32_t(fingerprint.size()));
    return run;
}

// The bridge's clock: model check, optionally a set to the host's local time (TZ decides
// its zone), then the read-back, and the host's own local seconds.
struct ClockRun {
    int status = 0;
    long long computer = 0, system = 0;
    int written = 0;
};

inline ClockRun run_clock(unsigned model, ScriptedStream& stream, bool set) {
    ClockRun run;
    std::int64_t computer = 0, system = 0;
    run.status = qv_clock(model, &stream, scripted_io(), set ? 1 : 0, &computer, &system, &run.written);
    run.computer = computer;
    run.system = system;
    return run;
}

}  // namespace dcfixtures
