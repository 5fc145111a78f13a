// Scheme handlers and the data store. Answers are built from the core's responses;
// a request for another host of the page scheme is answered 404. No exception leaves a
// handler: one that escapes fails that request alone.
#include "web_context.hpp"

#include <webkit2/webkit2.h>

#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>

#include "app.hpp"
#include "file_part_stream.hpp"

namespace shell {
namespace {

struct Schemes {
    ContextOptions options;
};

GInputStream* memory_stream(std::string body) {
    auto* bytes = new std::string(std::move(body));
    GBytes* data = g_bytes_new_with_free_func(bytes->data(), bytes->size(),
                                              [](gpointer text) { delete static_cast<std::string*>(text); }, bytes);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
    g_bytes_unref(data);
    return stream;
}

// Sends the answer; `stream` (taken) carries the body of a local file instead of `response.body`.
void finish(WebKitURISchemeRequest* request, core::Response response, GInputStream* stream = nullptr) {
    gint64 length = response.file ? static_cast<gint64>(response.file->length) : static_cast<gint64>(response.body.size());
    if (!stream) stream = memory_stream(std::move(response.body));
    WebKitURISchemeResponse* answer = webkit_uri_scheme_response_new(stream, length);
    webkit_uri_scheme_response_set_status(answer, static_cast<guint>(response.status), nullptr);
    webkit_uri_scheme_response_set_content_type(answer, response.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : response.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(answer, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, answer);
    g_object_unref(answer);
    g_object_unref(stream);
}

void fail_request(WebKitURISchemeRequest* request) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "The file could not be served.");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

std::string host_of(WebKitURISchemeRequest* request) {
    GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_NONE, nullptr);
    if (!uri) return {};
    std::string host = g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
    g_uri_unref(uri);
    return host;
}

void serve_page(WebKitURISchemeRequest* request, gpointer data) {
    try {
        auto* schemes = static_cast<Schemes*>(data);
        if (host_of(request) != "app") return finish(request, core::plain(404, {}));
        finish(request, schemes->options.page(webkit_uri_scheme_request_get_path(request)));
    } catch (...) {
        fail_request(request);
    }
}

// One asset request on its way: read on GIO's thread pool, answered on the main thread.
struct AssetJob {
    const core::AssetScope* scope;
    WebKitURISchemeRequest* request;  // held until the answer is sent
    std::string path;
    std::optional<std::string> range;
    std::optional<core::Response> response;  // none: the work failed
    GInputStream* body = nullptr;            // the file part, opened off the main thread
};

void forget_job(gpointer data) {
    auto* job = static_cast<AssetJob*>(data);
    if (job->body) g_object_unref(job->body);
    delete job;
}

// The file's metadata and its opening may wait on a slow or sleeping disk.
void answer_asset(GTask* task, gpointer, gpointer data, GCancellable*) {
    auto* job = static_cast<AssetJob*>(data);
    try {
        auto response = core::local_file(*job->scope, job->path, job->range);
        if (response.file) {
            auto opened = open_file_part(response.file->file->fd(), response.file->offset, response.file->length);
            if (!opened) response = core::plain(404, "Not found");  // gone since its size was read
            else job->body = *opened;
        }
        job->response = std::move(response);
    } catch (...) {
        job->response.reset();
    }
    g_task_return_boolean(task, TRUE);
}

void send_asset(GObject*, GAsyncResult* result, gpointer) {
    auto* job = static_cast<AssetJob*>(g_task_get_task_data(G_TASK(result)));
    WebKitURISchemeRequest* request = job->request;
    try {
        if (!job->response) fail_request(request);
        else finish(request, std::move(*job->response), std::exchange(job->body, nullptr));
    } catch (...) {
        fail_request(request);
    }
    g_object_unref(request);  // here, on the main thread, not wherever the task ends
}

// asset://localhost/<percent-encoded absolute path>
void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
    try {
        auto* schemes = static_cast<Schemes*>(data);
        SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
        const char* range = headers ? soup_message_headers_get_one(headers, "Range") : nullptr;
        auto* job = new AssetJob{schemes->options.scope, request, webkit_uri_scheme_request_get_path(request),
                                 range ? std::optional<std::string>(range) : std::nullopt, std::nullopt};
        g_object_ref(request);
        GTask* task = g_task_new(nullptr, nullptr, send_asset, nullptr);
        g_task_set_task_data(task, job, forget_job);
        g_task_run_in_thread(task, answer_asset);
        g_object_unref(task);
    } catch (...) {
        fail_request(request);
    }
}

}  // namespace

std::optional<std::filesystem::path> web_data_dir() {
    auto dir = app::resolve_data_dir();
    if (!dir) return std::nullopt;
    auto web = *dir;
    web += ".webview";
    return web;
}

WebKitWebContext* create_web_context(ContextOptions options) {
    WebKitWebsiteDataManager* data = nullptr;
    if (options.data_dir && app::create_private_dirs(*options.data_dir)) {
        auto cache = *options.data_dir / "cache";
        data = webkit_website_data_manager_new("base-data-directory", options.data_dir->c_str(),
                                               "base-cache-directory", cache.c_str(), nullptr);
    } else {
        data = webkit_website_data_manager_new_ephemeral();
    }
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    // The page collector (page_memory.hpp) is built beside the program.
    std::error_code unknown;
    auto program = std::filesystem::read_symlink("/proc/self/exe", unknown);
    if (!unknown) webkit_web_context_set_web_extensions_directory(context, (program.parent_path() / "web-process").c_str());

    auto* schemes = new Schemes{std::move(options)};  // lives as long as the context
    std::string page(core::page_scheme()), asset(core::asset_scheme());
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    for (const auto& scheme : {page, asset}) {
        webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    }
    webkit_web_context_register_uri_scheme(context, page.c_str(), serve_page, schemes, nullptr);
    webkit_web_context_register_uri_scheme(context, asset.c_str(), serve_asset, schemes, nullptr);
    return context;
}

}  // namespace shell
