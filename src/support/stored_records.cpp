// The link loop behind the record loaders.
#include "support/stored_records.hpp"

namespace support {

Result<> read_links(Statement& links, std::string_view owner, std::vector<std::string>& ids) {
    ids.clear();
    if (auto bound = links.rebind(owner); !bound) return bound;
    return links.each_row([&]() -> Result<> {
        ids.emplace_back(links.text(0));
        return {};
    });
}

}  // namespace support
