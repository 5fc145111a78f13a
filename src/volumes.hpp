// The identity of the volume mounted at a folder, as the media references need it: a name
// to show and a UUID that tells one disk from another. The host provides the lookup.
#pragma once

#include <optional>
#include <string>

namespace volumes {

struct Description {
    std::string name;
    std::optional<std::string> uuid;  // none when the volume has no stable identifier
};

class Provider {
public:
    virtual ~Provider() = default;
    // The volume mounted exactly at `root`; none when no volume is known there. Never
    // fails: a lookup that cannot be made is an unknown volume. Safe from any thread.
    [[nodiscard]] virtual std::optional<Description> describe(const std::string& root) const = 0;
};

// A host that knows no volume (unit tests that reach no disk).
class Unknown final : public Provider {
public:
    std::optional<Description> describe(const std::string&) const override { return std::nullopt; }
};

}  // namespace volumes
