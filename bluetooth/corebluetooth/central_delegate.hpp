// The central manager's delegate: turns each platform callback into one event for the
// Bluetooth thread, and drives discovery itself (connect, services, characteristics and
// included services, descriptors) so a connect finds the whole tree unasked.
// Callbacks run on the platform's callback executor; a full channel blocks them there,
// which is the back-pressure. Nothing a callback meets may escape it.
#pragma once

#include <memory>
#include <mutex>
#include <unordered_map>

#include "bluetooth/common/channel.hpp"
#include "bluetooth/common/write_diagnostics.hpp"
#include "bluetooth/corebluetooth/central_delegate_event.hpp"
#include "platform/corebluetooth/platform.hpp"

namespace lunwick::corebluetooth::central_delegate {

class CentralDelegate final : public platform::CentralDelegate {
public:
    using Sender = common::Sender<CentralDelegateEvent>;
    using Observer = common::write_diagnostics::Observer;

    explicit CentralDelegate(Sender sender) : sender_(std::move(sender)) {}

    // The write observer of a peripheral, read by the ready-to-send callback. Set by the
    // write command; removed at a disconnect (asked for or announced).
    void observe_writes(const Uuid& peripheral, Observer observer);
    void stop_observing_writes(const Uuid& peripheral);

    void on_state_updated(int state) override;
    void on_connected(std::shared_ptr<platform::Peripheral> peripheral) override;
    void on_disconnected(std::shared_ptr<platform::Peripheral> peripheral, const platform::Error* error) override;
    void on_connection_failed(std::shared_ptr<platform::Peripheral> peripheral,
                              const platform::Error* error) override;
    void on_discovered(std::shared_ptr<platform::Peripheral> peripheral, const platform::AdvertisementData& data,
                       int rssi) override;
    void on_ready_to_send_without_response(std::shared_ptr<platform::Peripheral> peripheral) override;
    void on_services_discovered(std::shared_ptr<platform::Peripheral> peripheral,
                                std::optional<std::vector<std::shared_ptr<platform::Service>>> services,
                                const platform::Error* error) override;
    void on_included_services_discovered(std::shared_ptr<platform::Peripheral> peripheral,
                                         std::shared_ptr<platform::Service> service,
                                         std::optional<std::vector<std::shared_ptr<platform::Service>>> included,
                                         const platform::Error* error) override;
    void on_characteristics_discovered(
        std::shared_ptr<platform::Peripheral> peripheral, std::shared_ptr<platform::Service> service,
        std::optional<std::vector<std::shared_ptr<platform::Characteristic>>> characteristics,
        const platform::Error* error) override;
    void on_descriptors_discovered(std::shared_ptr<platform::Peripheral> peripheral,
                                   std::shared_ptr<platform::Characteristic> characteristic,
                                   std::optional<std::vector<std::shared_ptr<platform::Descriptor>>> descriptors,
                                   const platform::Error* error) override;
    void on_characteristic_value(std::shared_ptr<platform::Peripheral> peripheral,
                                 std::shared_ptr<platform::Characteristic> characteristic,
                                 std::optional<platform::Bytes> value, const platform::Error* error) override;
    void on_characteristic_written(std::shared_ptr<platform::Peripheral> peripheral,
                                   std::shared_ptr<platform::Characteristic> characteristic,
                                   const platform::Error* error) override;
    void on_notification_state(std::shared_ptr<platform::Peripheral> peripheral,
                               std::shared_ptr<platform::Characteristic> characteristic, bool notifying,
                               const platform::Error* error) override;
    void on_descriptor_value(std::shared_ptr<platform::Peripheral> peripheral,
                             std::shared_ptr<platform::Descriptor> descriptor, platform::DescriptorValue value,
                             const platform::Error* error) override;
    void on_descriptor_written(std::shared_ptr<platform::Peripheral> peripheral,
                               std::shared_ptr<platform::Descriptor> descriptor,
                               const platform::Error* error) override;

private:
    // Waits while the channel is full; with the receiver gone, logs and drops the event.
    void send_event(CentralDelegateEvent event);

    Sender sender_;
    std::mutex observers_mutex_;  // held for one map operation at a time
    std::unordered_map<Uuid, Observer> write_observers_;
};

// The bytes of a descriptor value by its class: data as it is, text and numbers as
// UTF-8 text, nothing for no value; an unknown class is logged and gives nothing.
[[nodiscard]] Bytes descriptor_value_bytes(const platform::DescriptorValue& value);

}  // namespace lunwick::corebluetooth::central_delegate
