/*
 * Builds the progress event's JSON object, taking both counts as given without checking that
 * `completed` stays within `total`.
 */
#include "computers/progress.hpp"

namespace computers {

support::Json progress_payload(std::string_view operation, std::uint32_t completed, std::uint32_t total) {
    support::Json payload = support::Json::object();
    payload["completed"] = completed;
    payload["operation"] = operation;
    payload["total"] = total;
    return payload;
}

}  // namespace computers
