// A BlueZ central manager: the platform's requests, handed to its loop without waiting.
#pragma once

#include <memory>

#include "platform/corebluetooth/platform.hpp"

namespace lunwick::platform::bluez {

// Declared only, so users of this header need not include the core; a shared_ptr member allows an
// incomplete type.
class Core;

class BluezCentralManager final : public CentralManager {
public:
    BluezCentralManager(std::shared_ptr<CentralDelegate> delegate, const std::string& label);
    ~BluezCentralManager() override;

    int state() const override;
    void scan_for_peripherals(const std::optional<std::vector<PlatformUuid>>& services,
                              bool allow_duplicates) override;
    void stop_scan() override;
    void connect(const std::shared_ptr<Peripheral>& peripheral) override;
    void cancel_peripheral_connection(const std::shared_ptr<Peripheral>& peripheral) override;

private:
    // Shared, not unique: peripherals keep a weak_ptr to the core and lock it for the length of a
    // post.
    std::shared_ptr<Core> core_;
};

}  // namespace lunwick::platform::bluez
