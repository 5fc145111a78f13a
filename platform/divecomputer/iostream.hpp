// The custom I/O stream: the caller's callback table and its transport. Every call goes
// through one helper here, so an empty slot succeeds at once in one place only.
#pragma once

#include "divecomputer.h"

struct dc_iostream_t {
    dc_transport_t transport;
    dc_custom_cbs_t callbacks;
    void* userdata;
};

namespace divecomputer {

dc_status_t stream_configure(dc_iostream_t& stream, unsigned int baudrate, unsigned int databits, dc_parity_t parity,
                             dc_stopbits_t stopbits, dc_flowcontrol_t flowcontrol);
dc_status_t stream_set_timeout(dc_iostream_t& stream, int milliseconds);
dc_status_t stream_sleep(dc_iostream_t& stream, unsigned int milliseconds);
dc_status_t stream_purge(dc_iostream_t& stream, dc_direction_t direction);
// actual is never more than size, whatever the callback claims.
dc_status_t stream_read(dc_iostream_t& stream, void* data, size_t size, size_t& actual);
dc_status_t stream_write(dc_iostream_t& stream, const void* data, size_t size);

}  // namespace divecomputer
