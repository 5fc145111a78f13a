// Posting to the default main context, owned by the thread that runs the GTK loop.
// g_main_context_invoke runs the work directly when the caller already owns the context.
#include "main_loop.hpp"

#include <glib.h>

#include <memory>

namespace shell::main_loop {

bool on_main_thread() { return g_main_context_is_owner(g_main_context_default()); }

void post(std::function<void()> work) {
    auto* job = new std::function<void()>(std::move(work));
    g_main_context_invoke_full(
        g_main_context_default(), G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        job, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace shell::main_loop
