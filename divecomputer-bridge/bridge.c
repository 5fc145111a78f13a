/* The bridge's three entry points over the protocol library. Everything a call creates is
 * released before it returns, in the order device, stream (or parser), descriptor, context. */
#include "bridge.h"
#include "bridge_hooks.h"

#include "divecomputer.h"

/* most_mixes bounds the tank count as well as the gas mix count; model_identifier is the id from
   which open_session reads the model byte. */
enum { family = 0xA0001, model_identifier = 0x8060, most_mixes = 32 };

/* Walks the library's descriptors until family and model both match. The match belongs to the
   caller, who frees it; those passed over are freed here. NULL stands alike for a model not
   supported, an iterator that could not be made and a search without a match, and both callers
   turn it into DC_STATUS_UNSUPPORTED. */
static dc_descriptor_t* descriptor(dc_context_t* context, uint32_t model) {
    dc_iterator_t* iterator = NULL;
    dc_descriptor_t* current = NULL;
    dc_descriptor_t* found = NULL;
    if (!qv_model_supported(model)) return NULL;
    if (dc_descriptor_iterator_new(&iterator, context) != DC_STATUS_SUCCESS) return NULL;
    while (!found && dc_iterator_next(iterator, &current) == DC_STATUS_SUCCESS) {
        if ((unsigned)dc_descriptor_get_type(current) == family && dc_descriptor_get_model(current) == model)
            found = current;
        else
            dc_descriptor_free(current);
    }
    dc_iterator_free(iterator);
    return found;
}

/* The session code's own callbacks, which a download hands to the stream. */
static const qv_download_hooks session_hooks = {
    {qv_read, qv_write, qv_timeout, qv_purge, qv_cancel}, qv_dive, qv_progress};

/* What a download and a clock session share: the objects opened in turn and the model check. */
typedef struct opened {
    /* The four pointers are filled in the order context, descriptor, stream, device. The owner
       zeroes the struct first, so after a failure those not reached are still NULL. */
    dc_context_t* context;
    dc_descriptor_t* descriptor;
    dc_iostream_t* stream;
    dc_device_t* device;
    dc_custom_cbs_t callbacks;
    /* Holds the computer's own answer, and only once open_session has succeeded; qv_clock chooses
       its identifiers by it. */
    unsigned char model_byte;
} opened;

/* The four stream slots and the cancel callback forward to the session's callbacks, reached
 * through the stream's and the device's user data. */
typedef struct hooked {
    void* session;
    qv_io io;
    const qv_download_hooks* hooks; /* a download's; none for the clock */
} hooked;

/* The session's int becomes the library's status without translation, here and in the next three
   callbacks, so the session code has to answer in the library's own numbers: -7 arrives as a
   time-out. */
static dc_status_t read_cb(void* user, void* data, size_t size, size_t* actual) {
    hooked* c = (hooked*)user;
    return (dc_status_t)c->io.read(c->session, data, size, actual);
}
static dc_status_t write_cb(void* user, const void* data, size_t size, size_t* actual) {
    hooked* c = (hooked*)user;
    return (dc_status_t)c->io.write(c->session, data, size, actual);
}
static dc_status_t timeout_cb(void* user, int milliseconds) {
    hooked* c = (hooked*)user;
    return (dc_status_t)c->io.set_timeout(c->session, milliseconds);
}
static dc_status_t purge_cb(void* user, dc_direction_t direction) {
    hooked* c = (hooked*)user;
    return (dc_status_t)c->io.purge(c->session, (int)direction);
}
/* A non-zero answer makes the library give up the operation it is in. */
static int cancel_cb(void* user) {
    hooked* c = (hooked*)user;
    return c->io.cancel(c->session);
}

/* Opens context, descriptor, stream and device, registers the cancel callback and reads the
 * model byte, which must be the model asked for. */
static int open_session(opened* o, uint32_t model, void* user, dc_cancel_callback_t cancel) {
    /* A failing step returns at once and releases nothing: the caller must run close_session
       whatever the result. The user pointer must be a hooked that lives until then, since the
       stream and the device both keep it. */
    int status = dc_context_new(&o->context);
    if (status != DC_STATUS_SUCCESS) return status;
    o->descriptor = descriptor(o->context, model);
    if (!o->descriptor) return DC_STATUS_UNSUPPORTED;
    status = dc_custom_open(&o->stream, o->context, DC_TRANSPORT_BLE, &o->callbacks, user);
    if (status != DC_STATUS_SUCCESS) return status;
    status = dc_device_open(&o->device, o->context, o->descriptor, o->stream);
    if (status != DC_STATUS_SUCCESS) return status;
    /* Registered before the identifier is read, so that this first exchange can already be
       cancelled. */
    status = dc_device_set_cancel(o->device, cancel, user);
    if (status != DC_STATUS_SUCCESS) return status;
    status = dc_device_read_identifier(o->device, model_identifier, &o->model_byte, 1);
    if (status != DC_STATUS_SUCCESS) return status;
    /* An opened device of another model is still refused: asked for 7, a byte of 8 gives
       unsupported. One byte is compared with 32 bits, so a model above 255 cannot match. */
    return o->model_byte == model ? DC_STATUS_SUCCESS : DC_STATUS_UNSUPPORTED;
}

/* Fits a session opened to any depth. What closing returns is dropped, so the caller keeps the
   status of the work itself. */
static void close_session(opened* o) {
    if (o->device) dc_device_close(o->device);
    if (o->stream) dc_iostream_close(o->stream);
    if (o->descriptor) dc_descriptor_free(o->descriptor);
    if (o->context) dc_context_free(o->context);
}

/* Reads hooks, which is NULL for a clock session, so it may be registered for downloads only. */
static void event_cb(dc_device_t* device, dc_event_type_t event, const void* data, void* user) {
    (void)device;
    if (event != DC_EVENT_PROGRESS || !data) return;
    const dc_event_progress_t* progress = (const dc_event_progress_t*)data;
    hooked* c = (hooked*)user;
    c->hooks->progress(c->session, progress->current, progress->maximum);
}

/* The session's answer decides whether the enumeration goes on: zero ends it. */
static int dive_cb(const unsigned char* data, unsigned int size, const unsigned char* fingerprint, unsigned int fsize,
                   void* user) {
    hooked* c = (hooked*)user;
    return c->hooks->dive(c->session, data, size, fingerprint, fsize);
}

static void use_stream_slots(opened* o) {
    o->callbacks.set_timeout = timeout_cb;
    o->callbacks.read = read_cb;
    o->callbacks.write = write_cb;
    o->callbacks.purge = purge_cb;
}

/* Each step runs only if those before it succeeded, and the session is closed on every path. Both
   structs live in this frame, which is enough because the device and the stream that point to them
   are closed before it returns. */
int qv_download_over(uint32_t model, void* session, const qv_download_hooks* hooks, const unsigned char* fingerprint,
                     uint32_t fingerprint_size) {
    hooked io = {session, hooks->io, hooks};
    opened o = {0};
    use_stream_slots(&o);
    int status = open_session(&o, model, &io, cancel_cb);
    if (status == DC_STATUS_SUCCESS) status = dc_device_set_events(o.device, DC_EVENT_PROGRESS, event_cb, &io);
    /* With size 0 the fingerprint pointer is never looked at and may be NULL. */
    if (status == DC_STATUS_SUCCESS && fingerprint_size != 0)
        status = dc_device_set_fingerprint(o.device, fingerprint, fingerprint_size);
    if (status == DC_STATUS_SUCCESS) status = dc_device_foreach(o.device, dive_cb, &io);
    close_session(&o);
    return status;
}

int qv_download(uint32_t model, void* session, const unsigned char* fingerprint, uint32_t fingerprint_size) {
    return qv_download_over(model, session, &session_hooks, fingerprint, fingerprint_size);
}

/* ---- qv_parse ---- */

typedef struct parse_target {
    void* user;
    qv_emit_fn emit;
} parse_target;

static void sample_cb(dc_sample_type_t type, const dc_sample_value_t* v, void* userdata) {
    parse_target* t = (parse_target*)userdata;
    switch (type) {
        /* The library counts in milliseconds: 90500 is reported as 90.5 seconds. */
        case DC_SAMPLE_TIME: t->emit(t->user, 0, v->time / 1000.0, 0, 0, 0, 0, 0); break;
        case DC_SAMPLE_DEPTH: t->emit(t->user, 1, v->depth, 0, 0, 0, 0, 0); break;
        case DC_SAMPLE_PRESSURE: t->emit(t->user, 2, v->pressure.value, (double)v->pressure.tank, 0, 0, 0, 0); break;
        case DC_SAMPLE_TEMPERATURE: t->emit(t->user, 3, v->temperature, 0, 0, 0, 0, 0); break;
        case DC_SAMPLE_EVENT:
            t->emit(t->user, 4, (double)v->event.type, (double)v->event.flags, (double)v->event.value, 0, 0, 0);
            break;
        case DC_SAMPLE_GASMIX: t->emit(t->user, 5, (double)v->gasmix, 0, 0, 0, 0, 0); break;
        case DC_SAMPLE_DECO:
            /* Only a decompression stop reports its depth. Any other deco kind, such as a safety
               stop, gives -1, which cannot be taken for a depth. */
            t->emit(t->user, 6, v->deco.type == DC_DECO_DECOSTOP ? v->deco.depth : -1.0, 0, 0, 0, 0, 0);
            break;
        case DC_SAMPLE_PPO2:
            /* Sensor numbers start at 0, so a value without a sensor is marked with -1. */
            t->emit(t->user, 7, v->ppo2.value, v->ppo2.sensor == DC_SENSOR_NONE ? -1.0 : (double)v->ppo2.sensor, 0, 0,
                    0, 0);
            break;
        case DC_SAMPLE_SETPOINT: t->emit(t->user, 8, v->setpoint, 0, 0, 0, 0, 0); break;
        default: break; /* remaining bottom time, heartbeat, bearing, vendor data and CNS are not kept */
    }
}

/* Reports the items of one list under their index. A count of 0 or above 32 drops the whole list:
   33 is not cut down to 32. An item that cannot be read is skipped without renumbering, so if item
   1 of 3 fails, the receiver sees 0 and 2. */
static void report_counted(dc_parser_t* parser, dc_field_type_t count_field, dc_field_type_t item_field,
                           parse_target* t) {
    unsigned int count = 0;
    if (dc_parser_get_field(parser, count_field, 0, &count) != DC_STATUS_SUCCESS) return;
    if (count < 1 || count > most_mixes) return;
    for (unsigned int i = 0; i < count; ++i) {
        if (item_field == DC_FIELD_GASMIX) {
            dc_gasmix_t mix;
            if (dc_parser_get_field(parser, DC_FIELD_GASMIX, i, &mix) == DC_STATUS_SUCCESS)
                t->emit(t->user, 120, (double)i, mix.oxygen, mix.helium, 0, 0, 0);
        } else {
            dc_tank_t tank;
            if (dc_parser_get_field(parser, DC_FIELD_TANK, i, &tank) == DC_STATUS_SUCCESS)
                t->emit(t->user, 121, (double)i, (double)tank.gasmix, tank.volume, tank.workpressure,
                        tank.beginpressure, tank.endpressure);
        }
    }
}

/* Reports go out while the recording is being read, so a failure among the samples comes after the
   date and the fields have been emitted. The receiver must wait for the status before it keeps
   anything. */
int qv_parse(uint32_t model, const unsigned char* data, size_t size, void* user, qv_emit_fn emit) {
    dc_context_t* context = NULL;
    dc_descriptor_t* found = NULL;
    dc_parser_t* parser = NULL;
    parse_target target = {user, emit};
    int status = dc_context_new(&context);
    if (status != DC_STATUS_SUCCESS) return status;
    found = descriptor(context, model);
    if (!found) status = DC_STATUS_UNSUPPORTED;
    if (status == DC_STATUS_SUCCESS) status = dc_parser_new2(&parser, context, found, data, size);
    dc_datetime_t date;
    /* The date is the one field a recording must have: without it nothing is emitted and its
       status is returned. */
    if (status == DC_STATUS_SUCCESS) status = dc_parser_get_datetime(parser, &date);
    if (status == DC_STATUS_SUCCESS) {
        emit(user, 100, date.year, date.month, date.day, date.hour, date.minute, date.second);
        emit(user, 101, date.timezone, 0, 0, 0, 0, 0);
        unsigned int divetime = 0;
        /* An optional field that is not answered sends no report, so the receiver can tell a
           missing value from a zero. Its status is not kept either. */
        if (dc_parser_get_field(parser, DC_FIELD_DIVETIME, 0, &divetime) == DC_STATUS_SUCCESS)
            emit(user, 110, divetime, 0, 0, 0, 0, 0);
        double depth = 0;
        if (dc_parser_get_field(parser, DC_FIELD_MAXDEPTH, 0, &depth) == DC_STATUS_SUCCESS)
            emit(user, 111, depth, 0, 0, 0, 0, 0);
        double average = 0;
        if (dc_parser_get_field(parser, DC_FIELD_AVGDEPTH, 0, &average) == DC_STATUS_SUCCESS)
            emit(user, 112, average, 0, 0, 0, 0, 0);
        double coldest = 0;
        if (dc_parser_get_field(parser, DC_FIELD_TEMPERATURE_MINIMUM, 0, &coldest) == DC_STATUS_SUCCESS)
            emit(user, 113, coldest, 0, 0, 0, 0, 0);
        dc_divemode_t mode = DC_DIVEMODE_OC;
        if (dc_parser_get_field(parser, DC_FIELD_DIVEMODE, 0, &mode) == DC_STATUS_SUCCESS)
            emit(user, 114, (double)mode, 0, 0, 0, 0, 0);
        report_counted(parser, DC_FIELD_GASMIX_COUNT, DC_FIELD_GASMIX, &target);
        report_counted(parser, DC_FIELD_TANK_COUNT, DC_FIELD_TANK, &target);
        /* From here the samples alone decide the returned status. */
        status = dc_parser_samples_foreach(parser, sample_cb, &target);
    }
    if (parser) dc_parser_destroy(parser);
    if (found) dc_descriptor_free(found);
    dc_context_free(context);
    return status;
}

/* ---- qv_clock ---- */

static int read_be32(dc_device_t* device, unsigned int id, uint32_t* value) {
    /* Puts four bytes together with the highest first: 00 00 01 02 gives 258. The value is written
       even when the read fails, so callers test the status before using it. */
    unsigned char bytes[4] = {0, 0, 0, 0};
    int status = dc_device_read_identifier(device, id, bytes, 4);
    *value = (uint32_t)bytes[0] << 24 | (uint32_t)bytes[1] << 16 | (uint32_t)bytes[2] << 8 | (uint32_t)bytes[3];
    return status;
}

int qv_clock(uint32_t model, void* session, qv_io callbacks, int set, int64_t* computer_seconds,
             int64_t* system_seconds, int* written) {
    *computer_seconds = 0;
    *system_seconds = 0;
    *written = 0;
    /* Refused before anything is opened, with the three outputs already zero. */
    if (model != 7 && model != 8) return DC_STATUS_UNSUPPORTED;
    hooked io = {session, callbacks, NULL};
    opened o = {0};
    use_stream_slots(&o);
    int status = open_session(&o, model, &io, cancel_cb);
    if (status == DC_STATUS_SUCCESS && set) {
        dc_datetime_t now;
        if (!dc_datetime_localtime(&now, dc_datetime_now())) status = DC_STATUS_INVALIDARGS;
        else status = dc_device_timesync(o.device, &now);
        /* Stays 1 if a later read fails: it tells that the clock was changed, not that the call
           succeeded. */
        if (status == DC_STATUS_SUCCESS) *written = 1;
    }
    uint32_t value = 0;
    if (status == DC_STATUS_SUCCESS) {
        /* Model 7's value is used as it stands; model 8's gets the two corrections below. */
        status = read_be32(o.device, o.model_byte == 8 ? 0x9031 : 0x9030, &value);
        if (status == DC_STATUS_SUCCESS) *computer_seconds = value;
    }
    if (status == DC_STATUS_SUCCESS && o.model_byte == 8) {
        status = read_be32(o.device, 0x9032, &value);
        if (status == DC_STATUS_SUCCESS) {
            /* The offset is signed: 0xFFFFFFC4 is -60 minutes and takes 3600 seconds off. More
               than a day either way is a data format error. */
            int32_t minutes = (int32_t)value;
            if (minutes < -1440 || minutes > 1440) status = DC_STATUS_DATAFORMAT;
            else *computer_seconds += (int64_t)minutes * 60;
        }
        if (status == DC_STATUS_SUCCESS) status = read_be32(o.device, 0x9033, &value);
        if (status == DC_STATUS_SUCCESS) {
            /* A switch for one extra hour: 1 adds 3600 seconds, 0 adds nothing, and anything else
               is a data format error. */
            if (value > 1) status = DC_STATUS_DATAFORMAT;
            else *computer_seconds += (int64_t)value * 3600;
        }
    }
    /* The host's time is taken even when the session failed, so *system_seconds says nothing about
       the status. */
    dc_datetime_t host;
    if (dc_datetime_localtime(&host, dc_datetime_now())) {
        /* Without a zone the conversion subtracts no offset: 14:00 local counts as 14:00 UTC, the
           same scale as the computer's seconds. */
        host.timezone = DC_TIMEZONE_NONE;
        *system_seconds = dc_datetime_mktime(&host);
    }
    close_session(&o);
    return status;
}
