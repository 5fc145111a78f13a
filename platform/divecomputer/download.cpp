// The download of every dive newer than the fingerprint: the computer's identity, the log
// format, the manifest pages, then each dive, newest first.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "device.hpp"

namespace divecomputer {

namespace {

constexpr std::uint16_t id_serial = 0x8010, id_firmware = 0x8011, id_log_info = 0x8021, id_model = 0x8060;
constexpr std::size_t serial_size = 8, firmware_max = 12, log_info_size = 9, model_size = 1;
constexpr std::uint32_t manifest_address = 0xE0000000, manifest_size = 0x600, dive_size = 0xFFFFFF;
constexpr std::uint32_t pnf_base = 0x80000000, legacy_base = 0xC0000000;
constexpr std::size_t record_size = 32, records_per_page = manifest_size / record_size;
constexpr std::uint32_t valid_record = 0xA5C4, deleted_record = 0x5A23;
constexpr std::size_t fingerprint_offset = 12, fingerprint_size = 4;
constexpr std::uint64_t units_per_item = 10000;

// The log's base address also names its format; an early native format without a final
// record is read as the legacy one.
std::expected<std::uint32_t, dc_status_t> log_base(const Bytes& info) {
    switch (be32(info.data() + 1)) {
    case pnf_base: return pnf_base;
    case 0xC0000000: case 0x90000000: case 0xDD000000: return legacy_base;
    default: return std::unexpected(DC_STATUS_DATAFORMAT);
    }
}

// Identity reads: the serial must be hexadecimal text; the model and firmware are read for
// their checks only.
dc_status_t read_identity(dc_device_t& device) {
    auto serial = read_by_identifier(device, id_serial, serial_size, true);
    if (!serial) return serial.error();
    if (!std::all_of(serial->begin(), serial->end(), [](std::uint8_t c) { return std::isxdigit(c) != 0; }))
        return DC_STATUS_DATAFORMAT;
    if (auto firmware = read_by_identifier(device, id_firmware, firmware_max, false); !firmware)
        return firmware.error();
    if (auto model = read_by_identifier(device, id_model, model_size, true); !model) return model.error();
    return DC_STATUS_SUCCESS;
}

struct PageScan {
    std::vector<std::uint32_t> addresses;  // of the valid records, newest first
    std::size_t deleted = 0;
    bool full = false;  // every slot valid or deleted, no match: the next page follows
};

// Every valid record of the page is kept, whatever deleted records lie between them. The
// list ends at the first slot that is neither, or at the record the fingerprint names.
PageScan scan_page(const dc_device_t& device, const Bytes& page, std::uint32_t base) {
    PageScan scan;
    for (std::size_t slot = 0; slot < records_per_page; ++slot) {
        const std::uint8_t* record = page.data() + slot * record_size;
        std::uint32_t mark = be16(record);
        if (mark == deleted_record) {
            ++scan.deleted;
            continue;
        }
        // With no fingerprint set nothing matches, so a dive stamped 0 is still taken.
        if (mark != valid_record ||
            (device.has_fingerprint && std::memcmp(record + 4, device.fingerprint, fingerprint_size) == 0))
            return scan;
        scan.addresses.push_back(base + be32(record + 20));
    }
    scan.full = true;
    return scan;
}

}  // namespace

}  // namespace divecomputer

extern "C" dc_status_t dc_device_foreach(dc_device_t* device, dc_dive_callback_t callback, void* userdata) {
    using namespace divecomputer;
    if (!device) return DC_STATUS_INVALIDARGS;
    // Progress counts a manifest page and each dive as one item; a page first counts for
    // 48 dives, and the slots it did not fill come off the maximum once it is read.
    std::uint64_t current = 0, maximum = 0;
    emit_progress(*device, 0, 0xFFFFFFFF);

    if (auto status = read_identity(*device); status != DC_STATUS_SUCCESS) return status;
    auto info = read_by_identifier(*device, id_log_info, log_info_size, true);
    if (!info) return info.error();
    auto base = log_base(*info);
    if (!base) return base.error();

    std::vector<std::uint32_t> dives;
    for (bool more = true; more;) {
        maximum += records_per_page + 1;
        auto page = download_region(*device, manifest_address, manifest_size, false,
                                    {units_per_item * current, units_per_item * maximum});
        if (!page) return page.error();
        auto scan = scan_page(*device, *page, *base);
        dives.insert(dives.end(), scan.addresses.begin(), scan.addresses.end());
        current += 1;
        maximum -= records_per_page - scan.addresses.size() - scan.deleted;
        more = scan.full;
    }
    emit_progress(*device, units_per_item * current, units_per_item * maximum);

    for (std::uint32_t address : dives) {
        auto dive = download_region(*device, address, dive_size, true,
                                    {units_per_item * current, units_per_item * maximum});
        if (!dive) return dive.error();
        // The fingerprint is the dive's own start time; a shorter dive has none.
        if (dive->size() < fingerprint_offset + fingerprint_size) return DC_STATUS_PROTOCOL;
        current += 1;
        if (callback && !callback(dive->data(), unsigned(dive->size()), dive->data() + fingerprint_offset,
                                  fingerprint_size, userdata))
            break;
    }
    emit_progress(*device, units_per_item * current, units_per_item * maximum);
    return DC_STATUS_SUCCESS;
}
