/* divecomputer.h: the dive-computer protocol library the bridge calls: descriptors of the
 * supported computers, a custom I/O stream over the caller's callbacks, the download of
 * dives, the clock and the parser of the dive formats.
 * Plain C types and C linkage; nothing here keeps state beyond the caller's objects, starts a
 * thread or does I/O other than through the caller's stream and the host clock. */
#ifndef QUORVEL_DIVECOMPUTER_H
#define QUORVEL_DIVECOMPUTER_H

#include <limits.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum dc_status_t {
    DC_STATUS_SUCCESS = 0,
    DC_STATUS_DONE = 1, /* an iterator has no more items */
    DC_STATUS_UNSUPPORTED = -1,
    DC_STATUS_INVALIDARGS = -2,
    DC_STATUS_NOMEMORY = -3,
    DC_STATUS_NODEVICE = -4,
    DC_STATUS_NOACCESS = -5,
    DC_STATUS_IO = -6,
    DC_STATUS_TIMEOUT = -7,
    DC_STATUS_PROTOCOL = -8,
    DC_STATUS_DATAFORMAT = -9,
    DC_STATUS_CANCELLED = -10
} dc_status_t;

typedef enum dc_transport_t {
    DC_TRANSPORT_NONE = 0,
    DC_TRANSPORT_SERIAL = 1,
    DC_TRANSPORT_USB = 2,
    DC_TRANSPORT_USBHID = 4,
    DC_TRANSPORT_IRDA = 8,
    DC_TRANSPORT_BLUETOOTH = 16,
    DC_TRANSPORT_BLE = 32
} dc_transport_t;

/* The one family served: the computers that download over the request-upload protocol. */
typedef enum dc_family_t {
    DC_FAMILY_NULL = 0,
    DC_FAMILY_SHEARWATER_PETREL = 0xA0001
} dc_family_t;

typedef struct dc_context_t dc_context_t;
typedef struct dc_iterator_t dc_iterator_t;
typedef struct dc_descriptor_t dc_descriptor_t;
typedef struct dc_iostream_t dc_iostream_t;
typedef struct dc_device_t dc_device_t;
typedef struct dc_parser_t dc_parser_t;

/* Seconds since 1970-01-01 00:00:00 UTC. */
typedef long long dc_ticks_t;

#define DC_TIMEZONE_NONE INT_MIN

/* timezone: seconds east of UTC, or DC_TIMEZONE_NONE when unknown. */
typedef struct dc_datetime_t {
    int year, month, day, hour, minute, second;
    int timezone;
} dc_datetime_t;

/* ---- Context and descriptors ---- */

dc_status_t dc_context_new(dc_context_t** context);
dc_status_t dc_context_free(dc_context_t* context);

/* next answers DC_STATUS_SUCCESS with *(dc_descriptor_t**)item set, or DC_STATUS_DONE. */
dc_status_t dc_descriptor_iterator_new(dc_iterator_t** iterator, dc_context_t* context);
dc_status_t dc_iterator_next(dc_iterator_t* iterator, void* item);
dc_status_t dc_iterator_free(dc_iterator_t* iterator);

/* Descriptors are static rows; freeing one does nothing. */
dc_family_t dc_descriptor_get_type(const dc_descriptor_t* descriptor);
unsigned int dc_descriptor_get_model(const dc_descriptor_t* descriptor);
const char* dc_descriptor_get_vendor(const dc_descriptor_t* descriptor);
const char* dc_descriptor_get_product(const dc_descriptor_t* descriptor);
unsigned int dc_descriptor_get_transports(const dc_descriptor_t* descriptor); /* dc_transport_t bits */
void dc_descriptor_free(dc_descriptor_t* descriptor);

/* ---- Custom I/O stream ---- */

typedef enum dc_parity_t { DC_PARITY_NONE = 0, DC_PARITY_ODD, DC_PARITY_EVEN, DC_PARITY_MARK, DC_PARITY_SPACE } dc_parity_t;
typedef enum dc_stopbits_t { DC_STOPBITS_ONE = 0, DC_STOPBITS_ONEPOINTFIVE, DC_STOPBITS_TWO } dc_stopbits_t;
typedef enum dc_flowcontrol_t { DC_FLOWCONTROL_NONE = 0, DC_FLOWCONTROL_HARDWARE, DC_FLOWCONTROL_SOFTWARE } dc_flowcontrol_t;
typedef enum dc_direction_t { DC_DIRECTION_INPUT = 1, DC_DIRECTION_OUTPUT = 2, DC_DIRECTION_ALL = 3 } dc_direction_t;

/* Every slot gets the user pointer first. An empty (null) slot succeeds at once and does
 * nothing; an empty read slot succeeds with 0 bytes. */
typedef struct dc_custom_cbs_t {
    dc_status_t (*set_timeout)(void* userdata, int milliseconds);
    dc_status_t (*set_break)(void* userdata, unsigned int value);
    dc_status_t (*set_dtr)(void* userdata, unsigned int value);
    dc_status_t (*set_rts)(void* userdata, unsigned int value);
    dc_status_t (*get_lines)(void* userdata, unsigned int* value);
    dc_status_t (*get_available)(void* userdata, size_t* value);
    dc_status_t (*configure)(void* userdata, unsigned int baudrate, unsigned int databits, dc_parity_t parity,
                             dc_stopbits_t stopbits, dc_flowcontrol_t flowcontrol);
    dc_status_t (*poll)(void* userdata, int milliseconds);
    dc_status_t (*read)(void* userdata, void* data, size_t size, size_t* actual);
    dc_status_t (*write)(void* userdata, const void* data, size_t size, size_t* actual);
    dc_status_t (*ioctl)(void* userdata, unsigned int request, void* data, size_t size);
    dc_status_t (*flush)(void* userdata);
    dc_status_t (*purge)(void* userdata, dc_direction_t direction);
    dc_status_t (*sleep)(void* userdata, unsigned int milliseconds);
    dc_status_t (*close)(void* userdata);
} dc_custom_cbs_t;

dc_status_t dc_custom_open(dc_iostream_t** stream, dc_context_t* context, dc_transport_t transport,
                           const dc_custom_cbs_t* callbacks, void* userdata);
/* Calls the close slot (when filled), then frees the stream. */
dc_status_t dc_iostream_close(dc_iostream_t* stream);

/* ---- Device ---- */

typedef enum dc_event_type_t {
    DC_EVENT_WAITING = 1,
    DC_EVENT_PROGRESS = 2, /* the only event this library sends */
    DC_EVENT_DEVINFO = 4,
    DC_EVENT_CLOCK = 8,
    DC_EVENT_VENDOR = 16
} dc_event_type_t;

/* maximum is never 0 and never below current. */
typedef struct dc_event_progress_t {
    unsigned int current, maximum;
} dc_event_progress_t;

typedef int (*dc_cancel_callback_t)(void* userdata); /* non-zero cancels */
typedef void (*dc_event_callback_t)(dc_device_t* device, dc_event_type_t event, const void* data, void* userdata);
/* One dive, newest first; answer non-zero to go on, 0 to stop (not an error). The bytes are
 * valid only during the call. */
typedef int (*dc_dive_callback_t)(const unsigned char* data, unsigned int size, const unsigned char* fingerprint,
                                  unsigned int fsize, void* userdata);

/* Opens the device on a stream of transport DC_TRANSPORT_BLE; sends no request. */
dc_status_t dc_device_open(dc_device_t** device, dc_context_t* context, dc_descriptor_t* descriptor,
                           dc_iostream_t* stream);
dc_status_t dc_device_set_cancel(dc_device_t* device, dc_cancel_callback_t callback, void* userdata);
dc_status_t dc_device_set_events(dc_device_t* device, unsigned int events, dc_event_callback_t callback,
                                 void* userdata);
/* size 0 clears, size 4 sets; any other size is DC_STATUS_INVALIDARGS. */
dc_status_t dc_device_set_fingerprint(dc_device_t* device, const unsigned char* data, unsigned int size);
dc_status_t dc_device_foreach(dc_device_t* device, dc_dive_callback_t callback, void* userdata);
/* Sets the computer's clock to a local date with its time zone. */
dc_status_t dc_device_timesync(dc_device_t* device, const dc_datetime_t* datetime);
/* Reads identifier id, expecting exactly size bytes: DC_STATUS_SUCCESS, DC_STATUS_UNSUPPORTED for
 * a negative reply, DC_STATUS_PROTOCOL for any other reply; stream failures pass unchanged. */
dc_status_t dc_device_read_identifier(dc_device_t* device, unsigned int id, unsigned char* data, unsigned int size);
/* Drops the cancel callback, sends the shutdown request (no reply) and frees the device;
 * answers the status of that write. */
dc_status_t dc_device_close(dc_device_t* device);

/* ---- Parser ---- */

typedef enum dc_field_type_t {
    DC_FIELD_DIVETIME = 0,            /* unsigned int, seconds */
    DC_FIELD_MAXDEPTH = 1,            /* double, metres */
    DC_FIELD_AVGDEPTH = 2,            /* not available */
    DC_FIELD_GASMIX_COUNT = 3,        /* unsigned int */
    DC_FIELD_GASMIX = 4,              /* dc_gasmix_t, by index */
    DC_FIELD_SALINITY = 5,            /* not available */
    DC_FIELD_ATMOSPHERIC = 6,         /* not available */
    DC_FIELD_TEMPERATURE_SURFACE = 7, /* not available */
    DC_FIELD_TEMPERATURE_MINIMUM = 8, /* not available */
    DC_FIELD_TEMPERATURE_MAXIMUM = 9, /* not available */
    DC_FIELD_TANK_COUNT = 10,         /* unsigned int */
    DC_FIELD_TANK = 11,               /* dc_tank_t, by index */
    DC_FIELD_DIVEMODE = 12,           /* dc_divemode_t */
    DC_FIELD_DECOMODEL = 13,          /* not available */
    DC_FIELD_LOCATION = 14            /* not available */
} dc_field_type_t;

typedef enum dc_divemode_t {
    DC_DIVEMODE_FREEDIVE = 0,
    DC_DIVEMODE_GAUGE = 1,
    DC_DIVEMODE_OC = 2,
    DC_DIVEMODE_CCR = 3,
    DC_DIVEMODE_SCR = 4
} dc_divemode_t;

typedef enum dc_usage_t { DC_USAGE_NONE = 0, DC_USAGE_OXYGEN, DC_USAGE_DILUENT, DC_USAGE_SIDEMOUNT } dc_usage_t;

/* Fractions of 1. */
typedef struct dc_gasmix_t {
    double helium, oxygen, nitrogen;
    dc_usage_t usage;
} dc_gasmix_t;

#define DC_GASMIX_UNKNOWN 0xFFFFFFFFu

typedef enum dc_tankvolume_t { DC_TANKVOLUME_NONE = 0, DC_TANKVOLUME_METRIC, DC_TANKVOLUME_IMPERIAL } dc_tankvolume_t;

/* Volume in litres, pressures in bar. */
typedef struct dc_tank_t {
    unsigned int gasmix; /* index of the gas mix, or DC_GASMIX_UNKNOWN */
    dc_tankvolume_t type;
    double volume, workpressure, beginpressure, endpressure;
    dc_usage_t usage;
} dc_tank_t;

typedef enum dc_sample_type_t {
    DC_SAMPLE_TIME = 0,        /* time: milliseconds since the start */
    DC_SAMPLE_DEPTH = 1,       /* depth: metres */
    DC_SAMPLE_PRESSURE = 2,    /* pressure: tank index and bar */
    DC_SAMPLE_TEMPERATURE = 3, /* temperature: degrees Celsius */
    DC_SAMPLE_EVENT = 4,       /* event */
    DC_SAMPLE_RBT = 5,         /* rbt: minutes */
    DC_SAMPLE_HEARTBEAT = 6,
    DC_SAMPLE_BEARING = 7,
    DC_SAMPLE_VENDOR = 8,
    DC_SAMPLE_SETPOINT = 9, /* setpoint: bar */
    DC_SAMPLE_PPO2 = 10,    /* ppo2: sensor and bar */
    DC_SAMPLE_CNS = 11,     /* cns: fraction of 1 */
    DC_SAMPLE_DECO = 12,    /* deco */
    DC_SAMPLE_GASMIX = 13   /* gasmix: index */
} dc_sample_type_t;

typedef enum dc_deco_type_t { DC_DECO_NDL = 0, DC_DECO_SAFETYSTOP = 1, DC_DECO_DECOSTOP = 2, DC_DECO_DEEPSTOP = 3 } dc_deco_type_t;

#define DC_SENSOR_NONE 0xFFFFFFFFu
#define SAMPLE_EVENT_BOOKMARK 8u

typedef union dc_sample_value_t {
    unsigned int time;
    double depth;
    struct { unsigned int tank; double value; } pressure;
    double temperature;
    struct { unsigned int type, time, flags, value; } event;
    unsigned int rbt;
    unsigned int heartbeat;
    unsigned int bearing;
    struct { unsigned int type, size; const void* data; } vendor;
    double setpoint;
    struct { unsigned int sensor; double value; } ppo2;
    double cns;
    struct { unsigned int type, time; double depth; unsigned int tts; } deco; /* times in seconds */
    unsigned int gasmix;
} dc_sample_value_t;

typedef void (*dc_sample_callback_t)(dc_sample_type_t type, const dc_sample_value_t* value, void* userdata);

/* Copies the data; nothing is checked until the first date, field or samples call. */
dc_status_t dc_parser_new2(dc_parser_t** parser, dc_context_t* context, dc_descriptor_t* descriptor,
                           const unsigned char* data, size_t size);
dc_status_t dc_parser_get_datetime(dc_parser_t* parser, dc_datetime_t* datetime);
/* index selects the gas mix or tank; value points to the field's type. */
dc_status_t dc_parser_get_field(dc_parser_t* parser, dc_field_type_t type, unsigned int index, void* value);
dc_status_t dc_parser_samples_foreach(dc_parser_t* parser, dc_sample_callback_t callback, void* userdata);
dc_status_t dc_parser_destroy(dc_parser_t* parser);

/* ---- Dates ---- */

dc_ticks_t dc_datetime_now(void);
/* The host's local time with its UTC offset (summer time included); null on failure. */
dc_datetime_t* dc_datetime_localtime(dc_datetime_t* result, dc_ticks_t ticks);
/* The fields read as UTC, less the time zone unless it is DC_TIMEZONE_NONE; -1 for bad fields. */
dc_ticks_t dc_datetime_mktime(const dc_datetime_t* datetime);

#ifdef __cplusplus
}
#endif

#endif
