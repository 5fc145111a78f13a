/*
 * Serves the gear and critter inventories of sites and account logbooks, together with the places,
 * buddies, profiles and buddy invitations of an account. Every route served here first needs a
 * signed-in user; inventories then need ownership of their site or logbook. Each inventory is held
 * under its own key and changed by revision: a client sends the revision it last read, and a
 * mismatch is refused. Revisions are hashes of the item's canonical text, so they depend on
 * content alone. Places, buddies and accepted invitations come from the seed, while new
 * invitations are gathered as they are posted.
 */
#include "inventory.hpp"

#include <openssl/sha.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <vector>

namespace test_cloud {
namespace {

using nlohmann::json;

// The most entries one listing reply holds; the cursor moves on by the number actually sent.
constexpr std::size_t page_size = 200;

// Replies keep the order their members are written in here.
void send(httplib::Response& response, int status, const nlohmann::ordered_json& body) {
    response.status = status;
    response.set_content(body.dump(), "application/json");
}

std::vector<std::string> segments_of(const std::string& path) {
    std::vector<std::string> segments;
    std::size_t start = 1;
    // The <= keeps an empty segment after a trailing "/": "/gear/" gives "gear" and "", which the
    // inventory code refuses as an empty id.
    while (start <= path.size()) {
        auto end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        segments.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return segments;
}

// Appends value as text with sorted keys, no spaces and one spelling for each whole number, so
// equal data gives equal text however the client ordered or formatted it. Nested values are
// written by the same function, and array order is kept because it carries meaning.
void write_canonical(const json& value, std::string& out) {
    switch (value.type()) {
    case json::value_t::object: {
        out += '{';
        bool first = true;
        for (const auto& [key, member] : value.items()) {  // json's objects keep their keys sorted
            if (!first) out += ',';
            first = false;
            // Dumping the key as a JSON string adds its quotes and escapes.
            out += json(key).dump();
            out += ':';
            write_canonical(member, out);
        }
        out += '}';
        return;
    }
    case json::value_t::array: {
        out += '[';
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (i) out += ',';
            write_canonical(value[i], out);
        }
        out += ']';
        return;
    }
    case json::value_t::number_float: {
        double number = value.get<double>();
        if (number == 0) number = 0;  // negative zero is written 0
        // Whole floats are written without a fraction, so 2.0 becomes "2", just like the integer
        // 2, while 0.5 takes the library's own form. The bound keeps the digits to at most 21 and
        // a sign, which fits the 32-byte buffer.
        if (std::trunc(number) == number && std::fabs(number) < 1e21) {
            char text[32];
            std::snprintf(text, sizeof text, "%.0f", number);
            out += text;
        } else {
            out += json(number).dump();
        }
        return;
    }
    default:
        out += value.dump();
    }
}

// Gives 64 lowercase hex digits of SHA-256 over the canonical text. Two writes of the same data
// therefore share a revision, even when their keys came in a different order.
std::string revision_of(const json& data) {
    auto text = canonical_text(data);
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char byte : digest) {
        // High half first: a byte of 0xa7 is written "a7".
        hex += digits[byte >> 4];
        hex += digits[byte & 15];
    }
    return hex;
}

bool owns_site(Accounts& accounts, const std::string& user_id, const std::string& site_id) {
    for (const auto& site : accounts.sites_of(user_id))
        if (site.value("id", "") == site_id) return true;
    return false;
}

std::string ascii_lower(std::string text) {
    // tolower is undefined for negative values, so bytes above 127 must pass through unsigned char
    // first.
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

nlohmann::ordered_json item_reply(const std::string& kind, const std::string& id, const json& data,
                                  const std::string& revision) {
    return {{"kind", kind}, {"id", id}, {"data", data}, {"revision", revision}};
}

}  // namespace

std::string canonical_text(const json& value) {
    std::string out;
    write_canonical(value, out);
    return out;
}

Inventories::Inventories(const json& seed) {
    if (!seed.is_object()) return;
    // Each key is taken only when it has the expected type; a missing or mistyped one leaves its
    // member as it was constructed.
    if (auto found = seed.find("places"); found != seed.end() && found->is_array()) places_ = *found;
    if (auto found = seed.find("buddies"); found != seed.end() && found->is_array()) buddies_ = *found;
    if (auto found = seed.find("acceptedInvitations"); found != seed.end() && found->is_object()) accepted_ = *found;
}

// Returns false, with the response untouched, for paths that are not served here. After a match it
// returns true, whether the request succeeded or was refused.
bool Inventories::serve(const httplib::Request& request, httplib::Response& response, Accounts& accounts,
                        AccountLogbooks& logbooks, const std::function<std::optional<User>()>& signed_in) {
    auto segments = segments_of(request.path);
    auto n = segments.size();
    std::string key;
    std::size_t rest = 0;
    if (n >= 3 && segments[0] == "sites" && segments[2] == "inventory") {
        // The prefix keeps a site and a logbook with the same id apart.
        // "/sites/s1/inventory/gear/g7" gives the key "sites/s1" and rest 3, the index where the
        // part after "inventory" begins.
        key = "sites/" + segments[1];
        rest = 3;
    } else if (n >= 4 && segments[0] == "account" && segments[1] == "logbooks" && segments[3] == "inventory") {
        key = "logbooks/" + segments[2];
        // These paths have one more leading segment than the site ones, hence 4.
        rest = 4;
    } else if (!((n == 2 && segments[0] == "account" &&
                  (segments[1] == "dive-places" || segments[1] == "dive-buddies" ||
                   segments[1] == "dive-buddy-invitations")) ||
                 (n == 3 && segments[0] == "account" && segments[1] == "dive-buddy-invitations" &&
                  segments[2] == "status") ||
                 (n == 2 && segments[0] == "profiles"))) {
        return false;
    }
    auto user = signed_in();
    if (!user) return true;
    // An empty key means one of the account or profile paths matched. It is handled before mutex_
    // is taken, because buddies locks it for itself.
    if (key.empty()) {
        buddies(request, response, request.path);
        return true;
    }
    // The id is read from the segment that built the key: index 1 for a site, 2 for a logbook.
    bool owned = key.starts_with("sites/") ? owns_site(accounts, user->id, segments[1])
                                           : logbooks.owns(user->id, segments[2]);
    if (!owned) {
        send(response, 404, {{"message", "Not found."}});
        return true;
    }
    std::string tail;
    // Rebuilds the rest with its leading "/", as segments_of expects: "/gear/g7" for one item, or
    // nothing for the listing.
    for (std::size_t i = rest; i < n; ++i) tail += "/" + segments[i];
    std::lock_guard lock(mutex_);
    // The lookup creates an empty inventory on first use. Ownership was checked above, so refused
    // requests add no entries.
    inventory(request, response, inventories_[key], tail);
    return true;
}

// An empty rest lists the inventory; otherwise it names one item as kind and id. Must be called
// with mutex_ held, since items is changed in place.
void Inventories::inventory(const httplib::Request& request, httplib::Response& response, Inventory& items,
                            const std::string& rest) {
    if (rest.empty()) {
        if (request.method != "GET") return send(response, 405, {{"message", "Method not allowed."}});
        std::size_t start = 0;
        if (request.has_param("cursor")) {
            const auto cursor = request.get_param_value("cursor");
            // Nine digits at most, so stoul cannot overflow and needs no exception handling.
            if (cursor.empty() || cursor.find_first_not_of("0123456789") != std::string::npos || cursor.size() > 9)
                return send(response, 400, {{"message", "Invalid cursor."}, {"code", "invalid_cursor"}});
            start = std::stoul(cursor);
        }
        auto page = nlohmann::ordered_json::array();
        std::size_t index = 0;
        for (const auto& [name, item] : items) {
            // Skipping counts deleted entries too, so marking an item deleted does not move the
            // others to another page.
            if (index++ < start) continue;
            if (page.size() == page_size) break;
            nlohmann::ordered_json entry = {{"kind", name.first}, {"id", name.second}, {"revision", item.revision}};
            // Deleted items stay in the listing with this mark, so a client that still holds one
            // learns that it is gone.
            if (item.deleted) entry["deleted"] = true;
            page.push_back(std::move(entry));
        }
        // With 450 entries the replies carry "200", "400" and then "", which means there are no
        // more. A start past the end gives an empty page and "" as well.
        auto next = start + page.size();
        return send(response, 200, {{"items", page}, {"cursor", next < items.size() ? std::to_string(next) : ""}});
    }
    auto parts = segments_of(rest);
    if (parts.size() != 2 || (parts[0] != "gear" && parts[0] != "critter") || parts[1].empty())
        return send(response, 404, {{"message", "Not found."}});
    const auto& kind = parts[0];
    const auto& id = parts[1];
    auto found = items.find({kind, id});
    auto gone = [&] {
        send(response, 410, {{"message", "This item was deleted."}, {"code", "inventory_deleted"}});
    };
    auto stale = [&] {
        send(response, 409, {{"message", "The item changed since it was read."}, {"code", "revision_conflict"}});
    };
    if (request.method == "GET") {
        if (found == items.end()) return send(response, 404, {{"message", "Not found."}});
        if (found->second.deleted) return gone();
        return send(response, 200, item_reply(kind, id, found->second.data, found->second.revision));
    }
    // Every method but GET needs a JSON object with expectedRevision, DELETE included, so a
    // request without one gets 400 before its method is looked at.
    auto body = json::parse(request.body, nullptr, false);
    if (!body.is_object()) return send(response, 400, {{"message", "The body is not a JSON object."}});
    auto expected = body.find("expectedRevision");
    if (expected == body.end() || !(expected->is_null() || expected->is_string()))
        return send(response, 400, {{"message", "expectedRevision must be text or null."}});
    bool live = found != items.end() && !found->second.deleted;
    bool matches = live ? *expected == found->second.revision : expected->is_null();
    if (request.method == "PUT") {
        // The kind and id inside the data must repeat those in the path, or an item would be
        // stored under an address it does not name.
        auto data = body.find("data");
        if (data == body.end() || !data->is_object() || data->value("kind", "") != kind ||
            !data->contains("item") || !(*data)["item"].is_object() || (*data)["item"].value("id", "") != id)
            return send(response, 400, {{"message", "The item does not match its address."}});
        // Deletion is final: a later PUT gets 410 even with a null expectedRevision, so an
        // out-of-date client cannot bring the item back.
        if (found != items.end() && found->second.deleted) return gone();
        if (!matches) return stale();
        // Creates the entry or replaces the existing one. The revision is computed from the stored
        // data, and the reply hands it back for the client's next write.
        auto& item = items[{kind, id}];
        item.data = *data;
        item.revision = revision_of(*data);
        return send(response, 200, item_reply(kind, id, item.data, item.revision));
    }
    // Only gear can be deleted; the same request for a critter falls through to the 405 at the
    // end.
    if (request.method == "DELETE" && kind == "gear") {
        if (found == items.end()) return send(response, 404, {{"message", "Not found."}});
        if (found->second.deleted) return gone();
        if (!matches) return stale();
        // The entry is marked, not erased, because the 410 replies and the listing depend on
        // finding it.
        found->second.deleted = true;
        return send(response, 200, {{"deleted", true}, {"kind", kind}, {"id", id}});
    }
    send(response, 405, {{"message", "Method not allowed."}});
}

void Inventories::buddies(const httplib::Request& request, httplib::Response& response, const std::string& path) {
    // Finds q anywhere in the name, ignoring ASCII case, so "ann" matches "Joanna". A missing q is
    // empty and matches every object in the list.
    auto matching = [&](const json& list) {
        auto query = ascii_lower(request.get_param_value("q"));
        json items = json::array();
        for (const auto& entry : list)
            if (entry.is_object() && ascii_lower(entry.value("name", "")).find(query) != std::string::npos)
                items.push_back(entry);
        return json{{"items", items}};
    };
    if (request.method == "GET" && path == "/account/dive-places") return send(response, 200, matching(places_));
    if (request.method == "GET" && path == "/account/dive-buddies") return send(response, 200, matching(buddies_));
    if (request.method == "GET" && path.starts_with("/profiles/")) {
        // What follows the prefix is a site id, looked up among the seeded buddies, so someone
        // outside that list has no profile here.
        auto site_id = path.substr(std::string("/profiles/").size());
        for (const auto& buddy : buddies_)
            if (buddy.is_object() && buddy.value("siteId", "") == site_id)
                return send(response, 200, {{"site", buddy}});
        return send(response, 404, {{"message", "Profile not found."}});
    }
    if (request.method != "POST") return send(response, 405, {{"message", "Method not allowed."}});
    auto body = json::parse(request.body, nullptr, false);
    // The lists read by the GET branches above are not changed after construction; the invitations
    // below are, so they are read and written under the lock.
    std::lock_guard lock(mutex_);
    if (path == "/account/dive-buddy-invitations/status") {
        if (!body.is_object() || !body.contains("ids") || !body["ids"].is_array())
            return send(response, 400, {{"message", "ids must be a list."}});
        auto items = nlohmann::ordered_json::array();
        for (const auto& id : body["ids"]) {
            if (!id.is_string()) continue;
            auto text = id.get<std::string>();
            // Seeded acceptance wins over a posted invitation, so an id found in both is reported
            // as accepted. An id found in neither is left out of the reply and does not fail the
            // request.
            if (auto accepted = accepted_.find(text); accepted != accepted_.end())
                items.push_back({{"id", text}, {"status", "accepted"}, {"profile", {{"siteId", *accepted}}}});
            else if (invitations_.contains(text))
                items.push_back({{"id", text}, {"status", "pending"}});
        }
        return send(response, 200, {{"items", items}});
    }
    if (!body.is_object() || !body.contains("id") || !body["id"].is_string() || !body.contains("email") ||
        !body["email"].is_string() || !body.contains("resend") || !body["resend"].is_boolean())
        return send(response, 400, {{"message", "Invalid invitation."}});
    auto id = body["id"].get<std::string>();
    // A repeated id is refused unless resend is true, in which case the new body replaces the
    // stored one. For an id not seen before, resend makes no difference.
    if (invitations_.contains(id) && !body["resend"].get<bool>())
        return send(response, 409, {{"message", "This buddy was already invited."}, {"code", "already_invited"}});
    invitations_[id] = body;
    send(response, 200, {{"id", id}, {"status", "pending"}});
}

}  // namespace test_cloud
