/*
 * Widens short Bluetooth UUID texts to full lower-case form, choosing by length alone.
 */
#include "platform/corebluetooth/platform.hpp"

#include <cctype>

namespace lunwick::platform {

std::string full_uuid_text(const PlatformUuid& uuid) {
    static constexpr const char* base_suffix = "-0000-1000-8000-00805f9b34fb";
    // "180D" becomes "0000180d-0000-1000-8000-00805f9b34fb" after lower-casing.
    std::string text = uuid.size() == 4 ? "0000" + uuid + base_suffix : uuid.size() == 8 ? uuid + base_suffix : uuid;
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace lunwick::platform
