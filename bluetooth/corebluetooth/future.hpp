// The answer the Bluetooth thread gives one command, and the one-shot slot it is put in.
// The waiting handle and the thread share the slot; the thread answers each slot once.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "bluetooth/api/types.hpp"
#include "bluetooth/common/reply_slot.hpp"

namespace lunwick::corebluetooth::internal {

namespace replies {
struct AdapterState { int state; bool operator==(const AdapterState&) const = default; };  // the platform's value
struct ReadResult { api::Bytes data; bool operator==(const ReadResult&) const = default; };
struct Connected { std::set<api::Service> services; bool operator==(const Connected&) const = default; };
struct State { int state; bool operator==(const State&) const = default; };  // the peripheral's, unchanged
struct Ok { bool operator==(const Ok&) const = default; };
struct Err { std::string text; bool operator==(const Err&) const = default; };
}  // namespace replies

// The variant order is the tag.
using CoreBluetoothReply = std::variant<replies::AdapterState, replies::ReadResult, replies::Connected,
                                        replies::State, replies::Ok, replies::Err>;

// "Ok", "Err(Device disconnected)", "ReadResult([1, 2])", "Connected({Service { … }})".
[[nodiscard]] std::string debug(const CoreBluetoothReply& reply);

// A connect's tree, one line per node in set order, for the probe and tests:
// "service S primary=true", "characteristic C properties=CharPropFlags(READ)", "descriptor D".
[[nodiscard]] std::vector<std::string> describe(const std::set<api::Service>& services);

}  // namespace lunwick::corebluetooth::internal

namespace lunwick::corebluetooth::future {

using LunwickFutureState = common::ReplySlot<internal::CoreBluetoothReply>;
using Slot = std::shared_ptr<LunwickFutureState>;

[[nodiscard]] inline Slot make_slot() { return std::make_shared<LunwickFutureState>(); }

}  // namespace lunwick::corebluetooth::future
