/* bridge.h: the bridge between the session code and the dive-computer protocol library. It
 * opens the library on a custom I/O stream whose callbacks the session code implements,
 * checks the model, enumerates the recordings, turns one recording into numeric reports and
 * reads or sets the clock. It keeps nothing between calls and never starts a thread. Every
 * status is the protocol library's (0 success, -1 unsupported, -6 input/output, -7 time-out,
 * -9 data format, -10 cancelled, ...). */
#ifndef QUORVEL_BRIDGE_H
#define QUORVEL_BRIDGE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One report of a recording: kinds 100 and above for the recording, 0 to 8 for samples. */
typedef void (*qv_emit_fn)(void* user, uint32_t kind, double a, double b, double c, double d, double e, double f);

/* The transport callbacks a clock session hands over, in this order. */
typedef struct qv_io {
    int (*read)(void* session, void* data, size_t size, size_t* actual);
    int (*write)(void* session, const void* data, size_t size, size_t* actual);
    int (*set_timeout)(void* session, int milliseconds);
    int (*purge)(void* session, int direction);
    int (*cancel)(void* session);
} qv_io;

/* Downloads every recording newer than the fingerprint (all of them when its size is 0),
 * handing each to qv_dive. */
int qv_download(uint32_t model, void* session, const unsigned char* fingerprint, uint32_t fingerprint_size);
/* Reports one recording through `emit`: the date (100), its time zone (101), the fields
 * answered (110 to 114), gas mixes (120), tanks (121), then the samples (0 to 8). */
int qv_parse(uint32_t model, const unsigned char* data, size_t size, void* user, qv_emit_fn emit);
/* Reads the computer's clock, after setting it to the host's local time when `set` is
 * non-zero. Both seconds count local wall-clock time as if it were UTC. */
int qv_clock(uint32_t model, void* session, qv_io callbacks, int set, int64_t* computer_seconds,
             int64_t* system_seconds, int* written);

/* Implemented by the session code; none of them lets anything unwind into C. */
int qv_read(void* session, void* data, size_t size, size_t* actual);
int qv_write(void* session, const void* data, size_t size, size_t* actual);
int qv_timeout(void* session, int milliseconds);
int qv_purge(void* session, int direction);
int qv_cancel(void* session);
int qv_dive(void* session, const unsigned char* data, uint32_t size, const unsigned char* fingerprint,
            uint32_t fingerprint_size);
void qv_progress(void* session, uint32_t current, uint32_t maximum);
int qv_model_supported(uint32_t model);

#ifdef __cplusplus
}
#endif

#endif
