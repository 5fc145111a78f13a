/*
 * Turns a Download into compact JSON text and reads one back from parsed JSON. The writer appends
 * keys by hand in a fixed order and leaves the dives and transfer counters to their own writers.
 * The reader gives read_record a table that binds the same key names to fields or to small
 * lambdas, so a key renamed on one side must be renamed on the other.
 */
#include "computers/download_record.hpp"

#include "computers/record_reader.hpp"
#include "support/json_text.hpp"

namespace computers {

void append_json(std::string& out, const Download& d) {
    out += "{\"downloadedAt\":";
    support::append_integer(out, d.downloaded_at);
    out += ",\"token\":";
    support::append_string(out, d.token);
    out += ",\"dives\":[";
    for (std::size_t i = 0; i < d.dives.size(); ++i) {
        // The comma goes before every element but the first, so an empty list gives [] and none
        // ends in a comma.
        if (i) out += ',';
        protocol::append_json(out, d.dives[i]);
    }
    out += "],\"warnings\":[";
    for (std::size_t i = 0; i < d.warnings.size(); ++i) {
        if (i) out += ',';
        support::append_string(out, d.warnings[i]);
    }
    out += "],\"completed\":";
    support::append_bool(out, d.completed);
    out += ",\"checkpointEligible\":";
    support::append_bool(out, d.checkpoint_eligible);
    out += ",\"skippedEntries\":";
    support::append_integer(out, d.skipped_entries);
    out += ",\"newestFingerprint\":";
    // An absent fingerprint is written as null, whereas an absent transfer loses its key
    // altogether. Other code comparing the saved text depends on both forms staying as they are.
    if (d.newest_fingerprint) support::append_string(out, *d.newest_fingerprint);
    else out += "null";
    if (d.transfer) {
        out += ",\"transfer\":";
        protocol::append_json(out, *d.transfer);
    }
    out += '}';
}

// `points`, when given, holds one list per dive, matched by position. With three dives and two
// lists, the third dive is read with a null pointer, as all are when `points` is null. A failure
// returns the error alone, and the half-filled Download is dropped.
support::Result<Download> read_download(const support::Json& value, std::vector<std::vector<protocol::Point>>* points) {
    using support::Json;
    using support::Result;
    Download d;
    // Like the lambdas after it, this writes straight into `d` by reference, so it may run only
    // while this call lasts.
    auto dives = [&](const Json& v) -> Result<> {
        if (!v.is_array()) return std::unexpected(invalid_type(v, "a sequence"));
        d.dives.reserve(v.size());
        for (std::size_t i = 0; i < v.size(); ++i) {
            auto taken = points && i < points->size() ? &(*points)[i] : nullptr;
            auto dive = protocol::read_raw_dive(v[i], taken);
            // The first bad dive ends the read; a partial list of dives is not returned.
            if (!dive) return std::unexpected(dive.error());
            d.dives.push_back(std::move(*dive));
        }
        return {};
    };
    auto warnings = [&](const Json& v) -> Result<> {
        if (!v.is_array()) return std::unexpected(invalid_type(v, "a sequence"));
        for (const auto& warning : v) {
            if (!warning.is_string()) return std::unexpected(invalid_type(warning, "a string"));
            d.warnings.push_back(warning.get<std::string>());
        }
        return {};
    };
    // Null leaves the field empty, which matches what the writer puts out for an absent
    // fingerprint. Any other value that is not a string is an error.
    auto newest = [&](const Json& v) -> Result<> {
        if (v.is_null()) return {};
        if (!v.is_string()) return std::unexpected(invalid_type(v, "a string"));
        d.newest_fingerprint = v.get<std::string>();
        return {};
    };
    auto transfer = [&](const Json& v) -> Result<> {
        if (v.is_null()) return {};
        auto read = protocol::read_transfer_stats(v);
        if (!read) return std::unexpected(read.error());
        d.transfer = std::move(*read);
        return {};
    };
    // The plain fields are bound by address and filled in place. The two entries marked false are
    // the values a Download can lack, and their lambdas take null as absent.
    auto read = read_record(value, "Download",
                            {{"downloadedAt", &d.downloaded_at},
                             {"token", &d.token},
                             {"dives", dives},
                             {"warnings", warnings},
                             {"completed", &d.completed},
                             {"checkpointEligible", &d.checkpoint_eligible},
                             {"skippedEntries", &d.skipped_entries},
                             {"newestFingerprint", newest, false},
                             {"transfer", transfer, false}});
    if (!read) return std::unexpected(read.error());
    return d;
}

}  // namespace computers
