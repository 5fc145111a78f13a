// The page collector, loaded by WebKit into the web process (never into the app): on the
// shell's word that a page which replaced another has its library, one full collection
// frees what the old page left, at once rather than at the engine's own moment. The
// public JSGarbageCollect only hints at that moment, and in measurements it changed
// nothing; the synchronous collection is the engine's own exported call, which its
// installed headers do not declare. With QUORVEL_PAGE_COLLECTOR_LOG set, it writes how long
// each collection held the page to the standard error.
#include <JavaScriptCore/JavaScript.h>
#include <webkit2/webkit-web-extension.h>

#include "page_memory.hpp"

extern "C" void JSSynchronousGarbageCollectForDebugging(JSContextRef context);

namespace {

// Late enough for the page to have read the last piece and drawn what it shows.
constexpr guint collect_delay_ms = 500;

gboolean collect(gpointer data) {
    // The frame's global context is what the engine's C calls take; WebKit marks both its
    // getters deprecated for the script-world form, which offers no such context.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    WebKitFrame* frame = webkit_web_page_get_main_frame(static_cast<WebKitWebPage*>(data));
    JSGlobalContextRef context = frame ? webkit_frame_get_javascript_global_context(frame) : nullptr;
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (!context) return G_SOURCE_REMOVE;
    const gint64 start = g_get_monotonic_time();
    JSSynchronousGarbageCollectForDebugging(context);
    if (g_getenv("QUORVEL_PAGE_COLLECTOR_LOG")) {
        g_printerr("page collector: collected after a replaced page in %" G_GINT64_FORMAT " ms\n",
                   (g_get_monotonic_time() - start) / 1000);
    }
    return G_SOURCE_REMOVE;
}

gboolean received(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
    if (g_strcmp0(webkit_user_message_get_name(message), shell::collect_replaced_page_message) != 0) return FALSE;
    g_timeout_add_full(G_PRIORITY_DEFAULT_IDLE, collect_delay_ms, collect, g_object_ref(page), g_object_unref);
    return TRUE;
}

void page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
    g_signal_connect(page, "user-message-received", G_CALLBACK(received), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
    g_signal_connect(extension, "page-created", G_CALLBACK(page_created), nullptr);
}
