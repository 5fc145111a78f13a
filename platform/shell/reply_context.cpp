/*
 * Hands a builder the script context of the newest page message while it is under four seconds
 * old, and otherwise evaluates a constant in the page and adopts the context its value comes in.
 * Both paths share one held reference and time stamp, so a round trip also serves the replies of
 * the next four seconds.
 */
#include "reply_context.hpp"

#include <webkit2/webkit2.h>

#include <utility>

namespace shell {

namespace {

struct Asked {
    std::shared_ptr<ReplyContext> replies;
    ReplyContext::Build build;
};

}  // namespace

ReplyContext::~ReplyContext() {
    if (latest_) g_object_unref(latest_);
}

void ReplyContext::adopt(JSCContext* context) {
    if (context != latest_) {
        g_object_ref(context);
        if (latest_) g_object_unref(latest_);
        latest_ = context;
    }
    latest_at_ = std::chrono::steady_clock::now();
}

void ReplyContext::seen(JSCValue* message) { adopt(jsc_value_get_context(message)); }

void ReplyContext::with_context(WebKitWebView* view, Build build) {
    if (latest_ && std::chrono::steady_clock::now() - latest_at_ < fresh_for) {
        build(latest_);
        return;
    }
    if (!view) {
        build(nullptr);
        return;
    }
    // The page evaluates a constant; its value arrives made in the engine's context.
    auto* asked = new Asked{shared_from_this(), std::move(build)};
    webkit_web_view_evaluate_javascript(
        view, "null", -1, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            // Owns the request from here, so both ways out free it, with the reference that kept
            // the ReplyContext alive during the wait.
            std::unique_ptr<Asked> asked(static_cast<Asked*>(data));
            JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
            if (!value) {
                asked->build(nullptr);
                return;
            }
            asked->replies->adopt(jsc_value_get_context(value));
            // Released only now: the context is borrowed from the value, so adopt must take its
            // own reference first.
            g_object_unref(value);
            asked->build(asked->replies->latest_);
        },
        asked);
}

}  // namespace shell
