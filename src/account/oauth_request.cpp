// The reader of the `desktop_oauth` request: an object tagged by "kind" (or an array of
// the kind and its fields in order); keys a kind does not name are ignored.
#include <string>

#include "account/oauth.hpp"

namespace account::oauth {
namespace {

using support::Json;

std::string invalid_type(const Json& value, std::string_view expected) {
    return "invalid type: " + std::string(support::describe(value)) + ", expected " + std::string(expected);
}

std::string missing(std::string_view key) { return "missing field `" + std::string(key) + "`"; }

// Takes the name as a plain string or as an object's single key with a null value, so "google" and
// {"google": null} read alike. Names match case and all, and `out` is written only on a match.
std::optional<std::string> read_provider(const Json& value, Provider& out) {
    std::string name;
    if (value.is_string()) {
        name = value.get<std::string>();
    } else if (value.is_object() && value.size() == 1 && value.begin().value().is_null()) {
        name = value.begin().key();  // the value named as the one key of an object
    } else {
        return invalid_type(value, "enum Provider");
    }
    if (name == "google") out = Provider::google;
    else if (name == "apple") out = Provider::apple;
    else return "unknown variant `" + name + "`, expected `google` or `apple`";
    return std::nullopt;
}

std::optional<std::string> read_id(const Json& value, std::string& out) {
    if (!value.is_string()) return invalid_type(value, "a string");
    out = value.get<std::string>();
    return std::nullopt;
}

}  // namespace

// Gives nullopt on success and the reason on refusal; `out` changes only once the whole request
// has been read. Both shapes are reduced to two pointers into `value`, so ["poll", "abc"] and
// {"kind": "poll", "id": "abc"} end in the same code below.
std::optional<std::string> read_arg(const Json& value, Request& out) {
    const Json* kind = nullptr;
    const Json* field = nullptr;
    if (value.is_object()) {
        auto found = value.find("kind");
        if (found == value.end()) return missing("kind");
        kind = &*found;
    } else if (value.is_array()) {
        if (value.empty()) return missing("kind");
        // An array of one element passes here: its kind is still checked first, and then its field
        // is reported missing by name.
        if (value.size() > 2) return "invalid length " + std::to_string(value.size()) + ", expected 2 elements";
        kind = &value[0];
        if (value.size() == 2) field = &value[1];
    } else {
        return invalid_type(value, "internally tagged enum Request");
    }
    if (!kind->is_string()) return invalid_type(*kind, "a string");
    const auto& name = kind->get_ref<const std::string&>();
    // A null key doubles as the mark of an unknown kind.
    const char* key = name == "start" ? "provider" : (name == "poll" || name == "cancel") ? "id" : nullptr;
    if (!key) return "unknown variant `" + name + "`, expected one of `start`, `poll`, `cancel`";
    // An object's field can be looked up only now, because its name depends on the kind; an array
    // gave it by position.
    if (value.is_object()) {
        auto found = value.find(key);
        if (found != value.end()) field = &*found;
    }
    if (!field) return missing(key);

    if (name == "start") {
        // Filled as a local, so a refused provider leaves the caller's request as it was.
        Start start;
        if (auto reason = read_provider(*field, start.provider)) return reason;
        out.kind = start;
        return std::nullopt;
    }
    std::string id;
    if (auto reason = read_id(*field, id)) return reason;
    if (name == "poll") out.kind = Poll{std::move(id)};
    else out.kind = Cancel{std::move(id)};
    return std::nullopt;
}

}  // namespace account::oauth
