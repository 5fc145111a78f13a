// The simulated dive computer: its state, its handlers for each request, and the faults it
// injects. One connection at a time; the lock makes it safe to ask about it from another
// thread than the one that writes to it (the radio answers on its own executor).
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "scenario.hpp"
#include "wire.hpp"

namespace dcsim {

struct Answer {
    struct Notification {
        unsigned delay_ms;  // after the previous one (or the write) before it is sent
        Bytes bytes;
    };
    std::vector<Notification> notifications;
    bool disconnect = false;  // the connection ends instead of a reply
};

class Device {
public:
    explicit Device(DeviceScenario scenario);

    // A new connection: the manifest cursor back at the first page, no transfer open.
    void connect();
    // What the computer does with one write: nothing until a request is complete, then
    // exactly one reply frame (none for the shutdown), or a disconnect.
    [[nodiscard]] Answer on_write(const Bytes& write);
    // False after the shutdown or a disconnect, until the next connect.
    [[nodiscard]] bool connected() const;

    // Every request payload received, in hexadecimal, across connections.
    [[nodiscard]] std::vector<std::string> requests() const;
    [[nodiscard]] std::array<std::uint32_t, 4> clock() const;  // identifiers 0x9030 to 0x9033
    [[nodiscard]] const std::vector<Dive>& dives() const { return dives_; }
    [[nodiscard]] const std::vector<Bytes>& dive_bytes() const { return plain_; }  // as written, newest first
    [[nodiscard]] const DeviceScenario& scenario() const { return scenario_; }
    [[nodiscard]] std::uint32_t log_base() const;
    // Where each dive is read from (the log base plus its manifest address), newest first.
    [[nodiscard]] std::uint32_t dive_address(std::size_t index) const { return log_base() + address_.at(index); }

private:
    struct Transfer {
        std::vector<Bytes> chunks;
        std::size_t next = 0;
        std::uint8_t counter = 1;
    };

    std::optional<Bytes> handle(const Bytes& request);
    std::optional<Bytes> read_identifier(std::uint16_t id) const;
    std::optional<Bytes> write_identifier(std::uint16_t id, const Bytes& request);
    Bytes start_transfer(const Bytes& request);
    Bytes next_block(const Bytes& request);
    Bytes manifest_page(std::size_t page) const;

    const DeviceScenario scenario_;
    const std::vector<Dive> dives_;  // completed, newest first
    std::vector<Bytes> plain_;       // each dive as written
    std::vector<std::uint32_t> address_;  // each dive's address relative to the log base

    mutable std::mutex mutex_;
    std::array<std::uint32_t, 4> clock_;
    std::vector<std::string> requests_;
    std::vector<unsigned> fault_seen_;
    RequestReader reader_;
    bool connected_ = false;
    std::size_t page_cursor_ = 0;
    std::optional<Transfer> transfer_;
};

}  // namespace dcsim
