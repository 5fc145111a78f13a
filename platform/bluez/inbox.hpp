// Work handed to a GLib main context from any thread, run there one task at a time in the
// order it was posted. GLib's own idle sources give no order between threads; this does.
#pragma once

#include <deque>
#include <functional>
#include <mutex>

#include <glib.h>

namespace lunwick::platform::bluez {

class Inbox {
public:
    explicit Inbox(GMainContext* context) : context_(context) {}
    ~Inbox();
    Inbox(const Inbox&) = delete;
    Inbox& operator=(const Inbox&) = delete;

    // False once closed: the task is dropped.
    bool post(std::function<void()> task);
    // Later posts are dropped; what is queued still runs when the context next dispatches.
    void close();
    // Closes, and drops what is queued: before the context goes.
    void detach();

private:
    static gboolean drain(gpointer self);

    GMainContext* context_;
    std::mutex mutex_;
    std::deque<std::function<void()>> tasks_;
    GSource* source_ = nullptr;  // attached while tasks wait
    bool closed_ = false;
};

}  // namespace lunwick::platform::bluez
