// Command arguments as the page writes them, read as the page meant them. The page's
// JSON.stringify writes a lone UTF-16 surrogate (text cut inside an emoji) as an escape
// such as "\ud83d", which no UTF-8 reader accepts; it is read as U+FFFD, the character
// UTF-8 holds in its place, instead of failing the message. The shell reads every message
// this way and the probe its arguments, so a text reaches a command alike by either road.
#pragma once

#include <string>

#include "support/error.hpp"
#include "support/json.hpp"

namespace support {

// Rewrites each escape of a lone surrogate to "\ufffd", in place (the same length).
void replace_lone_surrogates(std::string& json);

// `replace_lone_surrogates`, then the core's reader (and its sentences), refusing a key
// given twice: the page's own JSON.stringify never writes one, and a handler must not
// quietly act on one of two values.
[[nodiscard]] Result<Json> parse_page_json(std::string json);

}  // namespace support
