// Setting the computer's clock. The Teric keeps UTC and its zone apart; the other models
// keep the local wall clock counted as if it were UTC.
#include "datetime.hpp"
#include "device.hpp"

namespace {

constexpr std::uint16_t id_model = 0x8060, id_local = 0x9030, id_utc = 0x9031, id_offset = 0x9032, id_dst = 0x9033;
constexpr unsigned teric = 8;

divecomputer::Bytes be32_bytes(std::uint32_t value) {
    divecomputer::Bytes out;
    divecomputer::put_be32(out, value);
    return out;
}

}  // namespace

extern "C" dc_status_t dc_device_timesync(dc_device_t* device, const dc_datetime_t* datetime) {
    using namespace divecomputer;
    if (!device || !datetime) return DC_STATUS_INVALIDARGS;
    auto local = utc_seconds(*datetime);
    if (!local) return DC_STATUS_INVALIDARGS;

    auto model = read_by_identifier(*device, id_model, 1, true);
    if (!model) return model.error();
    // The clock registers hold 32 bits; the low 32 bits of the seconds are written.
    if ((*model)[0] != teric) return write_by_identifier(*device, id_local, be32_bytes(std::uint32_t(*local)));

    // A Teric needs the zone: without one its UTC clock cannot be worked out.
    if (datetime->timezone == DC_TIMEZONE_NONE) return DC_STATUS_INVALIDARGS;
    // Summer time is already inside the offset, so the separate flag is written as 0.
    if (auto status = write_by_identifier(*device, id_utc, be32_bytes(std::uint32_t(*local - datetime->timezone)));
        status != DC_STATUS_SUCCESS)
        return status;
    if (auto status = write_by_identifier(*device, id_offset, be32_bytes(std::uint32_t(datetime->timezone / 60)));
        status != DC_STATUS_SUCCESS)
        return status;
    return write_by_identifier(*device, id_dst, be32_bytes(0));
}
