// A page whose call is answered after the engine has dropped its script context for
// being idle, then a burst of quick calls, several times over: replies made where
// ReplyContext says keep the process alive. Made in the context of the message they
// answer, such a late reply leaves freed strings in the engine's string tables and the
// process dies within a few rounds, most often in the first. Needs a display; exits 0
// after ROUNDS late replies (default 3), 1 when the page saw a wrong answer.
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "reply_context.hpp"
#include "script_values.hpp"

namespace {

// Longer than the engine's idle time, so its context is dropped while the call waits.
constexpr guint late_ms = 12500;

struct Check {
    std::shared_ptr<shell::ReplyContext> replies = std::make_shared<shell::ReplyContext>();
    WebKitWebView* view = nullptr;
    int rounds = 3;
    int late = 0;
};

struct Waiting {
    Check* check;
    WebKitScriptMessageReply* reply;
    shell::Piece piece;
    bool late;
};

void answer(Waiting* waiting) {
    Check* check = waiting->check;
    check->replies->with_context(check->view, [waiting](JSCContext* context) {
        std::unique_ptr<Waiting> done(waiting);
        if (context) shell::return_piece(done->reply, context, done->piece);
        else webkit_script_message_reply_return_error_message(done->reply, "no context");
        webkit_script_message_reply_unref(done->reply);
        if (done->late && ++done->check->late >= done->check->rounds) {
            std::printf("%d late replies answered\n", done->check->late);
            std::fflush(stdout);
            std::_Exit(0);  // the engine's teardown is not what is checked
        }
    });
}

// Handled as the window handles the bridge's messages: the arguments' text taken out,
// the rest printed as JSON; the answer echoes the arguments at the end of its text.
gboolean message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
    auto* check = static_cast<Check*>(data);
    check->replies->seen(value);
    std::string args = shell::take_args_text(value).value_or("");
    char* json = jsc_value_to_json(value, 0);
    bool late = json && std::string_view(json).find("\"late\"") != std::string_view::npos;
    g_free(json);
    // Large texts now and then, so the engine collects garbage during the burst.
    static unsigned calls = 0;
    std::size_t size = late ? 8u << 20 : ++calls % 50 == 0 ? 1u << 20 : 64;
    auto held = std::make_shared<const std::string>(std::string(size, 'x') + args);
    shell::Piece piece{.text = *held, .held = held, .token = "t" + std::to_string(calls % 7), .change = calls % 2 == 0};
    auto* waiting = new Waiting{check, reply, std::move(piece), late};
    webkit_script_message_reply_ref(reply);
    g_timeout_add(
        late ? late_ms : calls % 30,
        [](gpointer w) {
            answer(static_cast<Waiting*>(w));
            return G_SOURCE_REMOVE;
        },
        waiting);
    return TRUE;
}

// Each round: one late call, then 2.5 s of quick calls from eight loops, each message
// with a key of its own, so the string tables grow and are reorganised often.
constexpr const char* page = R"(<html><body><script>
const send = (m) => window.webkit.messageHandlers.check.postMessage(m);
let n = 0;
const call = async (command, args) => {
  const text = JSON.stringify(args);
  const r = await send({ command, id: n, args: text, ["key" + n]: n });
  if (!r || r.ok !== true || typeof r.text !== "string" || !r.text.endsWith(text)) throw new Error("wrong answer");
};
async function quick() {
  for (const until = Date.now() + 2500; Date.now() < until;) await call("quick", { id: "q" + n++, note: "n".repeat(n % 200) });
}
(async () => {
  try {
    for (;;) {
      await call("late", { id: "l" + n++ });
      await Promise.all(Array.from({ length: 8 }, quick));
    }
  } catch (e) { document.title = "failed: " + e.message; }
})();
</script></body></html>)";

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    Check check;
    if (argc > 1) check.rounds = std::atoi(argv[1]);
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "check", nullptr);
    g_signal_connect(content, "script-message-with-reply-received::check", G_CALLBACK(message), &check);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    check.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
    g_object_unref(content);
    g_signal_connect(check.view, "notify::title", G_CALLBACK(+[](WebKitWebView* view, GParamSpec*, gpointer) {
                         const char* title = webkit_web_view_get_title(view);
                         if (title && g_str_has_prefix(title, "failed")) {
                             std::fprintf(stderr, "the page: %s\n", title);
                             std::_Exit(1);
                         }
                     }),
                     nullptr);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(check.view));
    webkit_web_view_load_html(check.view, page, "https://check.invalid/");
    gtk_widget_show_all(window);
    gtk_main();
}
