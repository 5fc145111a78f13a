// Room for a text of many megabytes (a whole-library answer) reserved up front.
// Fresh memory is mapped one page per fault; asking for huge pages cuts the faults 512-fold.
#pragma once

#include <cstddef>
#include <string>

namespace support {

// Reserves `bytes` in `text` and, where the system offers transparent huge pages, asks for
// them over the reservation. Only a hint: the text works the same without it.
void reserve_large(std::string& text, std::size_t bytes);

}  // namespace support
