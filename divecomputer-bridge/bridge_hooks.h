/* bridge_hooks.h: a download over callbacks given by the caller. qv_download uses it with the
 * session code's own callbacks; the protocol tests drive the same steps over a scripted
 * stream, so what they check is the bridge itself. */
#ifndef QUORVEL_BRIDGE_HOOKS_H
#define QUORVEL_BRIDGE_HOOKS_H

#include "bridge.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct qv_download_hooks {
    qv_io io;
    int (*dive)(void* session, const unsigned char* data, uint32_t size, const unsigned char* fingerprint,
                uint32_t fingerprint_size);
    void (*progress)(void* session, uint32_t current, uint32_t maximum);
} qv_download_hooks;

int qv_download_over(uint32_t model, void* session, const qv_download_hooks* hooks, const unsigned char* fingerprint,
                     uint32_t fingerprint_size);

#ifdef __cplusplus
}
#endif

#endif
