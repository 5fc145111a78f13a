// Browser sign-in: the listener's evaluation of a callback and its exact pages, the
// listener on a real loopback socket, the secrets and the authorize address, the reader of
// the request, and the flow through start, poll, cancel and completion on an injected clock.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "account/account.hpp"
#include "account/oauth.hpp"
#include "credential_fakes.hpp"
#include "library/library.hpp"
#include "support/json.hpp"
#include "support/url.hpp"

namespace {

using namespace account::oauth;
using support::Json;
using namespace std::chrono_literals;

// The address and path the callback cases are judged against. The token has the length and the
// digits of a real one, 64 lower-case hex digits, and 'b' repeated 64 times serves as a
// well-formed wrong one.
constexpr const char* address = "127.0.0.1:4321";
const std::string token(64, 'a');
const std::string path = "/quorvel/auth/" + token;

// Ends every header line and then the head itself with an empty line. The default Host header
// matches `address`, so a case that is about something else passes the host check.
std::string head(const std::string& line, const std::string& headers = "Host: 127.0.0.1:4321\r\n") {
    return line + "\r\n" + headers + "\r\n";
}
std::string get(const std::string& target) { return head("GET " + target + " HTTP/1.1"); }

// A raw client of the listener: sends the bytes, then reads until the listener closes.
std::string exchange_bytes(int port, const std::string& bytes, bool finish = true) {
    // Gives "refused" when nothing listens on the port and empty text when the listener closes
    // without a reply, so the two can be told apart.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        close(fd);
        return "refused";
    }
    // The listener may close before it has read everything; without MSG_NOSIGNAL the write could
    // then end the test program with SIGPIPE.
    send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    // Closing the sending side tells the listener that no more is coming. With finish false the
    // connection stays open and silent, and the listener has to give up by itself.
    if (finish) shutdown(fd, SHUT_WR);
    std::string got;
    char piece[4096];
    for (ssize_t n; (n = recv(fd, piece, sizeof piece, 0)) > 0;) got.append(piece, static_cast<std::size_t>(n));
    close(fd);
    return got;
}

// On a port that still listens this makes a connection that sends nothing, which the listener must
// get over.
bool refuses(int port) { return exchange_bytes(port, "") == "refused"; }

struct RunningListener {
    // The flag, the clock and the path are shared with the listener's thread. A test ends the
    // listener through a callback, the flag or the clock, as the future's destructor waits for the
    // thread.
    std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
    std::atomic<int> now_seconds{0};
    int port = 0;
    std::string path = "/quorvel/auth/" + std::string(64, 'f');
    // Declared last and so destroyed first: a future from std::async blocks until its thread has
    // ended, and that thread still uses the members above.
    std::future<ListenResult> result;

    RunningListener() {
        auto socket = bind_loopback();
        EXPECT_TRUE(socket);
        auto text = local_address(*socket);
        port = std::stoi(text->substr(text->find(':') + 1));
        Clock clock = [this] { return TimePoint(std::chrono::seconds(now_seconds.load())); };
        // launch::async forces a thread of its own; a deferred task would not listen until someone
        // asked for the result. The clock starts at 0 and the deadline is 300 seconds, so time
        // moves only when a test sets now_seconds.
        result = std::async(std::launch::async, [socket = std::move(*socket), this, clock]() mutable {
            return listen(std::move(socket), path, cancel, TimePoint(300s), clock);
        });
    }
    std::string host() const { return "Host: 127.0.0.1:" + std::to_string(port) + "\r\n"; }
};

// The flow: a library at a known revision, an account configured for a cloud it never
// reaches, a recording opener, an exchange that answers what the test says, a hand clock.
class BrowserSignIn : public ::testing::Test {
protected:
    // The upper 32 bits are the epoch, here 7, and the lower ones count within it, here 5.
    // Requests carry such a number as their scope, and it is the epoch that has to match.
    static constexpr std::int64_t revision = (7LL << 32) + 5;

    void SetUp() override {
        auto opened = library::Library::open(":memory:");
        ASSERT_TRUE(opened) << opened.error().message;
        library = std::make_unique<library::ManagedLibrary>(std::move(*opened));
        auto guard = library->lock("busy");
        // Writes the known revision straight into the library, so that the scope the helpers send
        // by default belongs to it.
        ASSERT_TRUE((*guard)->connection().exec(("UPDATE library_meta SET revision=" + std::to_string(revision)).c_str()));
    }

    State& state() { return **sign_in.lock("busy"); }

    account::AccountResult<Json> run(Request request, std::int64_t scope = revision) {
        return desktop_oauth(services, sign_in, account, *library, std::move(request), scope);
    }
    std::string start_id(Provider provider = Provider::google) {
        auto answer = run(Request{Start{provider}});
        EXPECT_TRUE(answer) << answer.error().message;
        // Gives an empty id after a failed start, so the test goes on and fails at its next check.
        return answer ? (*answer)["id"].get<std::string>() : std::string();
    }
    // Folds both outcomes into one text, the JSON of an answer or the sentence of a refusal, so
    // that a test compares a single string.
    std::string poll(const std::string& id, std::int64_t scope = revision) {
        auto answer = run(Request{Poll{id}}, scope);
        return answer ? support::dump(*answer) : answer.error().message;
    }
    // The redirect address of the last opened authorize page.
    std::string redirect() {
        auto url = support::Url::parse(opened.back());
        std::string query = url->query();
        // "redirect_to=" is 12 characters long, so this is where the value starts. It runs to the
        // next '&', or to the end of the query when there is none.
        auto from = query.find("redirect_to=") + 12;
        std::string encoded = query.substr(from, query.find('&', from) - from);
        std::string text;
        for (std::size_t i = 0; i < encoded.size(); ++i) {
            if (encoded[i] == '%') {
                // Two hex digits make one character: "%3A" becomes ':'. The loop steps over the
                // '%' itself, so only the two digits are skipped here.
                text += static_cast<char>(std::stoi(encoded.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                text += encoded[i];
            }
        }
        return text;
    }
    int port_of(const std::string& redirect_to) {
        auto host = redirect_to.substr(7, redirect_to.find('/', 7) - 7);
        return std::stoi(host.substr(host.find(':') + 1));
    }
    // The browser coming back: GET of the redirect address with a query.
    std::string come_back(const std::string& query) {
        auto to = redirect();
        // The Host header must name the listener's own address and port, so it is cut from the
        // redirect address and what is left becomes the request target.
        auto authority = to.substr(7, to.find('/', 7) - 7);
        return exchange_bytes(port_of(to), "GET " + to.substr(7 + authority.size()) + "?" + query +
                                               " HTTP/1.1\r\nHost: " + authority + "\r\n\r\n");
    }
    // Polls until the listener's result has arrived and been taken (the listener runs on its own thread).
    std::string poll_past_pending(const std::string& id) {
        // The reply page can reach the browser before the result reaches the flow, so "pending" is
        // expected for a while. 2,000 rounds of 5 ms allow at least 10 seconds. The first other
        // answer is returned and not asked for again, because it ends the flow.
        for (int i = 0; i < 2000; ++i) {
            auto got = poll(id);
            if (got != R"({"state":"pending"})") return got;
            std::this_thread::sleep_for(5ms);
        }
        return "still pending";
    }

    // Shared, as a listener thread can outlive its test by its last 25 ms.
    std::shared_ptr<std::atomic<int>> seconds = std::make_shared<std::atomic<int>>(0);
    // The clock holds its own share of the counter and not the fixture, so a listener thread that
    // is still running can read the time after the fixture is gone.
    ManagedSignIn sign_in{State([seconds = seconds] { return TimePoint(std::chrono::seconds(seconds->load())); })};
    std::shared_ptr<fixtures::MemoryCredentials> credentials = std::make_shared<fixtures::MemoryCredentials>();
    account::ManagedAccount account{account::Account::with_config(
        "t", account::make_config("https://127.0.0.1:9", "https://127.0.0.1:9", "key"), {}, credentials)};
    std::unique_ptr<library::ManagedLibrary> library;
    std::vector<std::string> opened;
    bool opener_fails = false;
    std::vector<std::pair<std::string, std::string>> exchanged;  // code, verifier
    // A refusal unless a test puts a token reply here, so a test about failure sets nothing.
    account::AccountResult<Json> exchange_answer = account::refuse(not_completed);
    Services services{
        [this](const std::string& url) -> support::Result<> {
            // A failing opener records nothing: `opened` lists only the pages that did open.
            if (opener_fails) return support::fail("no browser");
            opened.push_back(url);
            return {};
        },
        [this](const account::Config&, const std::string& code, const std::string& verifier) {
            // Notes the code and the verifier before answering, so a test can also see that a
            // refused flow never came this far.
            exchanged.emplace_back(code, verifier);
            return exchange_answer;
        }};
};

TEST_F(BrowserSignIn, EachCallbackGetsItsPageAndResult) {
    using P = Page;
    const std::string ok = "CODE";
    const std::string cancelled = sign_in_cancelled;
    const std::string failed = not_completed;
    struct Case {
        const char* what;
        std::string head;
        // Which page is sent and whether the listener ends are separate questions: finishing comes
        // with a code or a sentence, while the other pages come with neither.
        std::optional<P> page;
        std::optional<std::string> code;   // the result when it is a code
        std::optional<std::string> error;  // the result when it is a sentence
    };
    const std::string long_code(2048, 'c');
    // The cases follow the order of the decision. A malformed request line or Host is a bad
    // request, then a wrong path is not found, and only then is the query read. The Host name may
    // be in any case and its value padded, but there must be one, equal to the address. In a query
    // an error outweighs a code, exactly one access_denied means cancelled, and repeated, empty or
    // overlong values fail. "a%2Bb+c%3D" decodes to "a+b c=", as a bare plus stands for a space.
    std::vector<Case> cases = {
        {"a code", get(path + "?code=abc"), P::finishing, "abc", {}},
        {"HTTP/1.0", head("GET " + path + "?code=abc HTTP/1.0"), P::finishing, "abc", {}},
        {"HOST in upper case", head("GET " + path + "?code=abc HTTP/1.1", "HOST: 127.0.0.1:4321\r\n"), P::finishing,
         "abc", {}},
        {"a Host value padded", head("GET " + path + "?code=abc HTTP/1.1", "Host:  127.0.0.1:4321 \r\n"),
         P::finishing, "abc", {}},
        {"the code decoded", get(path + "?code=a%2Bb+c%3D"), P::finishing, "a+b c=", {}},
        {"a code of 2048 bytes", get(path + "?code=" + long_code), P::finishing, long_code, {}},
        {"Host localhost", head("GET " + path + "?code=abc HTTP/1.1", "Host: localhost:4321\r\n"), P::bad_request, {},
         {}},
        {"two Host lines",
         head("GET " + path + "?code=abc HTTP/1.1", "Host: 127.0.0.1:4321\r\nhost: 127.0.0.1:4321\r\n"),
         P::bad_request, {}, {}},
        {"no Host", head("GET " + path + "?code=abc HTTP/1.1", "Accept: */*\r\n"), P::bad_request, {}, {}},
        {"a Host name with a space", head("GET " + path + "?code=abc HTTP/1.1", "Host : 127.0.0.1:4321\r\n"),
         P::bad_request, {}, {}},
        {"POST", head("POST " + path + "?code=abc HTTP/1.1"), P::bad_request, {}, {}},
        {"HTTP/2", head("GET " + path + "?code=abc HTTP/2"), P::bad_request, {}, {}},
        {"four words", head("GET " + path + "?code=abc HTTP/1.1 x"), P::bad_request, {}, {}},
        {"two leading slashes", get("//quorvel/auth/" + token + "?code=abc"), P::bad_request, {}, {}},
        {"an absolute target", get("http://127.0.0.1:4321" + path + "?code=abc"), P::bad_request, {}, {}},
        {"another path", get("/quorvel/auth/" + std::string(64, 'b') + "?code=abc"), P::not_found, {}, {}},
        {"a trailing slash", get(path + "/?code=abc"), P::not_found, {}, {}},
        {"a fragment", get(path + "?code=abc#x"), P::not_found, {}, {}},
        {"no query", get(path), P::relay, {}, {}},
        {"an empty query", get(path + "?"), P::relay, {}, {}},
        {"other pairs only", get(path + "?state=x&codes=1"), P::relay, {}, {}},
        {"access denied", get(path + "?error=access_denied"), P::finishing, {}, cancelled},
        {"another error", get(path + "?error=oauth_failed"), P::finishing, {}, failed},
        {"a code beside access denied", get(path + "?code=abc&error=access_denied"), P::finishing, {}, cancelled},
        {"a code beside another error", get(path + "?code=abc&error=x"), P::finishing, {}, failed},
        {"access denied twice", get(path + "?error=access_denied&error=access_denied"), P::finishing, {}, failed},
        {"two codes", get(path + "?code=a&code=b"), P::finishing, {}, failed},
        {"an empty code", get(path + "?code="), P::finishing, {}, failed},
        {"a code of 2049 bytes", get(path + "?code=" + long_code + "c"), P::finishing, {}, failed},
        {"a space in the target", head("GET " + path + "?code=a b HTTP/1.1"), P::bad_request, {}, {}},
    };
    for (const auto& c : cases) {
        auto got = callback(c.head, address, path);
        EXPECT_EQ(got.page, c.page) << c.what;
        if (c.code) {
            // The result is an expected inside an optional: the outer test asks whether the
            // listener ends, the inner one whether it ends with a code.
            ASSERT_TRUE(got.result && *got.result) << c.what;
            EXPECT_EQ(**got.result, *c.code) << c.what;
        } else if (c.error) {
            ASSERT_TRUE(got.result && !*got.result) << c.what;
            EXPECT_EQ(got.result->error(), *c.error) << c.what;
        } else {
            // Without a result the listener goes on waiting, as it does after a stray request or
            // the relay page.
            EXPECT_FALSE(got.result) << c.what;
        }
    }
}

TEST_F(BrowserSignIn, PagesAreTheSevenHeadLinesAndTheBody) {
    const std::string finishing_body =
        "<!doctype html><meta charset=utf-8><title>Quorvel sign-in</title><h1>Return to Quorvel</h1><p>The app is "
        "finishing sign-in. You can close this tab.</p>";
    // The head is the same for every page but for the status line and the length, which counts the
    // body's bytes: 10 for "Not found." and 17 for "Invalid callback.".
    auto tail = [](std::size_t length) {
        return "Content-Type: text/html; charset=utf-8\r\nContent-Length: " + std::to_string(length) +
               "\r\nCache-Control: no-store\r\nReferrer-Policy: no-referrer\r\nContent-Security-Policy: default-src "
               "'none'; script-src 'unsafe-inline'; frame-ancestors 'none'; base-uri 'none'\r\nConnection: "
               "close\r\n\r\n";
    };
    EXPECT_EQ(reply_bytes(Page::finishing), "HTTP/1.1 200 OK\r\n" + tail(finishing_body.size()) + finishing_body);
    EXPECT_EQ(reply_bytes(Page::not_found), "HTTP/1.1 404 Not Found\r\n" + tail(10) + "Not found.");
    EXPECT_EQ(reply_bytes(Page::bad_request), "HTTP/1.1 400 Bad Request\r\n" + tail(17) + "Invalid callback.");
    // A browser does not send the fragment of an address, so an error placed there reaches the
    // listener as a request without a query. This page's script reads the fragment and loads the
    // same path again with the error as a query, reduced to access_denied or oauth_failed; that
    // second request ends the listener. The policy's 'unsafe-inline' is what lets the script run.
    const std::string relay_body =
        "<!doctype html><meta charset=utf-8><title>Quorvel sign-in</title><h1>Return to Quorvel</h1><p>Sign-in could "
        "not be completed. Return to the app to try again.</p><script>const p=new "
        "URLSearchParams(location.hash.slice(1));location.replace(location.pathname+'?error='+(p.get('error')==="
        "'access_denied'?'access_denied':'oauth_failed'));</script>";
    EXPECT_EQ(reply_bytes(Page::relay), "HTTP/1.1 200 OK\r\n" + tail(relay_body.size()) + relay_body);
}

TEST_F(BrowserSignIn, OnlyLoopbackPeersAreServed) {
    auto v4 = [](const char* text) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        inet_pton(AF_INET, text, &a.sin_addr);
        return loopback_peer(&a, sizeof a);
    };
    auto v6 = [](const char* text) {
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        inet_pton(AF_INET6, text, &a.sin6_addr);
        return loopback_peer(&a, sizeof a);
    };
    EXPECT_TRUE(v4("127.0.0.1"));
    EXPECT_TRUE(v4("127.255.0.9"));
    EXPECT_FALSE(v4("128.0.0.1"));
    EXPECT_FALSE(v4("10.0.0.1"));
    EXPECT_TRUE(v6("::1"));
    EXPECT_FALSE(v6("::2"));
    EXPECT_FALSE(v6("::ffff:127.0.0.1"));  // ::1 exactly, as the rule says
}

TEST_F(BrowserSignIn, SecretsAreRandomHexAndTheChallengeIsBase64UrlOfTheirDigest) {
    static const std::regex hex64("[0-9a-f]{64}");
    // The digit after the second dash is the version, 4, and the one after the third is the
    // variant, one of 8, 9, a or b.
    static const std::regex v4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    auto a = random_hex_pair();
    auto b = random_hex_pair();
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(std::regex_match(*a, hex64));
    EXPECT_NE(*a, *b);
    // Each half is a version-4 UUID's digits.
    EXPECT_EQ((*a)[12], '4');
    // The version digit is number 12 of a UUID's 32 digits, counted from 0, so in the second half
    // it stands at 32 + 12 = 44.
    EXPECT_EQ((*a)[44], '4');
    auto id = random_uuid();
    ASSERT_TRUE(id);
    EXPECT_TRUE(std::regex_match(*id, v4)) << *id;
    // The worked example of the PKCE standard.
    EXPECT_EQ(code_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");

    // The redirect address is a value inside another address, so its ':' and '/' must be
    // percent-encoded. The URL carries only the challenge, the digest of the verifier; the
    // verifier itself must not appear in it.
    auto url = authorization_url("https://auth.example:8443", Provider::apple, "http://127.0.0.1:5/quorvel/auth/x",
                                 "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
    ASSERT_TRUE(url);
    EXPECT_EQ(*url,
              "https://auth.example:8443/auth/v1/authorize?provider=apple&redirect_to=http%3A%2F%2F127.0.0.1%3A5%2F"
              "quorvel%2Fauth%2Fx&code_challenge=E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"
              "&code_challenge_method=s256");
}

TEST_F(BrowserSignIn, TheRequestReaderNamesWhatItRefuses) {
    // read_arg gives a reason when it refuses and nothing when it has filled the request, so "ok"
    // stands for no reason.
    auto read = [](const char* text) {
        Request request;
        auto reason = read_arg(*support::parse_json(text), request);
        return reason ? *reason : std::string("ok");
    };
    auto provider = [](const char* text) {
        Request request;
        EXPECT_FALSE(read_arg(*support::parse_json(text), request)) << text;
        return std::get<Start>(request.kind).provider;
    };
    // A request may be an object with a kind or an array that starts with it, and the provider may
    // be a name or an object with the name as its key and null as its value. Unknown fields are
    // passed over. Kinds are compared by case, so "Start" is refused below.
    EXPECT_EQ(provider(R"({"kind":"start","provider":"google","x":1})"), Provider::google);
    EXPECT_EQ(provider(R"({"kind":"start","provider":{"apple":null}})"), Provider::apple);
    EXPECT_EQ(provider(R"(["start","apple"])"), Provider::apple);
    EXPECT_EQ(read(R"(["poll","id-1"])"), "ok");
    EXPECT_EQ(read(R"({"kind":"cancel","id":"x"})"), "ok");
    EXPECT_EQ(read(R"({"kind":"start","provider":"email"})"), "unknown variant `email`, expected `google` or `apple`");
    EXPECT_EQ(read(R"({"kind":"start","provider":{"email":null}})"),
              "unknown variant `email`, expected `google` or `apple`");
    EXPECT_EQ(read(R"({"kind":"start"})"), "missing field `provider`");
    EXPECT_EQ(read(R"({"provider":"google"})"), "missing field `kind`");
    EXPECT_EQ(read(R"({"kind":"Start","provider":"google"})"),
              "unknown variant `Start`, expected one of `start`, `poll`, `cancel`");
    EXPECT_EQ(read(R"({"kind":"poll","id":5})"), "invalid type: an integer, expected a string");
    EXPECT_EQ(read(R"("poll")"), "invalid type: a string, expected internally tagged enum Request");
}

TEST_F(BrowserSignIn, TheListenerTurnsAwayWhatIsNotTheCallbackAndEndsOnIt) {
    RunningListener listener;
    auto request = [&](const std::string& target) { return "GET " + target + " HTTP/1.1\r\n" + listener.host() + "\r\n"; };
    // A head that does not end within 8,192 bytes, or that stops coming: no reply at all.
    EXPECT_EQ(exchange_bytes(listener.port, "GET / HTTP/1.1\r\nX: " + std::string(9000, 'x')), "");
    // Here the client keeps its side open, so only the listener's own patience ends the exchange.
    EXPECT_EQ(exchange_bytes(listener.port, "GET " + listener.path + " HTTP/1.1\r\n", false), "");
    // The byte ff cannot occur in UTF-8, and a head containing it gets no reply either.
    EXPECT_EQ(exchange_bytes(listener.port, "GET /\xff HTTP/1.1\r\n" + listener.host() + "\r\n"), "");
    EXPECT_EQ(exchange_bytes(listener.port, request("/elsewhere")), reply_bytes(Page::not_found));
    EXPECT_EQ(exchange_bytes(listener.port, request(listener.path)), reply_bytes(Page::relay));
    // All five requests so far went to the same listener. None of them may end it, or any later
    // client on the machine could break a sign-in.
    EXPECT_EQ(listener.result.wait_for(0s), std::future_status::timeout);

    EXPECT_EQ(exchange_bytes(listener.port, request(listener.path + "?code=abc")), reply_bytes(Page::finishing));
    // Waits for the thread to end. The socket is closed by then, which is why the port refuses
    // right away below.
    auto result = listener.result.get();
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, "abc");
    EXPECT_TRUE(refuses(listener.port));  // a second callback finds no listener
}

TEST_F(BrowserSignIn, TheListenerEndsOnItsCancelFlagOrItsDeadline) {
    RunningListener cancelled;
    // No client connects here, so the listener has to look at the flag by itself while it waits.
    cancelled.cancel->store(true);
    EXPECT_EQ(cancelled.result.get(), ListenResult(std::unexpected(std::string(listener_ended))));
    EXPECT_TRUE(refuses(cancelled.port));

    RunningListener expired;
    // Exactly the deadline: the listener ends at 300 seconds, not only after them. To the caller
    // this looks the same as a cancel.
    expired.now_seconds = 300;
    EXPECT_EQ(expired.result.get(), ListenResult(std::unexpected(std::string(listener_ended))));
    EXPECT_TRUE(refuses(expired.port));
}

TEST_F(BrowserSignIn, StartOpensTheAuthorizePageAndPollsStayPendingUntilTheTimeOut) {
    auto id = start_id();
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
    ASSERT_EQ(opened.size(), 1u);
    // A challenge is 43 characters long: 32 bytes of digest in base64url without padding.
    EXPECT_TRUE(std::regex_match(opened[0], std::regex("https://127\\.0\\.0\\.1:9/auth/v1/authorize\\?provider=google"
                                                       "&redirect_to=[^&]+&code_challenge=[A-Za-z0-9_-]{43}"
                                                       "&code_challenge_method=s256")))
        << opened[0];
    EXPECT_TRUE(std::regex_match(redirect(), std::regex("http://127\\.0\\.0\\.1:[0-9]+/quorvel/auth/[0-9a-f]{64}")));
    auto verifier = state().pending()->verifier;
    EXPECT_TRUE(std::regex_match(verifier, std::regex("[0-9a-f]{64}")));
    // The redirect address passes through the browser and the provider, so the verifier, which
    // proves that the code's receiver began the flow, must stay out of it.
    EXPECT_EQ(redirect().find(verifier), std::string::npos);

    EXPECT_EQ(poll(id), R"({"state":"pending"})");
    // An unknown id is turned away without touching the running flow, and cancelling one succeeds
    // with an empty object; the poll at 299 seconds shows that the flow has survived both.
    EXPECT_EQ(poll("another"), no_longer_active);
    EXPECT_EQ(support::dump(*run(Request{Cancel{"another"}})), "{}");
    *seconds = 299;
    EXPECT_EQ(poll(id), R"({"state":"pending"})");
    *seconds = 301;
    // The first poll past the limit says why and drops the flow, so the next one no longer knows
    // the id.
    EXPECT_EQ(poll(id), timed_out);
    EXPECT_EQ(poll(id), no_longer_active);
}

TEST_F(BrowserSignIn, ASecondStartRetiresTheFirstAndItsListener) {
    auto first = start_id();
    // Read before the second start, because redirect() looks at the last opened page.
    int first_port = port_of(redirect());
    auto second = start_id(Provider::apple);
    EXPECT_NE(first, second);
    EXPECT_NE(opened.back().find("provider=apple"), std::string::npos);
    EXPECT_EQ(poll(first), no_longer_active);
    EXPECT_EQ(poll(second), R"({"state":"pending"})");
    bool closed = false;
    // The first listener notices its cancellation on its own thread, a little after the second
    // start has returned, so the port is tried until it refuses.
    for (int i = 0; i < 2000 && !closed; ++i) {
        closed = refuses(first_port);
        if (!closed) std::this_thread::sleep_for(5ms);
    }
    EXPECT_TRUE(closed);
    EXPECT_EQ(support::dump(*run(Request{Cancel{second}})), "{}");
    EXPECT_EQ(poll(second), no_longer_active);
}

TEST_F(BrowserSignIn, AChangedLogbookEndsOrRefusesTheFlow) {
    // Scope 0 lies in epoch 0 while the library is in epoch 7. The refusal must come before
    // anything is opened.
    EXPECT_EQ(run(Request{Start{}}, 0).error().message, logbook_changed);
    EXPECT_TRUE(opened.empty());
    auto id = start_id();
    // A start from a view of another logbook leaves the running flow alone.
    EXPECT_EQ(run(Request{Start{}}, -1).error().message, logbook_changed);
    // This is epoch 7 again with 77 in the lower half: ordinary edits move only that half and must
    // not end a sign-in. The next poll comes from epoch 1, which ends the flow for good, as the
    // last one shows.
    EXPECT_EQ(poll(id, revision - 5 + 77), R"({"state":"pending"})");  // the same epoch passes
    EXPECT_EQ(poll(id, 1LL << 32), logbook_changed);
    EXPECT_EQ(poll(id), no_longer_active);
}

TEST_F(BrowserSignIn, ABrowserThatCannotOpenLeavesNoFlow) {
    opener_fails = true;
    EXPECT_EQ(run(Request{Start{}}).error().message, no_browser);
    // The failed start must also take back the flow it had prepared; otherwise a pending sign-in
    // would remain that no browser can complete.
    EXPECT_FALSE(state().pending());
}

TEST_F(BrowserSignIn, TheProvidersRefusalEndsTheFlow) {
    auto id = start_id();
    EXPECT_EQ(come_back("error=access_denied"), reply_bytes(Page::finishing));
    EXPECT_EQ(poll_past_pending(id), sign_in_cancelled);
    // With an error in the callback there is no code, so nothing may be sent for exchange.
    EXPECT_TRUE(exchanged.empty());
    EXPECT_EQ(poll(id), no_longer_active);
}

TEST_F(BrowserSignIn, AFailedExchangeAnswersItsSentenceAndEndsTheFlow) {
    auto id = start_id();
    // Copied now, because the flow and its verifier are gone once the poll below has answered.
    auto verifier = state().pending()->verifier;
    EXPECT_EQ(come_back("code=the-code"), reply_bytes(Page::finishing));
    EXPECT_EQ(poll_past_pending(id), not_completed);
    ASSERT_EQ(exchanged.size(), 1u);
    // The code comes from the browser and the verifier from the flow's own state; the exchange
    // needs both, and it is made once.
    EXPECT_EQ(exchanged[0], std::make_pair(std::string("the-code"), verifier));
    EXPECT_EQ(poll(id), no_longer_active);
}

TEST_F(BrowserSignIn, ASessionChangedDuringTheFlowIsNotReplaced) {
    auto id = start_id();
    exchange_answer = Json{{"access_token", "a"}, {"refresh_token", "r"}, {"expires_in", 3600u},
                           {"user", {{"id", "u-2"}, {"email", "x@example.test"}}}};
    // Happens between the start and the callback, so the flow belongs to an older session
    // generation. The exchange itself would succeed, yet its session must be dropped and the
    // account left signed out.
    ASSERT_TRUE((*account.lock("busy"))->sign_out_for_restore());  // raises the session generation
    EXPECT_EQ(come_back("code=c"), reply_bytes(Page::finishing));
    EXPECT_EQ(poll_past_pending(id), account_changed);
    EXPECT_FALSE((*account.lock("busy"))->session());
    EXPECT_EQ(poll(id), no_longer_active);
}

TEST_F(BrowserSignIn, TheExchangedSessionIsAcceptedAndSaved) {
    auto id = start_id();
    exchange_answer = Json{{"access_token", "a"}, {"refresh_token", "r-1"}, {"expires_in", 3600u},
                           {"user", {{"id", "u-2"}, {"email", "x@example.test"}}}};
    EXPECT_EQ(come_back("code=c"), reply_bytes(Page::finishing));
    // The same poll that takes the code also exchanges it, accepts the session and answers with
    // the account, so the caller needs no further request.
    EXPECT_EQ(poll_past_pending(id),
              R"({"state":"signedIn","account":{"configured":true,"user":{"id":"u-2","email":"x@example.test"}}})");
    auto saved = credentials->entries();
    ASSERT_EQ(saved.size(), 1u);
    // What is kept in the credential store is the refresh token; the access token "a" is not
    // there.
    EXPECT_EQ(saved.begin()->second, "r-1");
    EXPECT_EQ((*account.lock("busy"))->session()->user_id, "u-2");
    EXPECT_EQ(poll(id), no_longer_active);
}

TEST_F(BrowserSignIn, AnIncompleteTokenReplyIsRefusedByTheSessionCheck) {
    auto id = start_id();
    // The refresh token, the lifetime and the e-mail address are left out. The exchange counts as
    // answered, so it is the session check that refuses, and neither a credential nor a session
    // may remain.
    exchange_answer = Json{{"access_token", "a"}, {"user", {{"id", "u-2"}}}};
    EXPECT_EQ(come_back("code=c"), reply_bytes(Page::finishing));
    EXPECT_EQ(poll_past_pending(id), "The sign-in response was incomplete.");
    EXPECT_TRUE(credentials->entries().empty());
    EXPECT_FALSE((*account.lock("busy"))->session());
    EXPECT_EQ(poll(id), no_longer_active);
}

TEST_F(BrowserSignIn, WithoutAConfigurationNothingStarts) {
    // Uses the fixture's other parts and the right scope, so the lack of a configuration is the
    // only thing that can refuse the start.
    account::ManagedAccount unconfigured{account::Account::with_config("t", std::nullopt, {})};
    auto answer = desktop_oauth(services, sign_in, unconfigured, *library, Request{Start{}}, revision);
    EXPECT_EQ(answer.error().message, account::not_configured);
    EXPECT_TRUE(opened.empty());
}

}  // namespace
