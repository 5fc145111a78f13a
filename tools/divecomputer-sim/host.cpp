/*
 * Talks to a dive computer through libdivecomputer over a stream the caller supplies, either to
 * fetch its dives or to set and read its clock. Both entry points build a Session, which opens the
 * whole chain in its constructor and leaves the outcome in its status. Each later device step runs
 * only while the status is still success, so the first failure is the one reported. The library's
 * callbacks hold raw pointers to the session and the run, so both must stay in place until the
 * session is closed.
 */
#include "host.hpp"

namespace dcsim::host {

namespace {

constexpr unsigned model_id = 0x8060, teric = 8, nerd2 = 7;

// The caller owns the descriptor returned and must free it. Rows that do not match are freed at
// once, and a match ends the loop before another row can replace it.
dc_descriptor_t* descriptor_for(unsigned model) {
    if (!model_supported(model)) return nullptr;
    dc_iterator_t* iterator = nullptr;
    if (dc_descriptor_iterator_new(&iterator, nullptr) != DC_STATUS_SUCCESS) return nullptr;
    dc_descriptor_t* row = nullptr;
    dc_descriptor_t* found = nullptr;
    while (!found && dc_iterator_next(iterator, &row) == DC_STATUS_SUCCESS) {
        if (dc_descriptor_get_type(row) == DC_FAMILY_SHEARWATER_PETREL && dc_descriptor_get_model(row) == model)
            found = row;
        else
            dc_descriptor_free(row);
    }
    dc_iterator_free(iterator);
    return found;
}

// Context, descriptor, stream, device, cancel callback and the model check at 0x8060;
// everything opened is closed in reverse order, the device first (which sends the shutdown).
class Session {
public:
    // A failed step does not throw: the status stops the steps after it, and close() releases
    // whatever was opened by then. The cancel callback is installed before the identifier is read,
    // so that request can already be cancelled.
    Session(unsigned model, const Stream& stream, std::function<bool()> cancel) : cancel_(std::move(cancel)) {
        status = dc_context_new(&context_);
        if (status != DC_STATUS_SUCCESS) return;
        descriptor_ = descriptor_for(model);
        if (!descriptor_) {
            status = DC_STATUS_UNSUPPORTED;
            return;
        }
        status = dc_custom_open(&io_, context_, DC_TRANSPORT_BLE, &stream.callbacks, stream.userdata);
        if (status == DC_STATUS_SUCCESS) status = dc_device_open(&device, context_, descriptor_, io_);
        if (status == DC_STATUS_SUCCESS)
            status = dc_device_set_cancel(
                device, [](void* self) { return int(static_cast<Session*>(self)->cancelled()); }, this);
        if (status == DC_STATUS_SUCCESS) status = dc_device_read_identifier(device, model_id, &model_byte, 1);
        if (status == DC_STATUS_SUCCESS && model_byte != model) status = DC_STATUS_UNSUPPORTED;
    }
    // Members are destroyed after this body has run, so cancel_ can still be called during the
    // shutdown.
    ~Session() { close(); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The device's close status (the shutdown write), or 0 when no device was opened.
    int close() {
        // Each handle is set to null once released, so a second call does nothing and returns
        // success. That lets download() close early for the result and the destructor run
        // afterwards.
        int result = device ? dc_device_close(device) : DC_STATUS_SUCCESS;
        device = nullptr;
        if (io_) dc_iostream_close(io_);
        io_ = nullptr;
        if (descriptor_) dc_descriptor_free(descriptor_);
        descriptor_ = nullptr;
        if (context_) dc_context_free(context_);
        context_ = nullptr;
        return result;
    }

    int status = DC_STATUS_SUCCESS;
    dc_device_t* device = nullptr;
    unsigned char model_byte = 0;

private:
    bool cancelled() const { return cancel_ && cancel_(); }

    std::function<bool()> cancel_;
    dc_context_t* context_ = nullptr;
    dc_descriptor_t* descriptor_ = nullptr;
    dc_iostream_t* io_ = nullptr;
};

}  // namespace

bool model_supported(unsigned model) { return model == 3 || (model >= 5 && model <= 14); }

DownloadRun download(unsigned model, const Stream& stream, const Bytes& fingerprint, std::function<bool()> cancel) {
    DownloadRun run;
    Session session(model, stream, std::move(cancel));
    int status = session.status;
    if (status == DC_STATUS_SUCCESS)
        status = dc_device_set_events(
            session.device, DC_EVENT_PROGRESS,
            [](dc_device_t*, dc_event_type_t, const void* data, void* self) {
                const auto* p = static_cast<const dc_event_progress_t*>(data);
                static_cast<DownloadRun*>(self)->progress = std::array<unsigned, 2>{p->current, p->maximum};
            },
            &run);
    // With an empty fingerprint the call is left out, so no dive counts as already downloaded.
    if (status == DC_STATUS_SUCCESS && !fingerprint.empty())
        status = dc_device_set_fingerprint(session.device, fingerprint.data(), unsigned(fingerprint.size()));
    if (status == DC_STATUS_SUCCESS)
        status = dc_device_foreach(
            session.device,
            [](const unsigned char* data, unsigned size, const unsigned char* fp, unsigned fsize, void* self) {
                auto& r = *static_cast<DownloadRun*>(self);
                // The buffers belong to the library, so both are copied. The two lists grow
                // together, dives[i] going with fingerprints[i], and returning 1 asks for the next
                // dive.
                r.dives.emplace_back(data, data + size);
                r.fingerprints.emplace_back(fp, fp + fsize);
                return 1;
            },
            &run);
    run.status = status;
    run.close_status = session.close();
    return run;
}

ClockRun clock(unsigned model, const Stream& stream, bool set) {
    ClockRun run;
    // Refused before a Session exists, so nothing is sent for another model.
    if (model != nerd2 && model != teric) {
        run.status = DC_STATUS_UNSUPPORTED;
        return run;
    }
    Session session(model, stream, {});
    int status = session.status;
    if (status == DC_STATUS_SUCCESS && set) {
        dc_datetime_t now{};
        if (!dc_datetime_localtime(&now, dc_datetime_now())) status = DC_STATUS_INVALIDARGS;
        if (status == DC_STATUS_SUCCESS) status = dc_device_timesync(session.device, &now);
        if (status == DC_STATUS_SUCCESS) run.written = 1;
    }
    auto read4 = [&](unsigned id, std::uint32_t& value) {
        unsigned char b[4] = {};
        const int s = dc_device_read_identifier(session.device, id, b, 4);
        // Most significant byte first: 00 00 0E 10 gives 3600.
        value = std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 | b[3];
        return s;
    };
    const bool zoned = session.model_byte == teric;
    std::uint32_t value = 0;
    if (status == DC_STATUS_SUCCESS) status = read4(zoned ? 0x9031 : 0x9030, value);
    if (status == DC_STATUS_SUCCESS) run.computer_seconds = value;
    if (status == DC_STATUS_SUCCESS && zoned) {
        status = read4(0x9032, value);
        // The offset is signed: 0xFFFFFFC4 becomes -60 minutes and takes 3600 seconds off, which a
        // flag of 1 from 0x9033 then adds back. If a later read fails, computer_seconds keeps the
        // partial sum, so look at status first.
        const auto minutes = std::int32_t(value);
        if (status == DC_STATUS_SUCCESS && (minutes < -1440 || minutes > 1440)) status = DC_STATUS_DATAFORMAT;
        if (status == DC_STATUS_SUCCESS) run.computer_seconds += minutes * 60LL;
        if (status == DC_STATUS_SUCCESS) status = read4(0x9033, value);
        if (status == DC_STATUS_SUCCESS && value > 1) status = DC_STATUS_DATAFORMAT;
        if (status == DC_STATUS_SUCCESS) run.computer_seconds += value * 3600LL;
    }
    dc_datetime_t host{};
    if (dc_datetime_localtime(&host, dc_datetime_now())) {
        // Without a time zone, mktime takes the local wall time as it stands: 12:00 at UTC+1
        // counts as 12:00, not 11:00.
        host.timezone = DC_TIMEZONE_NONE;
        run.system_seconds = dc_datetime_mktime(&host);
    }
    run.status = status;
    session.close();
    return run;
}

}  // namespace dcsim::host
