// The opened computer and its request/reply exchanges: read and write by identifier and
// the download of one memory region. Every exchange asks the cancel callback first and
// never retries: the first failure ends the operation.
#pragma once

#include <cstdint>
#include <expected>

#include "bytes.hpp"
#include "divecomputer.h"

struct dc_device_t {
    dc_iostream_t* stream;
    dc_cancel_callback_t cancel = nullptr;
    void* cancel_userdata = nullptr;
    unsigned int events = 0;
    dc_event_callback_t event = nullptr;
    void* event_userdata = nullptr;
    std::uint8_t fingerprint[4] = {};
    bool has_fingerprint = false;
};

namespace divecomputer {

// Data of an identifier: exactly size bytes, or (exact false) at most size bytes.
std::expected<Bytes, dc_status_t> read_by_identifier(dc_device_t& device, std::uint16_t id, std::size_t size,
                                                     bool exact);
dc_status_t write_by_identifier(dc_device_t& device, std::uint16_t id, View data);

// Where a region's progress runs: current and maximum in progress units, both already scaled.
struct ProgressSpan {
    std::uint64_t current, maximum;
};
void emit_progress(dc_device_t& device, std::uint64_t current, std::uint64_t maximum);

// One region by request upload, transfer data and transfer exit. A plain region delivers
// exactly size bytes; a compressed one ends at its end code and comes back decompressed.
std::expected<Bytes, dc_status_t> download_region(dc_device_t& device, std::uint32_t address, std::uint32_t size,
                                                  bool compressed, ProgressSpan progress);

}  // namespace divecomputer
