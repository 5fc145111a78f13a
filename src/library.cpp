// Stand-in workspace: the empty snapshot in its fixed key order.
// Replaced by the real store; nothing is written to disk here.
#include "library.hpp"

namespace library {

support::Result<Library> Library::open_workspace(const std::filesystem::path& root) { return Library(root); }

support::Result<support::RawJson> Library::load() {
    return support::RawJson{
        R"({"sync":{"binding":null,"links":[]},"logbook":null,"accountCheckpoints":[],"revision":0,)"
        R"("records":[],"skippedImportKeys":[],"drafts":[],"trips":[],"tripDrafts":[],"gear":[],)"
        R"("gearServices":[],"critters":[],"sightings":[]})"};
}

}  // namespace library
