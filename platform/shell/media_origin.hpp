// The loopback origin that serves granted files to the page's media elements. WebKitGTK's
// media player loads only http(s) and blob addresses, never the app's own schemes, so a
// video from disk needs an origin of this kind; it answers only files of the asset scope,
// and only to addresses that carry the per-run secret.
#pragma once

#include <memory>
#include <string>

#include "core_adapter.hpp"

namespace shell {

class MediaOrigin {
public:
    // Binds a free port on 127.0.0.1 at once, so that the page's policy can name it, and
    // serves on a thread of its own from then on. `scope` must outlive the origin.
    explicit MediaOrigin(const core::AssetScope& scope);
    ~MediaOrigin();
    MediaOrigin(const MediaOrigin&) = delete;
    MediaOrigin& operator=(const MediaOrigin&) = delete;

    // "http://127.0.0.1:PORT", or empty when no port could be bound (videos then play from memory).
    [[nodiscard]] const std::string& origin() const { return origin_; }
    // The origin followed by "/" and the secret: a granted file's address is this, "/" and
    // its percent-encoded path. Empty when there is no origin.
    [[nodiscard]] const std::string& base() const { return base_; }

private:
    struct Server;
    std::unique_ptr<Server> server_;
    std::string origin_, base_;
};

}  // namespace shell
