// Scheme handlers and the data store. Answers are built from the core's responses;
// a request for another host of the page scheme is answered 404.
#include "web_context.hpp"

#include <webkit2/webkit2.h>

#include <memory>

#include "app.hpp"

namespace shell {
namespace {

struct Schemes {
    ContextOptions options;
};

void finish(WebKitURISchemeRequest* request, core::Response response) {
    auto* bytes = new std::string(std::move(response.body));
    GBytes* data = g_bytes_new_with_free_func(bytes->data(), bytes->size(),
                                              [](gpointer text) { delete static_cast<std::string*>(text); }, bytes);
    gsize length = g_bytes_get_size(data);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
    WebKitURISchemeResponse* answer = webkit_uri_scheme_response_new(stream, static_cast<gint64>(length));
    webkit_uri_scheme_response_set_status(answer, static_cast<guint>(response.status), nullptr);
    webkit_uri_scheme_response_set_content_type(answer, response.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : response.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(answer, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, answer);
    g_object_unref(answer);
    g_object_unref(stream);
    g_bytes_unref(data);
}

std::string host_of(WebKitURISchemeRequest* request) {
    GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_NONE, nullptr);
    if (!uri) return {};
    std::string host = g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
    g_uri_unref(uri);
    return host;
}

void serve_page(WebKitURISchemeRequest* request, gpointer data) {
    auto* schemes = static_cast<Schemes*>(data);
    if (host_of(request) != "app") return finish(request, core::Response{404, "text/plain", {}, {}});
    finish(request, schemes->options.page(webkit_uri_scheme_request_get_path(request)));
}

// asset://localhost/<percent-encoded absolute path>
void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
    auto* schemes = static_cast<Schemes*>(data);
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* range = headers ? soup_message_headers_get_one(headers, "Range") : nullptr;
    std::optional<std::string_view> wanted;
    if (range) wanted = range;
    finish(request, core::local_file(*schemes->options.scope, webkit_uri_scheme_request_get_path(request), wanted));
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
