/*
 * Turns replies and discovered service trees into text. One function gives a whole reply on a
 * single line, the other lists a tree with a line per node, and both take their order from the
 * sets they walk.
 */
#include "bluetooth/corebluetooth/future.hpp"

#include <fmt/format.h>

namespace lunwick::corebluetooth::internal {

std::string debug(const CoreBluetoothReply& reply) {
    struct Visitor {
        std::string operator()(const replies::AdapterState& r) const { return fmt::format("AdapterState({})", r.state); }
        std::string operator()(const replies::ReadResult& r) const { return "ReadResult(" + api::debug_bytes(r.data) + ")"; }
        std::string operator()(const replies::Connected& r) const {
            std::string text;
            // The separator depends on whether text is still empty, so no comma leads or trails:
            // services A and B give "Connected({A, B})" and an empty set gives "Connected({})".
            for (const auto& service : r.services) text += (text.empty() ? "" : ", ") + api::debug(service);
            return "Connected({" + text + "})";
        }
        std::string operator()(const replies::State& r) const { return fmt::format("State({})", r.state); }
        std::string operator()(const replies::Ok&) const { return "Ok"; }
        std::string operator()(const replies::Err& r) const { return "Err(" + r.text + ")"; }
    };
    // The visitor has no catch-all, so a new reply type will not compile until it gets its text.
    return std::visit(Visitor{}, reply);
}

std::vector<std::string> describe(const std::set<api::Service>& services) {
    std::vector<std::string> lines;
    // Depth first: a service's characteristics, each followed by its descriptors, come before the
    // next service.
    for (const auto& service : services) {
        lines.push_back(fmt::format("service {} primary={}", service.uuid.to_string(), service.primary));
        for (const auto& characteristic : service.characteristics) {
            lines.push_back(fmt::format("characteristic {} properties={}", characteristic.uuid.to_string(),
                                        api::debug(characteristic.properties)));
            for (const auto& descriptor : characteristic.descriptors)
                lines.push_back("descriptor " + descriptor.uuid.to_string());
        }
    }
    return lines;
}

}  // namespace lunwick::corebluetooth::internal
