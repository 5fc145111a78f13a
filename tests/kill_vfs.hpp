// A file layer for SQLite over the system's own that ends the process with SIGKILL at its N-th
// write once armed: a crash at a chosen point of a commit, the same every run. Install it in
// a forked child only; it becomes the default for every connection opened after it.
#pragma once

#include <signal.h>
#include <sqlite3.h>

#include <cstring>

namespace fixtures::kill_vfs {

inline sqlite3_vfs* real = nullptr;
inline bool armed = false;
inline long kill_at = 0;  // 0: count only
inline long writes = 0;

struct File {
    sqlite3_file base;
    sqlite3_file* inner;
};

inline sqlite3_file* inner(sqlite3_file* file) { return reinterpret_cast<File*>(file)->inner; }

inline int close(sqlite3_file* file) {
    int code = inner(file)->pMethods ? inner(file)->pMethods->xClose(inner(file)) : SQLITE_OK;
    sqlite3_free(inner(file));
    return code;
}
inline int read(sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset) {
    return inner(f)->pMethods->xRead(inner(f), buffer, amount, offset);
}
inline int write(sqlite3_file* f, const void* buffer, int amount, sqlite3_int64 offset) {
    if (armed && ++writes == kill_at) ::raise(SIGKILL);
    return inner(f)->pMethods->xWrite(inner(f), buffer, amount, offset);
}
inline int truncate(sqlite3_file* f, sqlite3_int64 size) { return inner(f)->pMethods->xTruncate(inner(f), size); }
inline int sync(sqlite3_file* f, int flags) { return inner(f)->pMethods->xSync(inner(f), flags); }
inline int file_size(sqlite3_file* f, sqlite3_int64* size) { return inner(f)->pMethods->xFileSize(inner(f), size); }
inline int lock(sqlite3_file* f, int level) { return inner(f)->pMethods->xLock(inner(f), level); }
inline int unlock(sqlite3_file* f, int level) { return inner(f)->pMethods->xUnlock(inner(f), level); }
inline int reserved(sqlite3_file* f, int* out) { return inner(f)->pMethods->xCheckReservedLock(inner(f), out); }
inline int control(sqlite3_file* f, int op, void* arg) { return inner(f)->pMethods->xFileControl(inner(f), op, arg); }
inline int sector(sqlite3_file* f) { return inner(f)->pMethods->xSectorSize(inner(f)); }
inline int device(sqlite3_file* f) { return inner(f)->pMethods->xDeviceCharacteristics(inner(f)); }
inline int shm_map(sqlite3_file* f, int page, int size, int extend, void volatile** out) {
    return inner(f)->pMethods->xShmMap(inner(f), page, size, extend, out);
}
inline int shm_lock(sqlite3_file* f, int offset, int n, int flags) { return inner(f)->pMethods->xShmLock(inner(f), offset, n, flags); }
inline void shm_barrier(sqlite3_file* f) { inner(f)->pMethods->xShmBarrier(inner(f)); }
inline int shm_unmap(sqlite3_file* f, int remove) { return inner(f)->pMethods->xShmUnmap(inner(f), remove); }

// Version 2 methods: no memory-mapped reads, so every page goes through read and write.
inline const sqlite3_io_methods methods = {2,        close, read,    write,  truncate, sync,      file_size, lock,
                                           unlock,   reserved, control, sector, device, shm_map, shm_lock,  shm_barrier,
                                           shm_unmap, nullptr, nullptr};

inline int open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* out_flags) {
    auto* wrapped = reinterpret_cast<File*>(file);
    wrapped->base.pMethods = nullptr;
    wrapped->inner = static_cast<sqlite3_file*>(sqlite3_malloc(real->szOsFile));
    if (!wrapped->inner) return SQLITE_NOMEM;
    std::memset(wrapped->inner, 0, real->szOsFile);
    int code = real->xOpen(real, name, wrapped->inner, flags, out_flags);
    if (code != SQLITE_OK) {
        sqlite3_free(wrapped->inner);
        return code;
    }
    wrapped->base.pMethods = &methods;
    return SQLITE_OK;
}

inline sqlite3_vfs vfs;

// Makes the layer the default; later opens go through it.
inline void install() {
    real = sqlite3_vfs_find(nullptr);
    vfs = *real;
    vfs.zName = "kill-at-write";
    vfs.szOsFile = sizeof(File);
    vfs.xOpen = open;
    vfs.pNext = nullptr;
    sqlite3_vfs_register(&vfs, 1);
}

inline void arm(long at) {
    writes = 0;
    kill_at = at;
    armed = true;
}

}  // namespace fixtures::kill_vfs
