// The custom I/O stream over the caller's callback table.
#include "iostream.hpp"

#include <algorithm>
#include <new>

namespace divecomputer {

namespace {

// An empty slot means "succeed and do nothing".
template <class Slot, class... Args>
dc_status_t call(dc_iostream_t& stream, Slot slot, Args... args) {
    return slot ? slot(stream.userdata, args...) : DC_STATUS_SUCCESS;
}

}  // namespace

dc_status_t stream_configure(dc_iostream_t& stream, unsigned int baudrate, unsigned int databits, dc_parity_t parity,
                             dc_stopbits_t stopbits, dc_flowcontrol_t flowcontrol) {
    return call(stream, stream.callbacks.configure, baudrate, databits, parity, stopbits, flowcontrol);
}

dc_status_t stream_set_timeout(dc_iostream_t& stream, int milliseconds) {
    return call(stream, stream.callbacks.set_timeout, milliseconds);
}

dc_status_t stream_sleep(dc_iostream_t& stream, unsigned int milliseconds) {
    return call(stream, stream.callbacks.sleep, milliseconds);
}

dc_status_t stream_purge(dc_iostream_t& stream, dc_direction_t direction) {
    return call(stream, stream.callbacks.purge, direction);
}

dc_status_t stream_read(dc_iostream_t& stream, void* data, size_t size, size_t& actual) {
    actual = 0;
    auto status = call(stream, stream.callbacks.read, data, size, &actual);
    actual = std::min(actual, size);
    return status;
}

// The written count is not looked at: the protocol has no way to resend part of a packet.
dc_status_t stream_write(dc_iostream_t& stream, const void* data, size_t size) {
    size_t actual = 0;
    return call(stream, stream.callbacks.write, data, size, &actual);
}

}  // namespace divecomputer

extern "C" {

dc_status_t dc_custom_open(dc_iostream_t** stream, dc_context_t* context, dc_transport_t transport,
                           const dc_custom_cbs_t* callbacks, void* userdata) {
    if (!stream) return DC_STATUS_INVALIDARGS;
    *stream = nullptr;
    (void)context;  // carries nothing the stream needs
    if (!callbacks) return DC_STATUS_INVALIDARGS;
    auto* opened = new (std::nothrow) dc_iostream_t{transport, *callbacks, userdata};
    if (!opened) return DC_STATUS_NOMEMORY;
    *stream = opened;
    return DC_STATUS_SUCCESS;
}

dc_status_t dc_iostream_close(dc_iostream_t* stream) {
    if (!stream) return DC_STATUS_SUCCESS;
    auto status = stream->callbacks.close ? stream->callbacks.close(stream->userdata) : DC_STATUS_SUCCESS;
    delete stream;
    return status;
}

}  // extern "C"
