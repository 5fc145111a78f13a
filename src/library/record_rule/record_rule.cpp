// The record rule's order: the dive document, the record's fields, the recorded profiles (the record's own
// profile alone when it has no recordings), then the record's profile beside its recordings.
#include "library/record_rule/record_rule.hpp"

#include "library/record_rule/rules.hpp"

namespace library::record_rule {

support::Result<> check_record(const support::Json& record) { return check_record_with(record, nullptr); }

support::Result<> check_record_with(const support::Json& record, const ReadSamples* read) {
    auto rows_of = [&](const Json& profile) -> const SampleRows* {
        if (!read) return nullptr;
        auto found = read->find(&profile);
        return found == read->end() ? nullptr : &found->second;
    };
    try {
        auto cylinders = check_sidecar(field(record, "sidecar"));
        check_record_fields(record);
        const Json* profile = member(record, "profile");
        bool has_profile = profile && !profile->is_null();
        const Json* recordings = member(record, "recordings");
        if (recordings && !recordings->empty()) {
            for (const auto& recording : *recordings)
                if (const Json* recorded = member(recording, "profile"); recorded && !recorded->is_null())
                    check_profile(*recorded, cylinders, rows_of(*recorded));
        }
        // Without recordings the record's profile is its one recording; beside them, merges still read it.
        if (has_profile) check_profile(*profile, cylinders, rows_of(*profile));
        return {};
    } catch (const Refused& refused) {
        return support::fail(refused.message);
    }
}

}  // namespace library::record_rule
