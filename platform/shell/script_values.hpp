// The values that cross the page's message channel: the arguments' text taken out of a
// message, and a reply piece made into a script value. Main thread only.
#pragma once

#include <optional>
#include <string>

#include "answer_pieces.hpp"

typedef struct _JSCContext JSCContext;
typedef struct _JSCValue JSCValue;
typedef struct _WebKitScriptMessageReply WebKitScriptMessageReply;

namespace shell {

// The message's `args` text, removed from it; nullopt when it has none.
std::optional<std::string> take_args_text(JSCValue* message);
// Gives `reply` the piece, its values made in `context` (see ReplyContext for which).
void return_piece(WebKitScriptMessageReply* reply, JSCContext* context, const Piece& piece);

}  // namespace shell
