// The media origin on cpp-httplib: the answer is decided by the core (scope, secret,
// ranges); this file only carries it, streaming the file part from the descriptor the core
// opened, a piece at a time, so that no file is ever read whole.
#include "media_origin.hpp"

#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <strings.h>
#include <thread>

namespace shell {

struct MediaOrigin::Server {
    httplib::Server http;
    std::thread thread;
};

namespace {

constexpr std::size_t piece_bytes = 256 * 1024;

void answer(const core::AssetScope& scope, const std::string& secret, const httplib::Request& request,
            httplib::Response& response) {
    // The raw target, not httplib's decoded path: the core decodes it once, as the asset scheme does.
    std::string_view target = request.target;
    target = target.substr(0, target.find('?'));
    std::optional<std::string> range;
    if (request.has_header("Range")) range = request.get_header_value("Range");
    core::Response decided = core::media_file(scope, secret, target, range);
    // The core's answer already is the part asked for; httplib must not cut a range out of it again.
    const_cast<httplib::Request&>(request).ranges.clear();
    response.status = decided.status;
    for (const auto& [name, value] : decided.headers)
        if (strcasecmp(name.c_str(), "Content-Length") != 0) response.set_header(name, value);
    if (!decided.file) {
        response.set_content(decided.body, decided.content_type);
        return;
    }
    auto part = std::move(*decided.file);
    response.set_content_provider(
        part.length, decided.content_type,
        [part](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            std::array<char, piece_bytes> buffer;
            ssize_t got = ::pread(part.file->fd(), buffer.data(), std::min(length, buffer.size()),
                                  static_cast<off_t>(part.offset + offset));
            // A file cut short since its size was read ends the answer early.
            return got > 0 && sink.write(buffer.data(), static_cast<std::size_t>(got));
        });
}

}  // namespace

MediaOrigin::MediaOrigin(const core::AssetScope& scope) : server_(std::make_unique<Server>()) {
    std::string secret = core::random_secret();
    auto& http = server_->http;
    http.set_keep_alive_max_count(100);
    // Only reads are served; anything else gets the same 404 as a wrong address.
    http.Get(".*", [&scope, secret](const httplib::Request& request, httplib::Response& response) {
        try {
            answer(scope, secret, request, response);
        } catch (...) {
            response = httplib::Response{};
            response.status = 500;
        }
    });
    int port = http.bind_to_any_port("127.0.0.1");
    if (port <= 0) return;
    origin_ = "http://127.0.0.1:" + std::to_string(port);
    base_ = origin_ + "/" + secret;
    server_->thread = std::thread([&http] { http.listen_after_bind(); });
}

MediaOrigin::~MediaOrigin() {
    if (!server_->thread.joinable()) return;
    server_->http.stop();
    server_->thread.join();
}

}  // namespace shell
