// A strict check of JSON text without building a value: stored records pass through
// as text, and only their validity matters. Accepts exactly RFC 8259 JSON in UTF-8.
#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "support/error.hpp"
#include "support/reply.hpp"

namespace support {

// Succeeds when `text` is one JSON value (surrounded by optional white space) in valid
// UTF-8; otherwise says what is wrong and at which byte. Nesting depth is unlimited:
// the check keeps its own stack instead of recursing.
[[nodiscard]] Result<> check_json(std::string_view text);

// The same check reading every value one by one, without the shortcuts for runs of numbers,
// which must change nothing but the time taken: the tests hold the two side by side.
[[nodiscard]] Result<> check_json_without_shortcuts(std::string_view text);

// Checks texts on a few worker threads while the caller goes on producing more. The
// texts must stay where they are until wait() or finish() returns; the failure reported is
// that of the first bad text in submission order, as a one-by-one check would find it.
class JsonChecks {
public:
    JsonChecks();
    ~JsonChecks();
    JsonChecks(const JsonChecks&) = delete;
    JsonChecks& operator=(const JsonChecks&) = delete;

    // Queues one text; texts go to the workers in batches of a megabyte, so a small
    // library is checked by finish() on the caller's thread and starts no thread at all.
    // While the workers fall behind, the caller checks the oldest batch itself. With
    // `digest`, the text's digest is written there too (by the time wait() returns): the
    // text is read once for both.
    void add(std::string_view text, Digest* digest = nullptr);
    // Returns once every text added so far has been checked (call it before their memory moves).
    void wait();
    [[nodiscard]] Result<> finish();

private:
    struct Shared;
    struct Text {
        std::string_view text;
        Digest* digest;  // where to write the text's digest, or null
    };
    [[nodiscard]] static std::optional<Error> check_all(const std::vector<Text>& texts);
    void submit();
    std::unique_ptr<Shared> shared_;
    std::vector<Text> pending_;
    std::size_t pending_bytes_ = 0;
};

}  // namespace support
