/*
 * Builds the record of a dive computer, writes it as JSON and reads it back. Text passes through
 * `parse_computer`, which refuses repeated keys and leaves the rest to `read_computer`. The key
 * names and their order must agree between writer and reader, or written records no longer load.
 */
#include "computers/computer.hpp"

#include "computers/record_reader.hpp"

namespace computers {

Computer scanned(std::string id, models::Model model, bool has_checkpoint) {
    return {std::move(id), maker, std::string(models::entry(model).display_name), models::capabilities(model),
            has_checkpoint};
}

support::Json to_json(const Computer& computer) {
    support::Json j = support::Json::object();
    j["id"] = computer.id;
    j["maker"] = computer.maker;
    j["model"] = computer.model;
    j["capabilities"] = models::to_json(computer.capabilities);
    j["hasCheckpoint"] = computer.has_checkpoint;
    return j;
}

support::Result<Computer> read_computer(const support::Json& value) {
    Computer c;
    // Capabilities are a nested record with their own reader, so a callback stores them and passes
    // on its error. It holds `c` by reference and must not outlive this call.
    auto capabilities = [&c](const support::Json& v) -> support::Result<> {
        auto read = models::read_capabilities(v);
        if (!read) return std::unexpected(read.error());
        c.capabilities = *read;
        return {};
    };
    auto read = read_record(value, "Computer",
                            {{"id", &c.id},
                             {"maker", &c.maker},
                             {"model", &c.model},
                             {"capabilities", capabilities},
                             {"hasCheckpoint", &c.has_checkpoint}});
    if (!read) return std::unexpected(read.error());
    return c;
}

support::Result<Computer> parse_computer(std::string_view text) {
    auto value = support::parse_json(text, support::Repeats::refuse);
    if (!value) return std::unexpected(value.error());
    return read_computer(*value);
}

}  // namespace computers
