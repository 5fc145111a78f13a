// How the C library's allocator gives memory back, set once at the start of a program.
#pragma once

namespace support {

// Keeps the memory a request frees for the next request instead of handing it back to the
// kernel at once. By default the allocator returns the free top of a thread's heap as soon
// as it passes a threshold that adapts to the largest block seen; a request on a worker
// thread (a sync commit, an upload batch) frees a few hundred kilobytes of text, values
// and SQLite buffers on its way out, so each request faulted every page in again, and
// each return made the kernel flush the page tables of every CPU running one of the
// program's threads. With fixed thresholds a heap keeps up to 16 MB of free top, and
// only blocks of 4 MB and more are mapped on their own.
// Call it in main, before any thread starts.
void keep_freed_memory();

}  // namespace support
