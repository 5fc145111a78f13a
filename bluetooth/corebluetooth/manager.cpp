/*
 * Starts one back end per call and turns the platform's first report into an adapter list.
 * Commands go to the Bluetooth thread, whose events flow through one channel to a dispatcher
 * thread; a second channel brings that dispatcher its barrier slots. The command sender, the
 * barrier sender and the dispatcher's handle end up in one link, which the pending result holds
 * and then shares with the adapter.
 */
#include "bluetooth/corebluetooth/manager.hpp"

#include <system_error>
#include <thread>

#include "bluetooth/common/log.hpp"
#include "bluetooth/corebluetooth/adapter.hpp"
#include "bluetooth/corebluetooth/dispatcher.hpp"
#include "bluetooth/corebluetooth/thread.hpp"

namespace lunwick::corebluetooth::manager {
namespace {

spdlog::logger& logger() { return log::target("lunwick::corebluetooth::manager"); }

}  // namespace

api::Pending<std::vector<std::shared_ptr<api::Central>>> Manager::adapters() {
    using Adapters = std::vector<std::shared_ptr<api::Central>>;
    auto [event_sender, event_receiver] =
        common::make_channel<internal::CoreBluetoothEvent>(internal::channel_capacity);
    auto commands = internal::run_corebluetooth_thread(platform_, std::move(event_sender));
    if (!commands) return api::Pending<Adapters>::ready(std::unexpected(commands.error()));
    logger().debug("Waiting on adapter connect");

    auto manager = std::make_shared<peripheral::AdapterManager>();
    auto first_state = future::make_slot();
    auto [barrier_sender, barrier_receiver] = common::make_channel<future::Slot>(internal::channel_capacity);
    std::thread dispatcher;
    try {
        // The closure owns both receivers, so if the thread cannot start they are destroyed before
        // the catch block runs. `manager` and `first_state` are copied instead, because the
        // continuation below needs them too.
        dispatcher = std::thread([events = std::move(event_receiver), barriers = std::move(barrier_receiver), manager,
                                  first_state]() mutable {
            dispatcher::run(std::move(events), std::move(barriers), std::move(manager), std::move(first_state));
        });
    } catch (const std::system_error& error) {
        // `commands` goes here: the Bluetooth thread ends and is joined.
        return api::Pending<Adapters>::ready(
            std::unexpected(Error::internal(std::string("failed to spawn thread: ") + error.what())));
    }
    auto link = std::make_shared<link::AdapterLink>(std::move(*commands), std::move(barrier_sender), std::move(dispatcher));
    // The callback's copy of `link` keeps both threads running while the caller waits, and the
    // adapter takes its own share before that copy goes.
    return api::Pending<Adapters>::from_slot(
        first_state, [manager, link](internal::CoreBluetoothReply reply) -> Result<Adapters> {
            if (!std::holds_alternative<internal::replies::Ok>(reply))
                return std::unexpected(Error::adapter_failed_to_connect());
            logger().debug("Adapter connected");
            return Adapters{std::make_shared<adapter::Adapter>(manager, link)};
        });
}

}  // namespace lunwick::corebluetooth::manager
