// Room for a text of many megabytes (a whole-library answer) reserved up front.
// Fresh memory is mapped one page per fault, and on a virtual machine mapping a hundred
// megabytes costs anywhere from ten milliseconds to half a second: so the memory of a
// finished answer is kept for the next one. Huge pages are not asked for: where the system
// gives them only to those who ask, it compacts memory to find them as the pages are first
// written, and with the page cache full (as at the app's start, just after the library's
// file was read) that doubled the first load of a large library.
#pragma once

#include <cstddef>
#include <string>

namespace support {

// Reserves `bytes` in the empty `text`, in the memory given back last when it is large
// enough (and not wastefully larger); otherwise fresh. Either way only room: the text
// works the same.
void reserve_large(std::string& text, std::size_t bytes);

// Keeps the memory of a text that is no longer needed for the next reserve_large; one
// is kept at a time, and texts too small to be worth it are simply freed.
void give_back_large(std::string&& text);

// Frees the kept memory, once no large answer is expected soon.
void release_large();
// The room of the kept memory, in bytes (0 when none is kept).
[[nodiscard]] std::size_t kept_large();

}  // namespace support
