/*
 * Queues tasks under a mutex and runs them in posting order on whichever thread iterates the GLib
 * context.
 */
#include "platform/bluez/inbox.hpp"

namespace lunwick::platform::bluez {

Inbox::~Inbox() { detach(); }

void Inbox::detach() {
    // Declared before the lock, so destroyed after unlocking: a captured object's destructor can
    // call post without deadlocking.
    std::deque<std::function<void()>> dropped;
    std::lock_guard lock(mutex_);
    closed_ = true;
    dropped.swap(tasks_);
    if (source_) {
        g_source_destroy(source_);
        g_source_unref(source_);
        source_ = nullptr;
    }
}

bool Inbox::post(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    tasks_.push_back(std::move(task));
    if (!source_) {
        // One source for the whole queue: it drains everything queued when it runs.
        source_ = g_idle_source_new();
        // Idle sources default to a lower priority and would wait behind busy default-priority
        // ones.
        g_source_set_priority(source_, G_PRIORITY_DEFAULT);
        g_source_set_callback(source_, &Inbox::drain, this, nullptr);
        g_source_attach(source_, context_);
    }
    return true;
}

// Refuses new tasks but leaves queued ones to run, whereas detach discards them.
void Inbox::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
}

gboolean Inbox::drain(gpointer data) {
    auto* self = static_cast<Inbox*>(data);
    std::deque<std::function<void()>> tasks;
    {
        std::lock_guard lock(self->mutex_);
        tasks.swap(self->tasks_);
        g_source_unref(self->source_);
        self->source_ = nullptr;
    }
    // Runs unlocked with source_ already null, so a task that posts attaches a fresh source.
    for (auto& task : tasks) task();
    return G_SOURCE_REMOVE;
}

}  // namespace lunwick::platform::bluez
