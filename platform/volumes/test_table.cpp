/*
 * Answers volume lookups from a JSON file named by an environment variable; the provider holds
 * only the path. A missing or non-text uuid leaves just the uuid unset, whereas a bad name makes
 * the volume unknown.
 */
#include "test_table.hpp"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>

namespace volumes::test_table {

std::shared_ptr<Provider> from_environment() {
    const char* file = std::getenv("QUORVEL_TEST_VOLUMES");
    if (!file || !*file) return nullptr;
    return std::make_shared<TestTable>(file);
}

std::optional<Description> TestTable::describe(const std::string& root) const {
    std::ifstream file(file_);
    // With exceptions turned off, malformed or unreadable input gives a discarded value instead of
    // throwing.
    auto table = nlohmann::json::parse(file, nullptr, false);
    if (table.is_discarded() || !table.is_object()) return std::nullopt;
    auto entry = table.find(root);
    if (entry == table.end() || !entry->is_object()) return std::nullopt;
    auto name = entry->find("name");
    if (name == entry->end() || !name->is_string()) return std::nullopt;
    Description volume{name->get<std::string>(), std::nullopt};
    if (auto uuid = entry->find("uuid"); uuid != entry->end() && uuid->is_string()) volume.uuid = uuid->get<std::string>();
    return volume;
}

}  // namespace volumes::test_table
