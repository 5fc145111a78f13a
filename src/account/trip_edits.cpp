/*
 * Changes trips in the cloud on behalf of the bound site. Each edit fetches the current trip,
 * tests the site's rights against that fresh state, and passes path segments and an optional body
 * to one shared sender. Tests that need no cloud data come before the fetch. Deletion also looks
 * at the site's trip list first, so that a trip already gone counts as success.
 */
#include "account/trip_edits.hpp"

#include "account/trips.hpp"

namespace account {

AccountResult<support::Json> trip_mutation(const Account& account, Method method,
                                           const std::vector<std::string>& segments,
                                           const std::optional<support::Json>& body) {
    auto config = account.config();
    if (!config) return std::unexpected(config.error());
    auto url = cloud_read_url(config->api_base, segments);
    if (!url) return std::unexpected(url.error());
    // An absent body uses the call without one, so a delete goes out with no body instead of a
    // JSON null.
    return body ? account.http(method, *url, false, *body) : account.http(method, *url, false);
}

AccountResult<support::Json> update_trip_entry(const Account& account, const std::string& site_id,
                                               const std::string& trip_id, const std::string& page_id, bool remove) {
    auto trip = account.cloud_get({"series", trip_id});
    if (!trip) return trip;
    // Applies to adding and removing alike, so it stands before the two part ways.
    if (auto writable = trips::writable_trip(*trip); !writable) return std::unexpected(writable.error());
    if (remove) {
        // Either right is enough. An organizer can remove another site's page, and a site that is
        // not the organizer can still withdraw its own.
        if (!trips::own_entry(*trip, page_id, site_id) && !trips::organizer(*trip, site_id))
            return refuse(trips::remove_own_only);
        return trip_mutation(account, Method::del, {"series", trip_id, "entries", page_id});
    }
    // Adding needs no host: the page must only be the bound site's own.
    auto page = account.cloud_get({"sites", site_id, "pages", page_id, "editor"});
    if (!page) return page;
    if (!trips::page_of_site(*page, page_id, site_id)) return refuse(trips::choose_own_story);
    return trip_mutation(account, Method::post, {"series", trip_id, "entries"}, support::Json{{"pageId", page_id}});
}

AccountResult<support::Json> update_trip_layout(const Account& account, const std::string& site_id,
                                                const std::string& trip_id, const std::string& layout) {
    // Needs nothing from the cloud, so an unsupported layout costs no request.
    if (!trips::supported_layout(layout)) return refuse(trips::unsupported_layout);
    auto trip = account.cloud_get({"series", trip_id});
    if (!trip) return trip;
    if (!trips::organizer(*trip, site_id)) return refuse(trips::layout_host_only);
    return trip_mutation(account, Method::patch, {"sites", site_id, "series", trip_id}, support::Json{{"layout", layout}});
}

AccountResult<support::Json> reorder_trip_entries(const Account& account, const std::string& site_id,
                                                  const std::string& trip_id,
                                                  const std::vector<std::string>& page_ids) {
    // The list is first judged by itself, before any request. Whether it names the trip's own
    // stories can be told only from the fetched trip, so that comparison waits until after the
    // organizer check.
    if (!trips::reorder_ids_acceptable(page_ids)) return refuse(trips::every_story_once);
    auto trip = account.cloud_get({"series", trip_id});
    if (!trip) return trip;
    if (!trips::organizer(*trip, site_id)) return refuse(trips::reorder_host_only);
    if (auto same = trips::same_stories(*trip, page_ids); !same) return std::unexpected(same.error());
    // Starts as an explicit array so that the body holds a list whatever the number of ids, in the
    // order the caller gave.
    support::Json ids = support::Json::array();
    for (const auto& id : page_ids) ids.push_back(id);
    return trip_mutation(account, Method::patch, {"series", trip_id, "entries"}, support::Json{{"pageIds", ids}});
}

AccountResult<void> delete_account_trip(const Account& account, const std::string& site_id,
                                        const std::string& trip_id) {
    // The list is read before the trip itself so that repeating a finished delete succeeds without
    // touching the trip. A list that cannot be fetched or understood is an error and is not taken
    // as absence.
    auto listed = account.cloud_get({"sites", site_id, "series"});
    if (!listed) return std::unexpected(listed.error());
    auto found = trips::listed_trip(*listed, trip_id);
    if (!found) return std::unexpected(found.error());
    if (*found == trips::Listed::absent) return {};
    auto trip = account.cloud_get({"series", trip_id});
    if (!trip) return std::unexpected(trip.error());
    // Being in the site's list is not enough to delete: the site must also be the organizer in the
    // trip's own data.
    if (!trips::organizer(*trip, site_id)) return refuse(trips::delete_host_only);
    auto deleted = trip_mutation(account, Method::del, {"sites", site_id, "series", trip_id});
    if (!deleted) return std::unexpected(deleted.error());
    return {};
}

}  // namespace account
