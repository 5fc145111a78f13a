/*
 * Implements the peripheral's requests and the few values that change after creation. Each request
 * wraps its arguments in a closure and passes through on_loop, which posts it to the Core that
 * does the work. Names and descriptor lists are guarded by each object's own mutex, so they can be
 * read while another thread replaces them.
 */
#include "platform/bluez/objects.hpp"

#include "platform/bluez/core.hpp"

namespace lunwick::platform::bluez {

// Returns a copy made under the lock, so a caller can go through it while set_descriptors swaps
// the list.
std::vector<std::shared_ptr<Descriptor>> BluezCharacteristic::descriptors() const {
    std::lock_guard lock(mutex_);
    return descriptors_;
}

void BluezCharacteristic::set_descriptors(std::vector<std::shared_ptr<Descriptor>> found) {
    std::lock_guard lock(mutex_);
    descriptors_ = std::move(found);
}

std::optional<std::string> BluezPeripheral::name() const {
    std::lock_guard lock(mutex_);
    return name_;
}

void BluezPeripheral::set_name(std::optional<std::string> name) {
    std::lock_guard lock(mutex_);
    name_ = std::move(name);
}

// The weak pointer is locked only for the post, so a peripheral that outlives its manager does not
// keep the core alive. The task holds the peripheral itself, which must therefore already be owned
// by a shared_ptr.
void BluezPeripheral::on_loop(std::function<void(Core&, const std::shared_ptr<BluezPeripheral>&)> work) {
    auto core = core_.lock();
    if (!core) return;
    core->post([self = shared_from_this(), work = std::move(work)](Core& c) { work(c, self); });
}

void BluezPeripheral::discover_services() {
    on_loop([](Core& c, const auto& self) { c.discover_services(self); });
}

// The captured pointer keeps the service alive until the task has run, even if the caller lets go
// of it at once.
void BluezPeripheral::discover_included_services(const std::shared_ptr<Service>& service) {
    on_loop([service](Core& c, const auto& self) { c.discover_included(self, service); });
}

void BluezPeripheral::discover_characteristics(const std::shared_ptr<Service>& service) {
    on_loop([service](Core& c, const auto& self) { c.discover_characteristics(self, service); });
}

void BluezPeripheral::discover_descriptors(const std::shared_ptr<Characteristic>& characteristic) {
    on_loop([characteristic](Core& c, const auto& self) { c.discover_descriptors(self, characteristic); });
}

void BluezPeripheral::write_value(const Bytes& data, const std::shared_ptr<Characteristic>& characteristic,
                                  WriteKind kind) {
    // Taken here, not on the loop: the engine asks whether it may send the next command
    // right after handing over this one.
    if (kind == WriteKind::WithoutResponse) command_in_flight = true;
    // Posted after the flag is set, so the loop cannot handle the command while the flag still
    // shows its old value. The bytes are copied, leaving the caller free to reuse its buffer.
    on_loop([data, characteristic, kind](Core& c, const auto& self) { c.write(self, characteristic, data, kind); });
}

void BluezPeripheral::set_notify_value(bool enabled, const std::shared_ptr<Characteristic>& characteristic) {
    on_loop([enabled, characteristic](Core& c, const auto& self) { c.set_notify(self, characteristic, enabled); });
}

void BluezPeripheral::read_value(const std::shared_ptr<Characteristic>& characteristic) {
    on_loop([characteristic](Core& c, const auto& self) { c.read(self, characteristic); });
}

void BluezPeripheral::read_value(const std::shared_ptr<Descriptor>& descriptor) {
    on_loop([descriptor](Core& c, const auto& self) { c.read(self, descriptor); });
}

void BluezPeripheral::write_value(const Bytes& data, const std::shared_ptr<Descriptor>& descriptor) {
    on_loop([data, descriptor](Core& c, const auto& self) { c.write(self, descriptor, data); });
}

}  // namespace lunwick::platform::bluez
