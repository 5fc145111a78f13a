// Volumes named by a file instead of the mount table, for test builds of the app and for
// quorvel-probe: containers have no disk with a UUID, and a check must be able to unplug one.
#pragma once

#include <memory>
#include <string>

#include "volumes.hpp"

namespace volumes::test_table {

// $QUORVEL_TEST_VOLUMES names a JSON object {root: {"name": text, "uuid": text or null}},
// read afresh at every lookup so a check can change it while the program runs. A root it
// does not name, or a file that cannot be read, is an unknown volume. Null when unset.
[[nodiscard]] std::shared_ptr<Provider> from_environment();

class TestTable final : public Provider {
public:
    explicit TestTable(std::string file) : file_(std::move(file)) {}
    std::optional<Description> describe(const std::string& root) const override;

private:
    std::string file_;
};

}  // namespace volumes::test_table
