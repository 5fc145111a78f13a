/*
 * Hands out scripted replies, one per matching request, from a JSON file that may change while the
 * program runs. Each lookup first rereads the file; a changed text is parsed again, and the reply
 * lists and their use counts are cleared together. The lists themselves are never shortened: a
 * count per key marks the next reply to give.
 */
#include "script.hpp"

#include <cstdio>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

namespace test_cloud {
namespace {

ScriptedReply read_reply(const nlohmann::ordered_json& value) {
    ScriptedReply reply;
    reply.status = value.value("status", 200);
    if (auto headers = value.find("headers"); headers != value.end() && headers->is_object())
        for (const auto& [name, text] : headers->items())
            reply.headers.emplace_back(name, text.is_string() ? text.get<std::string>() : text.dump());
    if (auto body = value.find("body"); body != value.end())
        reply.body = body->is_string() ? body->get<std::string>() : body->dump();
    // A negative, fractional or text value is ignored, which leaves the field unset.
    if (auto pad = value.find("padTo"); pad != value.end() && pad->is_number_unsigned())
        reply.pad_to = pad->get<std::size_t>();
    reply.delay_ms = value.value("delay", 0);
    reply.reset = value.value("reset", false);
    reply.after = value.value("after", false);
    reply.wait_for = value.value("waitFor", "");
    reply.gather = value.value("gather", 0);
    if (auto cut = value.find("cut"); cut != value.end() && cut->is_number_unsigned()) reply.cut = cut->get<std::size_t>();
    return reply;
}

}  // namespace

// Call with mutex_ held. A file that cannot be opened reads as empty text, so deleting it drops
// the replies.
void Script::reload() {
    std::ifstream in(file_, std::ios::binary);
    std::ostringstream text;
    if (in) text << in.rdbuf();
    if (text.str() == text_) return;
    // Kept before parsing, so a broken text is reported once and not again on each request.
    text_ = text.str();
    replies_.clear();
    used_.clear();
    if (text_.empty()) return;
    auto parsed = nlohmann::ordered_json::parse(text_, nullptr, false);
    if (!parsed.is_object()) {
        std::fprintf(stderr, "quorvel-test-cloud: %s is not a JSON object; no reply is scripted\n",
                     file_.c_str());
        return;
    }
    for (const auto& [key, list] : parsed.items()) {
        auto& replies = replies_[key];
        if (list.is_array())
            for (const auto& item : list) replies.push_back(read_reply(item));
        else if (list.is_object())
            replies.push_back(read_reply(list));
    }
}

std::optional<ScriptedReply> Script::take(const std::string& method, const std::string& target) {
    std::lock_guard lock(mutex_);
    reload();
    auto path = target.substr(0, target.find('?'));
    // Once the list for the whole target is used up, the search goes on to the path's list.
    for (const auto& key : {method + " " + target, method + " " + path}) {
        auto found = replies_.find(key);
        if (found == replies_.end()) continue;
        auto& used = used_[key];
        if (used < found->second.size()) return found->second[used++];
    }
    return std::nullopt;
}

}  // namespace test_cloud
