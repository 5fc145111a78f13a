// The working-copy record's reader and writer. The reader is strict: stored rows, command
// arguments and backups all come through it, and a key it does not know is refused.
#include "working_copies.hpp"

#include <fmt/format.h>

#include <array>

namespace working_copies {
namespace {

using support::Json;
using support::Result;

constexpr std::array<const char*, 13> keys = {"automaticAccountSave", "recovery", "coverDataUrl", "mediaBase",
                                              "publishedAt", "id", "kind", "siteId", "originKey", "data",
                                              "baseData", "baseRevision", "revision"};

support::Error wrong(std::string_view key, std::string_view expected) {
    return {fmt::format("Invalid working copy: `{}` must be {}.", key, expected)};
}

Result<> only_known(const Json& object, std::string_view what, std::span<const char* const> known) {
    for (const auto& [key, value] : object.items()) {
        bool listed = false;
        for (const char* name : known) listed = listed || key == name;
        if (!listed)
            return support::fail(fmt::format("Invalid {}: unknown key `{}`, expected one of {}.", what, key,
                                             fmt::join(known, ", ")));
    }
    return {};
}

Result<std::string> required_text(const Json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end()) return support::fail(fmt::format("Invalid working copy: missing `{}`.", key));
    if (!found->is_string()) return std::unexpected(wrong(key, "a string"));
    return found->get<std::string>();
}

// Absent and null both mean no value.
Result<std::optional<std::string>> optional_text(const Json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) return std::nullopt;
    if (!found->is_string()) return std::unexpected(wrong(key, "a string or null"));
    return std::optional<std::string>(found->get<std::string>());
}

Result<std::optional<RecoveryCopy>> read_recovery(const Json& object) {
    auto found = object.find("recovery");
    if (found == object.end() || found->is_null()) return std::nullopt;
    if (!found->is_object()) return std::unexpected(wrong("recovery", "an object or null"));
    constexpr std::array<const char*, 3> recovery_keys = {"originalId", "source", "savedAt"};
    if (auto known = only_known(*found, "recovery copy", recovery_keys); !known) return std::unexpected(known.error());
    RecoveryCopy recovery;
    for (auto [key, field] : {std::pair{"originalId", &recovery.original_id}, std::pair{"source", &recovery.source},
                              std::pair{"savedAt", &recovery.saved_at}}) {
        auto text = required_text(*found, key);
        if (!text) return std::unexpected(text.error());
        *field = std::move(*text);
    }
    if (recovery.source != "local" && recovery.source != "cloud")
        return std::unexpected(wrong("source", "one of local, cloud"));
    return std::optional<RecoveryCopy>(std::move(recovery));
}

}  // namespace

Result<WorkingCopy> read_working_copy(const Json& value) {
    if (!value.is_object()) return support::fail("Invalid working copy: expected an object.");
    if (auto known = only_known(value, "working copy", keys); !known) return std::unexpected(known.error());
    WorkingCopy copy;
    if (auto automatic = value.find("automaticAccountSave"); automatic != value.end() && !automatic->is_null()) {
        if (!automatic->is_boolean()) return std::unexpected(wrong("automaticAccountSave", "true or false"));
        copy.automatic_account_save = automatic->get<bool>();
    }
    auto recovery = read_recovery(value);
    if (!recovery) return std::unexpected(recovery.error());
    copy.recovery = std::move(*recovery);
    for (auto [key, field] : {std::pair{"coverDataUrl", &copy.cover_data_url}, std::pair{"mediaBase", &copy.media_base},
                              std::pair{"publishedAt", &copy.published_at}, std::pair{"originKey", &copy.origin_key},
                              std::pair{"baseRevision", &copy.base_revision}}) {
        auto text = optional_text(value, key);
        if (!text) return std::unexpected(text.error());
        *field = std::move(*text);
    }
    for (auto [key, field] : {std::pair{"id", &copy.id}, std::pair{"kind", &copy.kind}, std::pair{"siteId", &copy.site_id}}) {
        auto text = required_text(value, key);
        if (!text) return std::unexpected(text.error());
        *field = std::move(*text);
    }
    if (copy.kind != "trip" && copy.kind != "story") return std::unexpected(wrong("kind", "one of trip, story"));
    auto data = value.find("data");
    if (data == value.end()) return support::fail("Invalid working copy: missing `data`.");
    copy.data = *data;
    if (auto base = value.find("baseData"); base != value.end() && !base->is_null()) copy.base_data = *base;
    auto revision = value.find("revision");
    if (revision == value.end()) return support::fail("Invalid working copy: missing `revision`.");
    if (!revision->is_number_integer() || (revision->is_number_unsigned() &&
                                           revision->get<std::uint64_t>() > std::uint64_t(INT64_MAX)))
        return std::unexpected(wrong("revision", "a whole number of 64 bits"));
    copy.revision = revision->get<std::int64_t>();
    return copy;
}

Result<WorkingCopy> parse_working_copy(std::string_view text) {
    auto value = support::parse_json(text, support::Repeats::refuse);
    if (!value) return std::unexpected(value.error());
    return read_working_copy(*value);
}

Json to_json(const WorkingCopy& copy) {
    auto text_or_null = [](const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); };
    Json value = Json::object();
    value["automaticAccountSave"] = copy.automatic_account_save;
    value["recovery"] = copy.recovery ? Json{{"originalId", copy.recovery->original_id},
                                             {"source", copy.recovery->source},
                                             {"savedAt", copy.recovery->saved_at}}
                                      : Json(nullptr);
    value["coverDataUrl"] = text_or_null(copy.cover_data_url);
    value["mediaBase"] = text_or_null(copy.media_base);
    value["publishedAt"] = text_or_null(copy.published_at);
    value["id"] = copy.id;
    value["kind"] = copy.kind;
    value["siteId"] = copy.site_id;
    value["originKey"] = text_or_null(copy.origin_key);
    value["data"] = copy.data;
    value["baseData"] = copy.base_data ? *copy.base_data : Json(nullptr);
    value["baseRevision"] = text_or_null(copy.base_revision);
    value["revision"] = copy.revision;
    return value;
}

}  // namespace working_copies
