// A dialog is shown from the main loop and answered through a promise, so a caller on
// a pool blocks only itself; the main loop keeps turning while the dialog is open.
#include "native_dialogs.hpp"

#include <gtk/gtk.h>

#include <future>

#include "main_loop.hpp"

namespace shell {
namespace {

// Shows GTK's native file dialogs for the commands and opens addresses and files in the desktop's
// default application. The open, save and folder requests all go through show, which creates the
// dialog on the main thread and turns the response into a Choice; save and folder then keep its
// first path. A caller on the main thread gets a nested loop, and one on another thread waits on a
// future that the response handler fulfils. The two open functions at the end share launch, which
// also hops to the main thread.
struct Choice {
    std::vector<std::filesystem::path> paths;  // empty: cancelled
};

void add_filters(GtkFileChooser* chooser, const dialogs::Request& request) {
    for (const auto& filter : request.filters) {
        GtkFileFilter* gtk_filter = gtk_file_filter_new();
        gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
        // Extensions come without their dot: "png" becomes the pattern "*.png".
        for (const auto& extension : filter.extensions) gtk_file_filter_add_pattern(gtk_filter, ("*." + extension).c_str());
        gtk_file_chooser_add_filter(chooser, gtk_filter);  // takes the filter
    }
}

Choice chosen(GtkFileChooser* chooser) {
    Choice choice;
    GSList* files = gtk_file_chooser_get_files(chooser);
    for (GSList* item = files; item; item = item->next) {
        // A file with no local path (a network location the portal offers) comes as its
        // address, so the command refuses it as no file on disk instead of dropping it.
        char* path = g_file_get_path(G_FILE(item->data));
        // Exactly one string is allocated on either branch, so the single g_free below covers
        // both.
        char* text = path ? path : g_file_get_uri(G_FILE(item->data));
        if (text) choice.paths.emplace_back(text);
        g_free(text);
    }
    // The list and the reference it holds on each file belong to this function.
    g_slist_free_full(files, g_object_unref);
    return choice;
}

// Asks `parent_` for the window each time a dialog is created, on the main thread, so it need not
// exist when the provider is made.
class NativeDialogs final : public dialogs::Provider {
public:
    explicit NativeDialogs(std::function<GtkWindow*()> parent) : parent_(std::move(parent)) {}

    std::vector<std::filesystem::path> open(const dialogs::Request& request) override {
        return show(GTK_FILE_CHOOSER_ACTION_OPEN, request).paths;
    }
    std::optional<std::filesystem::path> save(const dialogs::Request& request) override {
        return first(show(GTK_FILE_CHOOSER_ACTION_SAVE, request));
    }
    std::optional<std::filesystem::path> folder(const dialogs::Request& request) override {
        return first(show(GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, request));
    }

private:
    // A cancelled dialog has no paths and becomes nullopt.
    static std::optional<std::filesystem::path> first(const Choice& choice) {
        if (choice.paths.empty()) return std::nullopt;
        return choice.paths.front();
    }

    Choice show(GtkFileChooserAction action, const dialogs::Request& request) {
        // Shared because std::function needs copyable work and a promise can only be moved.
        auto answer = std::make_shared<std::promise<Choice>>();
        auto done = answer->get_future();
        // Waiting on the future here would hang: the response arrives through the very loop this
        // thread runs.
        if (main_loop::on_main_thread()) {
            // A synchronous caller: run the dialog in a nested loop.
            GtkFileChooserNative* dialog = create(action, request);
            gint response = gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog));
            Choice choice = response == GTK_RESPONSE_ACCEPT ? chosen(GTK_FILE_CHOOSER(dialog)) : Choice{};
            g_object_unref(dialog);
            return choice;
        }
        // `request` is captured by copy; `this` is a bare pointer, used while the caller still
        // waits in show.
        main_loop::post([this, action, request, answer] {
            GtkFileChooserNative* dialog = create(action, request);
            // Answered once; the dialog is released on a later turn, outside its own signal.
            g_object_set_data(G_OBJECT(dialog), "quorvel-answer", new std::shared_ptr<std::promise<Choice>>(answer));
            // A C callback cannot capture, so the handler finds the promise through the dialog's
            // object data.
            g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkNativeDialog* self, gint response, gpointer) {
                                 // Stealing removes the entry, so a second response finds null and
                                 // returns; setting a promise twice would throw.
                                 auto* promise = static_cast<std::shared_ptr<std::promise<Choice>>*>(
                                     g_object_steal_data(G_OBJECT(self), "quorvel-answer"));
                                 if (!promise) return;
                                 (*promise)->set_value(response == GTK_RESPONSE_ACCEPT ? chosen(GTK_FILE_CHOOSER(self)) : Choice{});
                                 delete promise;
                                 main_loop::later([self] { g_object_unref(self); });
                             }),
                             nullptr);
            gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
        });
        // Blocks the calling thread until the user answers or cancels.
        return done.get();
    }

    // Must run on the main thread, as both paths in show ensure. The caller receives the reference
    // and must drop it; null button labels leave GTK's defaults.
    GtkFileChooserNative* create(GtkFileChooserAction action, const dialogs::Request& request) {
        GtkFileChooserNative* dialog =
            gtk_file_chooser_native_new(request.title.c_str(), parent_(), action, nullptr, nullptr);
        auto* chooser = GTK_FILE_CHOOSER(dialog);
        add_filters(chooser, request);
        // Save and folder dialogs ignore `multiple`, since they return one path.
        if (action == GTK_FILE_CHOOSER_ACTION_OPEN) gtk_file_chooser_set_select_multiple(chooser, request.multiple);
        if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
            gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
            if (!request.suggested_name.empty()) gtk_file_chooser_set_current_name(chooser, request.suggested_name.c_str());
        }
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
        return dialog;
    }

    std::function<GtkWindow*()> parent_;
};

// Waits for the main loop to make the launch, so no lock may be held here. Success means the
// launch was accepted, not that the application has finished opening the address.
support::Result<> launch(const std::string& uri) {
    return main_loop::call([uri]() -> support::Result<> {
        GError* error = nullptr;
        if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return {};
        // The message is copied out before the error that owns it is cleared.
        std::string text = error ? error->message : "unknown error";
        g_clear_error(&error);
        return support::fail("Quorvel could not open it with the default application: " + text);
    });
}

}  // namespace

std::shared_ptr<dialogs::Provider> native_dialogs(std::function<GtkWindow*()> parent) {
    return std::make_shared<NativeDialogs>(std::move(parent));
}

support::Result<> open_url(const std::string& url) {
    if (!url.starts_with("https://")) return support::fail("Quorvel opens only secure web addresses.");
    return launch(url);
}

support::Result<> open_path(const std::filesystem::path& path) {
    GFile* file = g_file_new_for_path(path.c_str());
    char* uri = g_file_get_uri(file);
    std::string text = uri ? uri : "";
    g_free(uri);
    g_object_unref(file);
    return launch(text);
}

}  // namespace shell
