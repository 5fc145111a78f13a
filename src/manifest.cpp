// The application manifest: identity, version, the main window and the security settings,
// fixed at build time; parsing the version is the only step that can fail.
#include "manifest.hpp"

#include <pthread.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "security.hpp"

// The product's public web address inside the user agent is a build setting.
#ifndef QUORVEL_WEB_ADDRESS
#define QUORVEL_WEB_ADDRESS "https://quorvel.app"
#endif

namespace manifest {
namespace {

// Must be three dot-separated numbers or build() fails and start-up ends. A change of the last
// number alone, say to 0.1.7, leaves the user agent as it was.
constexpr const char* version_text = "0.1.0";

// Reads the parts left to right through pointers into the result, so "0.1.0" fills major 0, minor
// 1 and patch 0. The text must be used up exactly: too few parts, empty parts or trailing
// characters are refused.
support::Result<Version> parse_version(std::string_view text) {
    Version version;
    int* parts[] = {&version.major, &version.minor, &version.patch};
    const char* at = text.data();
    const char* end = text.data() + text.size();
    for (std::size_t i = 0; i < 3; ++i) {
        // from_chars skips no leading spaces and reports a number too large for int as an error,
        // so both end in the refusal below.
        auto [next, error] = std::from_chars(at, end, *parts[i]);
        if (error != std::errc() || next == at) return support::fail(fmt::format("Invalid version {}.", text));
        at = next;
        if (i < 2) {
            // The end is tested before the character is read, because a string_view need not be
            // followed by a terminator.
            if (at == end || *at != '.') return support::fail(fmt::format("Invalid version {}.", text));
            ++at;
        }
    }
    if (at != end) return support::fail(fmt::format("Invalid version {}.", text));
    return version;
}

// Shared between build_on_thread and its thread. The builder is borrowed, and the result stays
// empty until run_job fills it.
struct Job {
    const std::function<support::Result<Manifest>()>* builder;
    std::optional<support::Result<Manifest>> result;
};

void* run_job(void* data) {
    auto* job = static_cast<Job*>(data);
    // An exception leaving a thread's start function would terminate the process without the
    // message build_on_thread prints, so it is turned into a failed result here. An empty builder
    // ends up here too, as std::bad_function_call.
    try {
        job->result = (*job->builder)();
    } catch (const std::exception& e) {
        job->result = support::fail(e.what());
    } catch (...) {
        job->result = support::fail("an unknown exception");
    }
    return nullptr;
}

// Leaves through std::exit, so static destructors and atexit handlers run but the callers' local
// objects are not destroyed.
[[noreturn]] void fatal(const std::string& line, int status) {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    std::exit(status);
}

}  // namespace

support::Result<Manifest> build() {
    auto version = parse_version(version_text);
    if (!version) return std::unexpected(version.error());

    Manifest m;
    m.product_name = "Quorvel";
    m.identifier = "quorvel.desktop";
    m.package_name = "quorvel-desktop";
    m.description = "The Quorvel desktop Verrant";
    m.version_text = version_text;
    m.version = *version;
    // "0.1", not the full version: the user agent names the product line.
    m.user_agent = fmt::format("Quorvel Desktop/{}.{} (+{})", version->major, version->minor, QUORVEL_WEB_ADDRESS);
    m.frontend_dist = "../dist";
#ifdef QUORVEL_DEV_SERVER
    m.dev_url = "http://127.0.0.1:1420/";
#endif

    Window& w = m.main_window;
    // The same label goes into the capability below, which ties the granted permissions to this
    // window.
    w.label = std::string(security::main_window_label);
    w.url = "index.html";
    w.title = "Quorvel — Verrant";
    w.width = 1440;
    w.height = 1000;
    w.min_width = 900;
    w.min_height = 650;
    w.user_agent = m.user_agent;
#ifdef QUORVEL_DEV_SERVER
    w.devtools = true;
#endif

    m.content_security_policy = security::content_security_policy({});
    // The two permission names must match the keys under "permissions" in to_json, where the
    // commands behind each are listed.
    m.capability = {"desktop", {w.label}, {"allow-local-library", "allow-shell-builtins"}};
    m.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico"};
    return m;
}

Manifest build_on_thread() { return build_on_thread(build); }

// The job lives on this stack frame and points at the caller's builder, so the thread must be
// joined before this returns.
Manifest build_on_thread(const std::function<support::Result<Manifest>()>& builder) {
    Job job{&builder, std::nullopt};
    pthread_attr_t attributes;
    pthread_t thread;
    // The pthread calls return 0 on success, and the chain stops at the first failure, so no
    // thread is created without the requested stack size.
    bool started = pthread_attr_init(&attributes) == 0 &&
                   pthread_attr_setstacksize(&attributes, thread_stack_bytes) == 0 &&
                   pthread_create(&thread, &attributes, run_job, &job) == 0;
    pthread_attr_destroy(&attributes);
    if (!started) fatal("unable to create thread with 8MiB stack", 101);
    // The join also makes the thread's writes visible here, which is why the result is read
    // without a lock.
    pthread_join(thread, nullptr);

    // Two layers are checked: whether the thread left a result, then whether that result is a
    // manifest. A builder that throws "x" prints the sentence ending in "x" and exits with 101.
    if (!job.result || !*job.result)
        fatal(fmt::format("The generated application context failed during creation: {}",
                          job.result ? job.result->error().message : "no result"),
              101);
    // Both dereferences hold because fatal never returns.
    return std::move(**job.result);
}

support::Json to_json(const Manifest& m) {
    const Window& w = m.main_window;
    // The maximum sizes are written as null because Window has no fields for them. Throttling is
    // written as a word, "disabled" by default.
    support::Json window = {
        {"label", w.label}, {"create", w.create}, {"url", w.url}, {"title", w.title},
        {"width", w.width}, {"height", w.height}, {"minWidth", w.min_width}, {"minHeight", w.min_height},
        {"maxWidth", nullptr}, {"maxHeight", nullptr}, {"center", w.center}, {"resizable", w.resizable},
        {"maximizable", w.maximizable}, {"minimizable", w.minimizable}, {"closable", w.closable},
        {"fullscreen", w.fullscreen}, {"maximized", w.maximized}, {"focus", w.focus}, {"visible", w.visible},
        {"decorations", w.decorations}, {"transparent", w.transparent}, {"userAgent", w.user_agent},
        {"dragDropEnabled", w.drag_drop_enabled},
        {"backgroundThrottling", w.background_throttling ? "throttle" : "disabled"},
        {"zoomHotkeysEnabled", w.zoom_hotkeys_enabled}, {"devtools", w.devtools},
    };
    // The command lists come from the security module rather than from the manifest record, so the
    // JSON follows changes made there.
    support::Json permission_commands = support::Json::array();
    for (auto name : security::application_commands()) permission_commands.push_back(name);
    support::Json builtins = support::Json::array();
    for (auto name : security::builtin_commands) builtins.push_back(name);

    // A build without a development server writes "devServer" as null. The explicit Json around
    // the address gives both branches of that choice one type.
    return {
        {"productName", m.product_name},
        {"version", m.version_text},
        {"identifier", m.identifier},
        {"package", {{"name", m.package_name}, {"description", m.description}, {"authors", ""}}},
        {"build", {{"frontendFolder", m.frontend_dist}, {"devServer", m.dev_url ? support::Json(*m.dev_url) : nullptr}}},
        {"window", window},
        {"security",
         {{"csp", m.content_security_policy},
          {"pageOrigin", security::page_origin},
          {"capabilities",
           {{{"identifier", m.capability.identifier},
             {"windows", m.capability.windows},
             {"permissions", m.capability.permissions}}}},
          {"permissions",
           {{"allow-local-library", {{"commands", {{"allow", permission_commands}}}}},
            {"allow-shell-builtins", {{"commands", {{"allow", builtins}}}}}}},
          {"assetScheme", {{"origin", security::asset_origin}, {"scopeAtStart", support::Json::array()}}}}},
        {"bundle", {{"icon", m.icons}}},
    };
}

}  // namespace manifest
