// `computers::Computer`: a scanned or saved dive computer as the front end sees it. It is
// written into scan answers and saved reviews and read back from them.
#pragma once

#include <string>
#include <string_view>

#include "computers/models.hpp"
#include "support/error.hpp"
#include "support/json.hpp"

namespace computers {

inline constexpr const char* maker = "Shearwater";

struct Computer {
    std::string id;  // the stable id of the computer in the account scope, not its Bluetooth identifier
    std::string maker;
    std::string model;  // the display name
    models::Capabilities capabilities{};
    bool has_checkpoint = false;

    bool operator==(const Computer&) const = default;
};

// The computer a scan lists: the model's display name and capabilities.
[[nodiscard]] Computer scanned(std::string id, models::Model model, bool has_checkpoint);

// {"id", "maker", "model", "capabilities", "hasCheckpoint"} in this order.
[[nodiscard]] support::Json to_json(const Computer& computer);
// All five keys required, unknown keys ignored, or an array of the five values in order.
[[nodiscard]] support::Result<Computer> read_computer(const support::Json& value);
// The same from text, where a key given twice is refused too.
[[nodiscard]] support::Result<Computer> parse_computer(std::string_view text);

}  // namespace computers
