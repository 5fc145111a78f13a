// Posting to the default main context, owned by the thread that runs the GTK loop.
// g_main_context_invoke runs the work directly when the caller already owns the context.
#include "main_loop.hpp"

#include <glib.h>

#include <memory>

namespace shell::main_loop {

bool on_main_thread() { return g_main_context_is_owner(g_main_context_default()); }

namespace {

gboolean run_once(gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
}

void forget(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void post(std::function<void()> work) {
    g_main_context_invoke_full(g_main_context_default(), G_PRIORITY_DEFAULT, run_once,
                               new std::function<void()>(std::move(work)), forget);
}

void later(std::function<void()> work) {
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, run_once, new std::function<void()>(std::move(work)), forget);
    g_source_attach(source, g_main_context_default());
    g_source_unref(source);
}

}  // namespace shell::main_loop
