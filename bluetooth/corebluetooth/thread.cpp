/*
 * Starts the thread that handles an adapter's commands and ties its life to the handles that send
 * them. After the authorization check, a new thread takes the receiving end of the command channel
 * and handles messages until wait_for_message returns false or something throws. The sending end
 * sits in a Link shared by all copies of CommandSender, whose destructor closes the channel first
 * and joins second.
 */
#include "bluetooth/corebluetooth/thread.hpp"

#include <exception>
#include <optional>
#include <system_error>
#include <thread>

#include "bluetooth/common/log.hpp"
#include "bluetooth/corebluetooth/internal.hpp"

namespace lunwick::corebluetooth::internal {
namespace {

spdlog::logger& logger() { return log::target(log::internal_target); }

bool authorized(int authorization) {
    return authorization == platform::NotDetermined || authorization == platform::AllowedAlways;
}

// The thread's whole life. A fault that escapes a handler ends the thread like the end
// of its commands would; later commands then find the channel closed.
void run(platform::Platform& platform, common::Receiver<CoreBluetoothMessage> messages,
         common::Sender<CoreBluetoothEvent> events) {
    try {
        // Built inside the try, so a throwing constructor is logged as well; an exception that
        // left the thread's function would terminate the process.
        CoreBluetoothInternal state(platform, std::move(messages), std::move(events));
        while (state.wait_for_message()) {
        }
    } catch (const std::exception& error) {
        logger().error("The Bluetooth thread stopped: {}", error.what());
    } catch (...) {
        logger().error("The Bluetooth thread stopped");
    }
}

}  // namespace

struct CommandSender::Link {
    ~Link() {
        sender.reset();  // the thread sees the end of its commands
        // True when std::thread could not be started: the Link already exists then and is
        // destroyed without a thread to join.
        if (!thread.joinable()) return;
        if (thread.get_id() == std::this_thread::get_id()) {
            // It would wait for itself for ever.
            logger().error("The last command sender went on the Bluetooth thread itself");
            // Destroying a std::thread that is still joinable would call std::terminate.
            thread.detach();
            return;
        }
        thread.join();
    }

    std::optional<common::Sender<CoreBluetoothMessage>> sender;
    std::thread thread;
};

Result<> CommandSender::send(CoreBluetoothMessage message) const {
    // The optional is filled before the first CommandSender exists and emptied only in the Link's
    // destructor, so it holds a value here.
    if (!link_->sender->send(std::move(message))) return std::unexpected(Error::channel_closed());
    return {};
}

Result<CommandSender> run_corebluetooth_thread(std::shared_ptr<platform::Platform> platform,
                                               common::Sender<CoreBluetoothEvent> event_sender) {
    auto authorization = platform->authorization();
    if (!authorized(authorization)) {
        logger().warn("Authorization status {}", authorization);
        return std::unexpected(Error::not_authorized());
    }
    log::trace(logger(), [&] { return "Authorization status " + std::to_string(authorization); });
    auto [sender, receiver] = common::make_channel<CoreBluetoothMessage>(channel_capacity);
    auto link = std::make_shared<CommandSender::Link>();
    link->sender.emplace(std::move(sender));
    try {
        // The thread owns its captures, so nothing refers to the caller's stack after the return.
        // `mutable` lets the body move the channel ends on into run.
        link->thread = std::thread([platform = std::move(platform), receiver = std::move(receiver),
                                    events = std::move(event_sender)]() mutable {
            run(*platform, std::move(receiver), std::move(events));
        });
    } catch (const std::system_error& error) {
        return std::unexpected(Error::internal(std::string("failed to spawn thread: ") + error.what()));
    }
    return CommandSender(std::move(link));
}

}  // namespace lunwick::corebluetooth::internal
