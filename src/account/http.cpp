#include "account/http.hpp"

#include <curl/curl.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include "support/json.hpp"

namespace account {
namespace {

struct Sink {
    std::size_t limit = max_reply_bytes;
    std::string body;
    bool over_limit = false;
};

// Stops the transfer (by taking no bytes) as soon as the reply would pass the limit, so
// at most the limit is ever held.
std::size_t take(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    std::size_t bytes = size * count;
    if (sink->body.size() + bytes > sink->limit) {
        sink->over_limit = true;
        return 0;
    }
    sink->body.append(data, bytes);
    return bytes;
}

struct ListFree { void operator()(curl_slist* list) const { curl_slist_free_all(list); } };

const char* method_name(Method method) {
    switch (method) {
        case Method::get: return "GET";
        case Method::post: return "POST";
        case Method::put: return "PUT";
        case Method::patch: return "PATCH";
        case Method::del: return "DELETE";
    }
    return "GET";
}

// A header line with a control character would end early and start another header.
bool plain_line(std::string_view line) {
    for (unsigned char c : line)
        if (c < 0x20 || c == 0x7f) return false;
    return true;
}

std::string error_message(const support::Json& value) {
    if (!value.is_object()) return request_failed;
    for (const char* key : {"message", "error_description", "msg", "error"})
        if (auto found = value.find(key); found != value.end() && found->is_string())
            return first_characters(found->get<std::string>(), max_error_characters);
    return request_failed;
}

// Enough idle handles that each worker of a full batch finds one.
constexpr std::size_t kept_handles = 8;
// A kept connection idle longer than this is closed, not used. Servers close idle connections
// after a few seconds (5 is a common default), and one closed that way can still look alive
// here: the request on it would fail with no retry. Within a sync round the gap between two
// requests is far shorter, so its batches still find their connections.
constexpr long kept_idle_seconds = 2;

// libcurl sends a request again on a new connection when a kept one turns out to be closed
// before any byte of the reply. That would be a retry, which this transport never makes: a
// write could be applied twice, and a failure would go unseen. The second start of one call
// is refused instead, and the call fails as a connection that broke.
int first_start_only(void* starts, char*, char*, int, int) {
    return ++*static_cast<int*>(starts) == 1 ? CURL_PREREQFUNC_OK : CURL_PREREQFUNC_ABORT;
}

void lock_share(CURL*, curl_lock_data data, curl_lock_access, void* mutexes);
void unlock_share(CURL*, curl_lock_data data, void* mutexes);

}  // namespace

// The client's easy handles between calls. An idle handle keeps its open connection (libcurl
// keeps it across a reset), and a call has its handle to itself: libcurl lets a handle be used
// by one thread at a time, and does not let threads share a connection cache. What threads may
// share, behind the share's locks, are the TLS sessions, so a new handle resumes one.
class Client::Handles {
public:
    Handles() : share_(curl_share_init()) {
        if (!share_) return;
        curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, lock_share);
        curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, unlock_share);
        curl_share_setopt(share_, CURLSHOPT_USERDATA, &mutexes_);
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
    ~Handles() {
        for (CURL* handle : idle_) curl_easy_cleanup(handle);
        if (share_) curl_share_cleanup(share_);
    }
    Handles(const Handles&) = delete;
    Handles& operator=(const Handles&) = delete;

    // An idle handle, else a new one; null when none can be made.
    CURL* take() {
        CURL* handle = nullptr;
        {
            std::lock_guard lock(mutex_);
            if (!idle_.empty()) {
                handle = idle_.back();
                idle_.pop_back();
            }
        }
        if (!handle) handle = curl_easy_init();
        if (handle && share_) curl_easy_setopt(handle, CURLOPT_SHARE, share_);
        return handle;
    }
    // Its options are cleared at once: they point into the call that has ended.
    void give_back(CURL* handle) {
        curl_easy_reset(handle);
        {
            std::lock_guard lock(mutex_);
            if (idle_.size() < kept_handles) {
                idle_.push_back(handle);
                return;
            }
        }
        curl_easy_cleanup(handle);
    }

    using Mutexes = std::array<std::mutex, CURL_LOCK_DATA_LAST>;

private:
    std::mutex mutex_;
    std::vector<CURL*> idle_;
    Mutexes mutexes_;  // one per kind of data the share locks
    CURLSH* share_;
};

namespace {

std::mutex& share_mutex(void* mutexes, curl_lock_data data) {
    auto& all = *static_cast<Client::Handles::Mutexes*>(mutexes);
    return all[static_cast<std::size_t>(data) % all.size()];
}
void lock_share(CURL*, curl_lock_data data, curl_lock_access, void* mutexes) { share_mutex(mutexes, data).lock(); }
void unlock_share(CURL*, curl_lock_data data, void* mutexes) { share_mutex(mutexes, data).unlock(); }

// A call's handle, given back to the client's idle ones when the call ends.
class Lease {
public:
    explicit Lease(std::shared_ptr<Client::Handles> handles) : handles_(std::move(handles)), handle_(handles_->take()) {}
    ~Lease() {
        if (handle_) handles_->give_back(handle_);
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    [[nodiscard]] CURL* get() const { return handle_; }

private:
    std::shared_ptr<Client::Handles> handles_;
    CURL* handle_;
};

// The settings every call shares: https only, verified peer and host, no redirect, the
// connection limit, the trusted CA, and no second start.
void secure(CURL* h, const std::string& url, const ClientOptions& options, int* starts) {
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, options.connect_timeout_ms);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options.ca_file.empty()) {
        // Only this CA: the system's directory of roots would otherwise be trusted too.
        curl_easy_setopt(h, CURLOPT_CAINFO, options.ca_file.c_str());
        curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
    }
    curl_easy_setopt(h, CURLOPT_MAXAGE_CONN, kept_idle_seconds);
    curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, first_start_only);
    curl_easy_setopt(h, CURLOPT_PREREQDATA, starts);
}

void set_method(CURL* h, Method method, const std::string* body) {
    if (method == Method::get && !body) {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        return;
    }
    if (method != Method::post) curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method_name(method));
    if (body || method != Method::del) {
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, body ? body->data() : "");
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body ? body->size() : 0));
    }
}

struct MediaSink {
    CURL* handle = nullptr;
    const MediaRequest* request = nullptr;
    MediaReply* reply = nullptr;
    bool started = false;
    bool stopped = false;  // we ended the reading, not the network
};

std::size_t take_media(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<MediaSink*>(user);
    std::size_t bytes = size * count;
    if (!sink->started) {
        sink->started = true;
        long status = 0;
        curl_easy_getinfo(sink->handle, CURLINFO_RESPONSE_CODE, &status);
        curl_off_t declared = -1;
        curl_easy_getinfo(sink->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared);
        bool success = status >= 200 && status <= 299;
        if (success && declared >= 0 && static_cast<std::uint64_t>(declared) > sink->request->max_declared)
            sink->reply->declared_too_large = true;
        if (sink->reply->declared_too_large || (!success && !sink->request->read_refusals)) {
            sink->stopped = true;
            return 0;
        }
    }
    auto& body = sink->reply->body;
    std::size_t room = sink->request->keep - std::min(body.size(), sink->request->keep);
    body.append(data, std::min(bytes, room));
    if (bytes > room) {
        sink->stopped = true;
        return 0;
    }
    return bytes;
}

}  // namespace

Client::Client(ClientOptions options) : options_(std::move(options)) {
    static std::once_flag initialised;
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    handles_ = std::make_shared<Handles>();
}

AccountResult<RawReply> Client::send(Method method, const std::string& url, const std::vector<std::string>& headers,
                                     const std::string* body) const {
    Lease easy(handles_);
    if (!easy.get()) return refuse(unreachable);
    // Empty values remove what libcurl would add: no "Expect: 100-continue" stall before a
    // body, and no form content type on a call without one.
    std::unique_ptr<curl_slist, ListFree> list(curl_slist_append(nullptr, "Expect:"));
    for (const auto& line : headers) {
        if (!plain_line(line)) return refuse(unreachable);
        list.reset(curl_slist_append(list.release(), line.c_str()));
    }
    list.reset(curl_slist_append(list.release(), body ? "Content-Type: application/json" : "Content-Type:"));
    if (!list) return refuse(unreachable);

    Sink sink;
    sink.limit = options_.reply_limit;
    CURL* h = easy.get();
    int starts = 0;
    secure(h, url, options_, &starts);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, options_.timeout_ms);
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options_.reply_limit));
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.get());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, take);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    set_method(h, method, body);

    CURLcode code = curl_easy_perform(h);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    if (sink.over_limit || code == CURLE_FILESIZE_EXCEEDED) return refuse(too_large);
    if (code != CURLE_OK) {
        // The code alone: the address and the headers may carry what must not be logged.
        spdlog::debug("cloud request failed: {}", curl_easy_strerror(code));
        return refuse(status > 0 ? unreadable : unreachable);
    }
    return RawReply{status, std::move(sink.body)};
}

MediaReply Client::transfer(const MediaRequest& request) const {
    MediaReply reply;
    Lease easy(handles_);
    if (!easy.get()) return reply;
    std::vector<std::string> lines = {"Expect:", "Authorization: Bearer " + request.bearer,
                                      request.content_type.empty() ? "Content-Type:"
                                                                   : "Content-Type: " + request.content_type};
    std::unique_ptr<curl_slist, ListFree> list;
    for (const auto& line : lines) {
        if (!plain_line(line)) return reply;
        list.reset(curl_slist_append(list.release(), line.c_str()));
        if (!list) return reply;
    }
    CURL* h = easy.get();
    MediaSink sink{h, &request, &reply};
    int starts = 0;
    secure(h, request.url, options_, &starts);
    // A stall of the whole-request limit ends the transfer; a slow but moving one goes on.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, std::max(1L, options_.timeout_ms / 1000));
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.get());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, take_media);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    set_method(h, request.method, request.body);

    CURLcode code = curl_easy_perform(h);
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &reply.status);
    if (reply.status <= 0) {
        spdlog::debug("media transfer failed: {}", curl_easy_strerror(code));
        return reply;
    }
    char* type = nullptr;
    if (curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type) reply.content_type = type;
    curl_off_t declared = -1;
    curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared);
    if (reply.status >= 200 && reply.status <= 299 && declared >= 0 &&
        static_cast<std::uint64_t>(declared) > request.max_declared)
        reply.declared_too_large = true;
    reply.outcome = code == CURLE_OK || sink.stopped ? MediaReply::Outcome::answered : MediaReply::Outcome::read_failed;
    return reply;
}

std::string first_characters(const std::string& text, std::size_t limit) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (seen++ == limit) return text.substr(0, i);
    }
    return text;
}

AccountResult<support::Json> read_reply(long status, std::string_view body) {
    support::Json value = support::Json::object();
    if (!body.empty()) {
        auto parsed = support::parse_json(body);
        if (!parsed) return refuse(invalid_response);
        value = std::move(*parsed);
    }
    if (status >= 200 && status <= 299) return value;
    auto message = error_message(value);
    return std::unexpected(AccountError{std::move(message), static_cast<std::uint16_t>(status), std::move(value)});
}

std::uint64_t now() {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    return seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;
}

}  // namespace account
