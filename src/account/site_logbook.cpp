/*
 * Turns a site id and record id into checked cloud addresses under the site's logbook and sends
 * one request through the account for each call. The reading calls go from configuration to
 * address to GET. An upload adds a check of the record id and payload between them, then sends a
 * PUT. Failures from any step come back as the result's error, and nothing is sent after a failed
 * step.
 */
#include "account/site_logbook.hpp"

namespace account {

AccountResult<std::string> site_logbook_url(std::string_view api_base, const std::string& site_id,
                                            const QueryPairs& query) {
    return cloud_read_url(api_base, {"sites", site_id, "logbook"}, query);
}

bool addressable_record_id(std::string_view record_id) {
    return !record_id.empty() && record_id != "." && record_id != "..";
}

// Each type is tested before the value is read, since `get_ref` throws on a mismatch. With record
// id "7", a payload whose `record.id` is the number 7 does not match, but the text "7" does.
bool upload_payload_matches(const support::Json& payload, std::string_view record_id) {
    if (!payload.is_object() || payload.contains("source")) return false;
    auto record = payload.find("record");
    if (record == payload.end() || !record->is_object()) return false;
    auto id = record->find("id");
    return id != record->end() && id->is_string() && id->get_ref<const std::string&>() == record_id;
}

AccountResult<support::Json> read_manifest(const Account& account, const std::string& site_id,
                                           const std::string& cursor) {
    auto config = account.config();
    if (!config) return std::unexpected(std::move(config.error()));
    auto url = site_logbook_url(config->api_base, site_id, {{"cursor", cursor}, {"limit", std::string(manifest_page_size)}});
    if (!url) return std::unexpected(std::move(url.error()));
    return account.http(Method::get, *url, false);
}

AccountResult<support::Json> download_record(const Account& account, const std::string& site_id,
                                             const std::string& record_id) {
    auto config = account.config();
    if (!config) return std::unexpected(std::move(config.error()));
    // This address is built for its check alone and then dropped: a refused site id is reported
    // before the record's own address is built.
    if (auto logbook = site_logbook_url(config->api_base, site_id); !logbook) return std::unexpected(logbook.error());
    auto url = site_record_url(config->api_base, site_id, record_id);
    if (!url) return std::unexpected(std::move(url.error()));
    return account.http(Method::get, *url, false);
}

AccountResult<support::Json> upload_record(const Account& account, const std::string& site_id,
                                           const std::string& record_id, const support::Json& payload,
                                           const char* refused) {
    auto config = account.config();
    if (!config) return std::unexpected(std::move(config.error()));
    if (auto logbook = site_logbook_url(config->api_base, site_id); !logbook) return std::unexpected(logbook.error());
    // Both tests are needed. A payload whose id is ".." matches the record id ".." and would pass
    // the payload check alone.
    if (!addressable_record_id(record_id) || !upload_payload_matches(payload, record_id)) return refuse(refused);
    auto url = site_record_url(config->api_base, site_id, record_id);
    if (!url) return std::unexpected(std::move(url.error()));
    return account.http(Method::put, *url, false, payload);
}

}  // namespace account
