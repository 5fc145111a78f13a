// Valid dive documents, gear, critter and sighting records for the tests of their rules and of
// imports; each test changes the one field it is about.
#pragma once

#include <string>
#include <vector>

#include "critters/critters.hpp"
#include "gear/gear.hpp"
#include "support/json.hpp"

namespace fixtures {

// The smallest dive document the record rule accepts, as its compact text with sorted keys.
inline constexpr const char* dive_document_text =
    R"({"cylinders":[],"dive":{"durationSeconds":3000,"maxDepthM":18,"mode":"open-circuit",)"
    R"("startedAt":"2024-05-01T10:00:00Z"},"gear":[],"profiles":[],"schemaVersion":1,"title":"Dive"})";

inline support::Json dive_document() { return support::Json::parse(dive_document_text); }

// A dive record the writer stores: an id, an import key and the smallest dive document.
inline support::Json dive_record(const std::string& id, const std::string& import_key) {
    return support::Json{{"id", id}, {"importKey", import_key}, {"sidecar", dive_document()}};
}

inline gear::GearItem item(std::string id = "g1", std::vector<std::string> dive_ids = {}) {
    gear::GearItem item;
    item.id = std::move(id);
    item.name = "Regulator";
    item.category = "regulator";
    item.status = "active";
    item.dive_ids = std::move(dive_ids);
    return item;
}

inline critters::Critter critter(std::string id = "c1") {
    critters::Critter critter;
    critter.id = std::move(id);
    critter.name = "Green turtle";
    critter.group = "reptile";
    critter.identification = "confirmed";
    return critter;
}

inline critters::Sighting sighting(std::string id = "s1", std::string critter_id = "c1", std::string dive_id = "d1") {
    critters::Sighting sighting;
    sighting.id = std::move(id);
    sighting.critter_id = std::move(critter_id);
    sighting.dive_id = std::move(dive_id);
    return sighting;
}

inline std::string jpeg(std::size_t total_bytes) {
    std::string url = "data:image/jpeg;base64,";
    url.resize(total_bytes, 'A');
    return url;
}

}  // namespace fixtures
