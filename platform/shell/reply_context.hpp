// Where the values of a reply to the page's script message are made.
//
// The engine keeps one script context in this process for the page's messages and the
// replies to them. It drops that context once it has gone unused for some seconds (about
// ten) and makes a new one on the next message, and it reads a reply's value as if the
// value belonged to the context it holds when the reply is given. A value made in the
// context it dropped is then read by another engine instance: the strings it leaves in
// the wrong string table are freed later while still listed there, and the process dies
// some time after, when that table is next reorganised. A reply that waits that long is
// an everyday case: the first piece of a large library's load, a long import.
//
// So a reply is made in the context of the latest message while that message is recent
// enough for the context to still be the engine's; a later reply first asks the page for
// a value (a round trip through the engine), whose context is the engine's current one.
// Main thread only.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

typedef struct _JSCContext JSCContext;
typedef struct _JSCValue JSCValue;
typedef struct _WebKitWebView WebKitWebView;

namespace shell {

class ReplyContext : public std::enable_shared_from_this<ReplyContext> {
public:
    // How long after a message its context is taken as still the engine's: well inside
    // the engine's idle time, so a turn of the loop between the check and the reply
    // cannot cross it.
    static constexpr std::chrono::seconds fresh_for{4};

    // `build` gets the context to make a reply's values in, or nullptr when none could
    // be had (the page is gone or was replaced); it runs at once or on a later turn.
    using Build = std::function<void(JSCContext*)>;

    ReplyContext() = default;
    ~ReplyContext();
    ReplyContext(const ReplyContext&) = delete;
    ReplyContext& operator=(const ReplyContext&) = delete;

    // A message from the page, just received: its context is the engine's now.
    void seen(JSCValue* message);
    void with_context(WebKitWebView* view, Build build);

private:
    void adopt(JSCContext* context);

    JSCContext* latest_ = nullptr;
    std::chrono::steady_clock::time_point latest_at_{};
};

}  // namespace shell
