// The main window: a GTK window holding the web view that shows the front end, the
// bridge's message channel, and the window's close request, which the page decides.
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "bridge.hpp"
#include "core_adapter.hpp"
#include "page_memory.hpp"
#include "reply_context.hpp"
#include "support/json.hpp"

typedef struct _GtkApplication GtkApplication;
typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _JSCValue JSCValue;
typedef struct _WebKitScriptMessageReply WebKitScriptMessageReply;

namespace app { class App; }

namespace shell {

struct WindowOptions {
    manifest::Window config;
    Identity identity;
    bool automation = false;  // the view is driven by WebDriver (test builds)
};

class MainWindow {
public:
    // Creates the window and starts loading the page; `destroyed` runs once the
    // window is gone for good.
    MainWindow(GtkApplication* application, WebKitWebContext* context, app::App& app,
               const core::Admission& admission, WindowOptions options, std::function<void()> destroyed);
    ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // The platform's close request: the page's handlers decide; with none, it closes.
    void request_close();
    // Closes the window without asking, on a later turn of the loop.
    void destroy();
    void emit(std::string_view event, const support::Json& payload);

    [[nodiscard]] GtkWindow* gtk_window() const { return window_; }
    [[nodiscard]] WebKitWebView* view() const { return view_; }
    [[nodiscard]] const std::string& label() const { return options_.config.label; }

private:
    void receive(JSCValue* message, WebKitScriptMessageReply* reply);
    [[nodiscard]] std::string origin() const;

    WindowOptions options_;
    std::unique_ptr<Bridge> bridge_;
    // Shared with answers still on their way to the page, which may outlive the window.
    std::shared_ptr<PageMemory> page_memory_ = std::make_shared<PageMemory>();
    std::shared_ptr<ReplyContext> replies_ = std::make_shared<ReplyContext>();
    std::function<void()> destroyed_;
    GtkWindow* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    bool closing_ = false;

    friend struct WindowSignals;
};

}  // namespace shell
