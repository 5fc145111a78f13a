// The window, its web view and the message channel. Answers may come from a pool
// thread; they are handed to the main loop before they touch the page.
#include "window.hpp"

#include <webkit2/webkit2.h>

#include <string>

#include "main_loop.hpp"
#include "script_values.hpp"

namespace shell {

// The GObject signal handlers, with access to the window's insides.
struct WindowSignals {
    // TRUE tells WebKit that the reply will be given, possibly later; receive() takes its own
    // reference to it for that.
    static gboolean message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer self) {
        static_cast<MainWindow*>(self)->receive(value, reply);
        return TRUE;
    }
    // Returning TRUE also stops GTK's default handling, which would destroy the window at once.
    static gboolean delete_event(GtkWidget*, GdkEvent*, gpointer self) {
        static_cast<MainWindow*>(self)->request_close();
        return TRUE;  // the page decides
    }
    // request_close(), emit() and origin() test these pointers, so both are cleared before the
    // owner's callback runs and might call back in.
    static void destroyed(GtkWidget*, gpointer self) {
        auto* window = static_cast<MainWindow*>(self);
        window->window_ = nullptr;
        window->view_ = nullptr;
        if (window->destroyed_) window->destroyed_();
    }
    static void load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
        // Until the commit the old page is still in place and its subscriptions still count;
        // earlier and later load events are ignored.
        if (event != WEBKIT_LOAD_COMMITTED) return;
        auto* window = static_cast<MainWindow*>(self);
        window->bridge_->forget_page();
        window->page_memory_->committed();
    }
    // A page whose process died holds no subscriptions: a close request then closes at
    // once. After a crash the page is loaded again.
    static void crashed(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self) {
        static_cast<MainWindow*>(self)->bridge_->forget_page();
        if (reason != WEBKIT_WEB_PROCESS_TERMINATED_BY_API) webkit_web_view_reload(view);
    }
    // The app has one window: a page's request for a new one is refused.
    // The main frame stays on the app's own pages: a dropped file or a stray link would
    // otherwise replace the page, and with it whatever the diver had not saved yet.
    static gboolean decide(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
        // FALSE leaves a decision to WebKit's default. A navigation to an own page and a response
        // decision take that way; a navigation elsewhere and a new window fall through to the
        // refusal below.
        if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
            auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
            WebKitURIRequest* request =
                webkit_navigation_action_get_request(webkit_navigation_policy_decision_get_navigation_action(navigation));
            if (core::own_page(webkit_uri_request_get_uri(request))) return FALSE;
        } else if (type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
            return FALSE;
        }
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
};

namespace {

// Sync and the page's timers keep their pace while the window is hidden or minimised.
void keep_timers_running_when_hidden(WebKitSettings* settings) {
    // The switch is looked up by its identifier in the engine's feature list; an engine that does
    // not list it leaves the settings unchanged.
    WebKitFeatureList* features = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
        WebKitFeature* feature = webkit_feature_list_get(features, i);
        if (g_strcmp0(webkit_feature_get_identifier(feature), "HiddenPageDOMTimerThrottling") == 0)
            webkit_settings_set_feature_enabled(settings, feature, FALSE);
    }
    webkit_feature_list_unref(features);
}

}  // namespace

MainWindow::MainWindow(GtkApplication* application, WebKitWebContext* context, app::App& app,
                       const core::Admission& admission, WindowOptions options, std::function<void()> destroyed)
    : options_(std::move(options)), destroyed_(std::move(destroyed)) {
    bridge_ = std::make_unique<Bridge>(app, admission, options_.identity, [this] { destroy(); });

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // Injected at document start, so the bridge's script has run before the page's own scripts,
    // and into the top frame alone, so embedded frames do not get it.
    WebKitUserScript* script = webkit_user_script_new(bridge_->script().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "quorvel", nullptr);
    // The detail after "::" must equal the handler name registered above, or messages would never
    // reach receive().
    g_signal_connect(content, "script-message-with-reply-received::quorvel", G_CALLBACK(WindowSignals::message), this);

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_user_agent(settings, options_.config.user_agent.c_str());
    webkit_settings_set_enable_developer_extras(settings, options_.config.devtools);
    if (!options_.config.background_throttling) keep_timers_running_when_hidden(settings);
#ifdef QUORVEL_TEST_HOOKS
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
#endif

    // The context, the content manager and the automation flag can be set only while the view is
    // constructed, hence g_object_new with properties.
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                         "settings", settings, "is-controlled-by-automation",
                                         options_.automation ? TRUE : FALSE, nullptr));
    g_object_unref(content);
    g_object_unref(settings);
    g_signal_connect(view_, "load-changed", G_CALLBACK(WindowSignals::load_changed), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(WindowSignals::crashed), this);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(WindowSignals::decide), this);

    const auto& config = options_.config;
    window_ = GTK_WINDOW(gtk_application_window_new(application));
    gtk_window_set_title(window_, config.title.c_str());
    gtk_window_set_default_size(window_, config.width, config.height);
    GdkGeometry limits{};
    limits.min_width = config.min_width;
    limits.min_height = config.min_height;
    gtk_window_set_geometry_hints(window_, nullptr, &limits, GDK_HINT_MIN_SIZE);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    g_signal_connect(window_, "delete-event", G_CALLBACK(WindowSignals::delete_event), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(WindowSignals::destroyed), this);

    std::string url = std::string(core::page_origin()) + "/" + config.url;
    // Loading starts after the handlers are connected, so the first page's commit and policy
    // decisions pass through them too.
    webkit_web_view_load_uri(view_, url.c_str());
    gtk_widget_show_all(GTK_WIDGET(window_));
    gtk_window_present(window_);
}

MainWindow::~MainWindow() {
    if (window_) {
        // gtk_widget_destroy runs the destroyed handler before it returns; with the callback
        // cleared, the owner is not called back while this object is being torn down.
        destroyed_ = nullptr;
        gtk_widget_destroy(GTK_WIDGET(window_));
    }
}

void MainWindow::request_close() {
    if (!window_) return;
    // A listening page gets the event and must ask for the destroy itself; with no listener
    // nothing would answer, so the window closes directly.
    if (bridge_->has_listeners(close_requested_event)) emit(close_requested_event, nullptr);
    else destroy();
}

void MainWindow::destroy() {
    // A second request, say from the page and the title bar together, must not queue a second
    // destroy.
    if (closing_) return;
    closing_ = true;
    GtkWidget* widget = GTK_WIDGET(window_);
    // The closure holds the widget by this reference and does not capture the MainWindow, which
    // may be gone when it runs.
    g_object_ref(widget);
    // Never inside the caller: the bridge answers the page's destroy request first, and
    // the window's own object must outlive the handler that asked.
    main_loop::later([widget] {
        gtk_widget_destroy(widget);
        g_object_unref(widget);
    });
}

void MainWindow::emit(std::string_view event, const support::Json& payload) {
    // The close event skips the listener test because request_close() has already made it.
    if (!view_ || (event != close_requested_event && !bridge_->has_listeners(event))) return;
    std::string script = Bridge::event_script(event, payload);
    webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

// Gives scheme and host only, leaving out path and port; empty when there is no view, no address
// yet, or one that does not parse.
std::string MainWindow::origin() const {
    const char* uri = view_ ? webkit_web_view_get_uri(view_) : nullptr;
    GUri* parsed = uri ? g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr) : nullptr;
    if (!parsed) return {};
    std::string origin = std::string(g_uri_get_scheme(parsed)) + "://" + (g_uri_get_host(parsed) ? g_uri_get_host(parsed) : "");
    g_uri_unref(parsed);
    return origin;
}

void MainWindow::receive(JSCValue* message, WebKitScriptMessageReply* reply) {
    replies_->seen(message);
    // Taken out before the message is printed as JSON, so the arguments' text travels separately
    // and is not encoded a second time.
    auto args = take_args_text(message);
    char* json = jsc_value_to_json(message, 0);
    std::string text = json ? json : "";
    g_free(json);
    // These two references keep the view and the reply alive while the answer is pending, even if
    // the window is destroyed meanwhile. The innermost closure below releases both, so respond
    // must be called exactly once for each message.
    WebKitWebView* view = view_ ? WEBKIT_WEB_VIEW(g_object_ref(view_)) : nullptr;
    webkit_script_message_reply_ref(reply);
    // Captures copies of the members it needs rather than this, since an answer may come after the
    // window has gone.
    auto respond = [reply, view, memory = page_memory_, replies = replies_](Piece piece) {
        main_loop::post([reply, view, memory, replies, piece = std::move(piece)] {
            replies->with_context(view, [reply, view, memory, piece](JSCContext* context) {
                if (context) return_piece(reply, context, piece);
                else webkit_script_message_reply_return_error_message(reply, "The page was replaced before its answer came.");
                // answer_taken() is asked only after the last piece of an answer has been returned
                // to a view. When it says so, the web process is told to collect what the replaced
                // page left.
                if (view && piece.last && memory->answer_taken()) {
                    webkit_web_view_send_message_to_page(
                        view, webkit_user_message_new(collect_replaced_page_message, nullptr), nullptr, nullptr, nullptr);
                }
                webkit_script_message_reply_unref(reply);
                if (view) g_object_unref(view);
            });
        });
    };
    // The origin is read now, on the main thread, so the bridge gets the address the view has as
    // the message arrives, not when the answer is ready.
    bridge_->receive(origin(), std::move(text), std::move(args), respond);
}

}  // namespace shell
