// The JSON text check: one pass over the bytes with an explicit stack of open containers.
// Speed matters here (whole libraries pass through it on every load): the scanners return
// a position (null on failure) and the message is built only once, at the end.
#include "support/json_check.hpp"

#include "support/digest.hpp"
#include "support/number_rows.hpp"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <cstdint>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

namespace support {
namespace {

using Byte = unsigned char;

// plain: printable ASCII other than the quote and the backslash, needing no further look
// inside a string; space: white space between tokens.
constexpr std::uint8_t plain = 1, space = 2;
constexpr std::array<std::uint8_t, 256> classes = [] {
    std::array<std::uint8_t, 256> table{};
    for (int c = 0x20; c < 0x80; ++c) table[c] = c == '"' || c == '\\' ? 0 : plain;
    for (int c : {' ', '\t', '\n', '\r'}) table[c] |= space;
    return table;
}();

inline bool is_digit(Byte c) { return static_cast<unsigned>(c - '0') < 10; }
inline bool is_hex(Byte c) { return is_digit(c) || static_cast<unsigned>((c | 0x20) - 'a') < 6; }

class Checker {
public:
    Checker(const Byte* begin, const Byte* end, bool shortcuts) : begin_(begin), end_(end), shortcuts_(shortcuts) {}

    Result<> run() {
        const Byte* p = skip_space(begin_);
        std::vector<Byte> open;  // '{' or '[' for each open container
        while (true) {
            // A value is expected at p.
            if (p == end_) return error(p, "unexpected end of text");
            Byte c = *p;
            const Byte* rows_end;
            if (c == '[' && shortcuts_ && !open.empty() && open.back() == '[' &&
                (rows_end = number_rows_end(p, end_)) != p) {
                p = rows_end;  // whole rows of numbers, each a value of the open array
            } else if (c == '[' || c == '{') {
                const Byte* inside = skip_space(p + 1);
                if (inside < end_ && *inside == c + 2) {  // "[]" or "{}": ']' is '[' + 2, '}' is '{' + 2
                    p = inside + 1;
                } else {
                    open.push_back(c);
                    p = inside;
                    if (c == '{' && !(p = member_key(p))) return failure();
                    continue;
                }
            } else if (c == '"') {
                if (!(p = string(p))) return failure();
            } else if (c == '-' || is_digit(c)) {
                if (!(p = number(p))) return failure();
                // The common run of a profile: numbers separated by commas inside an array.
                if (shortcuts_ && !open.empty() && open.back() == '[') {
                    while (end_ - p >= 2 && *p == ',' && (is_digit(p[1]) || p[1] == '-'))
                        if (!(p = number(p + 1))) return failure();
                }
            } else if (!(p = word(p))) {
                return failure();
            }
            // A value has ended: close containers, or move on to the next element.
            while (true) {
                if (p < end_ && (classes[*p] & space)) p = skip_space(p);
                if (open.empty()) {
                    if (p != end_) return error(p, "text after the JSON value");
                    return {};
                }
                if (p == end_) return error(p, "unexpected end of text");
                Byte container = open.back();
                if (*p == ',') {
                    p = skip_space(p + 1);
                    if (container == '{' && !(p = member_key(p))) return failure();
                    break;
                }
                if (*p != container + 2)
                    return error(p, container == '{' ? "expected ',' or '}'" : "expected ',' or ']'");
                ++p;
                open.pop_back();
            }
        }
    }

private:
    const Byte* skip_space(const Byte* p) const {
        while (p < end_ && (classes[*p] & space)) ++p;
        return p;
    }

    const Byte* fail_at(const Byte* p, const char* what) {
        where_ = p;
        what_ = what;
        return nullptr;
    }
    Result<> failure() const { return error(where_, what_); }
    Result<> error(const Byte* p, const char* what) const {
        return fail(fmt::format("Invalid JSON at byte {}: {}.", p - begin_, what));
    }

    // A member name, the colon and the white space before the member's value.
    const Byte* member_key(const Byte* p) {
        if (p == end_ || *p != '"') return fail_at(p, "expected a member name");
        if (!(p = string(p))) return nullptr;
        p = skip_space(p);
        if (p == end_ || *p != ':') return fail_at(p, "expected ':'");
        return skip_space(p + 1);
    }

    const Byte* word(const Byte* p) {
        for (std::string_view w : {"true", "false", "null"}) {
            if (static_cast<std::size_t>(end_ - p) >= w.size() && std::equal(w.begin(), w.end(), p)) return p + w.size();
        }
        return fail_at(p, "unexpected character");
    }

    const Byte* digits(const Byte* p) const {
        while (p < end_ && is_digit(*p)) ++p;
        return p;
    }

    const Byte* number(const Byte* p) {
        if (*p == '-') ++p;
        if (p == end_ || !is_digit(*p)) return fail_at(p, "unexpected character");
        p = *p == '0' ? p + 1 : digits(p);
        if (p < end_ && *p == '.') {
            ++p;
            if (p == end_ || !is_digit(*p)) return fail_at(p, "expected a digit after '.'");
            p = digits(p);
        }
        if (p < end_ && (*p | 0x20) == 'e') {
            ++p;
            if (p < end_ && (*p == '+' || *p == '-')) ++p;
            if (p == end_ || !is_digit(*p)) return fail_at(p, "expected a digit in the exponent");
            p = digits(p);
        }
        return p;
    }

    // From the opening quote to just past the closing one.
    const Byte* string(const Byte* p) {
        ++p;
        while (true) {
            while (p < end_ && (classes[*p] & plain)) ++p;
            if (p == end_) return fail_at(p, "unterminated string");
            Byte c = *p;
            if (c == '"') return p + 1;
            if (c == '\\') {
                if (!(p = escape(p))) return nullptr;
            } else if (c < 0x20) {
                return fail_at(p, "control character in a string");
            } else if (!(p = utf8_sequence(p))) {
                return nullptr;
            }
        }
    }

    const Byte* escape(const Byte* p) {
        ++p;
        if (p == end_) return fail_at(p, "unterminated string");
        switch (*p) {
            case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
                return p + 1;
            case 'u':
                // Every \uXXXX the grammar allows is accepted, lone surrogates included:
                // they are valid JSON text, and the reader on the page takes them.
                ++p;
                for (int i = 0; i < 4; ++i, ++p)
                    if (p == end_ || !is_hex(*p)) return fail_at(p, "invalid \\u escape");
                return p;
            default:
                return fail_at(p, "invalid escape");
        }
    }

    // One multi-byte UTF-8 character: no overlong forms, no surrogates, at most U+10FFFF.
    const Byte* utf8_sequence(const Byte* p) {
        Byte lead = *p;
        int length;
        Byte low = 0x80, high = 0xBF;  // the range of the second byte
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            return fail_at(p, "invalid UTF-8");
        }
        if (end_ - p < length || p[1] < low || p[1] > high) return fail_at(p, "invalid UTF-8");
        for (int i = 2; i < length; ++i)
            if ((p[i] & 0xC0) != 0x80) return fail_at(p, "invalid UTF-8");
        return p + length;
    }

    const Byte* begin_;
    const Byte* end_;
    bool shortcuts_;
    const Byte* where_ = nullptr;
    const char* what_ = "";
};

constexpr unsigned max_workers = 4;
// A batch is big enough to be worth a hand-over to a worker, and small enough that one
// held by a worker the system has paused does not keep the caller waiting long.
constexpr std::size_t batch_bytes = std::size_t{1} << 20;

}  // namespace

Result<> check_json(std::string_view text) {
    const auto* begin = reinterpret_cast<const Byte*>(text.data());
    return Checker(begin, begin + text.size(), true).run();
}

Result<> check_json_without_shortcuts(std::string_view text) {
    const auto* begin = reinterpret_cast<const Byte*>(text.data());
    return Checker(begin, begin + text.size(), false).run();
}

// The first failure among the texts, in order; each text's digest where one was asked for.
std::optional<Error> JsonChecks::check_all(const std::vector<Text>& texts) {
    for (const auto& [text, digest] : texts) {
        if (auto valid = check_json(text); !valid) return valid.error();
        if (digest) *digest = digest_of(text);
    }
    return std::nullopt;
}

struct JsonChecks::Shared {
    std::mutex mutex;
    std::condition_variable queued;  // workers wait for a batch
    std::condition_variable done;    // the caller waits for the last one to finish
    std::deque<std::pair<std::size_t, std::vector<Text>>> queue;  // batch number, texts
    std::size_t submitted = 0;
    std::size_t finished = 0;
    std::size_t first_bad = SIZE_MAX;  // the earliest failed batch
    std::optional<Error> error;
    bool closing = false;
    std::vector<std::jthread> threads;

    // Checks the batch at the front of the (non-empty) queue; `lock` is held on entry and
    // on return, and released while checking.
    void check_front(std::unique_lock<std::mutex>& lock) {
        auto [number, batch] = std::move(queue.front());
        queue.pop_front();
        bool needed = number < first_bad;
        lock.unlock();
        std::optional<Error> failed;
        if (needed) failed = check_all(batch);
        lock.lock();
        if (failed && number < first_bad) {
            first_bad = number;
            error = std::move(failed);
        }
        if (++finished == submitted) done.notify_one();
    }

    void work() {
        std::unique_lock lock(mutex);
        while (true) {
            queued.wait(lock, [&] { return closing || !queue.empty(); });
            if (queue.empty()) return;
            check_front(lock);
        }
    }

    // The waiting caller checks what no worker has taken yet: on a busy machine the
    // workers may get little time, and without any the caller checks everything.
    void help_until_done() {
        std::unique_lock lock(mutex);
        while (!queue.empty()) check_front(lock);
        done.wait(lock, [&] { return finished == submitted; });
    }
};

JsonChecks::JsonChecks() : shared_(std::make_unique<Shared>()) {}

JsonChecks::~JsonChecks() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->closing = true;
    }
    shared_->queued.notify_all();
    shared_->threads.clear();  // joins
}

void JsonChecks::add(std::string_view text, Digest* digest) {
    pending_.push_back({text, digest});
    pending_bytes_ += text.size();
    if (pending_bytes_ >= batch_bytes) submit();
}

void JsonChecks::submit() {
    if (pending_.empty()) return;
    auto batch = std::exchange(pending_, {});
    pending_bytes_ = 0;
    std::unique_lock lock(shared_->mutex);
    if (shared_->threads.empty()) {
        unsigned workers = std::min<unsigned>(max_workers, std::max(1u, std::thread::hardware_concurrency()));
        try {
            for (unsigned w = 0; w < workers; ++w)
                shared_->threads.emplace_back([shared = shared_.get()] { shared->work(); });
        } catch (const std::system_error&) {
            // No thread could be started: the batches wait for the caller's wait().
        }
    }
    shared_->queue.emplace_back(shared_->submitted++, std::move(batch));
    shared_->queued.notify_one();
    // More batches waiting than there are workers: they are not getting the time (a busy
    // machine), so the caller takes the oldest itself rather than let the backlog grow.
    if (!shared_->threads.empty() && shared_->queue.size() > shared_->threads.size()) shared_->check_front(lock);
}

void JsonChecks::wait() {
    submit();
    shared_->help_until_done();
}

Result<> JsonChecks::finish() {
    bool queued;
    {
        std::lock_guard lock(shared_->mutex);
        queued = shared_->submitted > 0;
    }
    if (!queued) {
        // Everything is still pending: check it here, in order.
        if (auto failed = check_all(std::exchange(pending_, {}))) return std::unexpected(*failed);
        return {};
    }
    wait();
    if (shared_->error) return std::unexpected(*shared_->error);
    return {};
}

}  // namespace support
