/*
 * Answers the request bytes written to a simulated dive computer with the reply notifications it
 * would send. A write goes through the request reader; once a request is complete it is logged,
 * checked against the scenario's faults, and turned into one payload, which is then split into
 * notifications. Dives are serialised and given addresses at construction, so manifest pages and
 * downloads draw on the same layout. Downloading takes a fixed order: an upload request opens a
 * transfer, numbered block requests drain it, and an exit request closes it.
 */
#include "device.hpp"

#include <algorithm>

namespace dcsim {

namespace {

constexpr std::uint8_t rdbi = 0x22, wdbi = 0x2E, upload = 0x35, transfer = 0x36, transfer_exit = 0x37;
constexpr std::uint8_t negative = 0x7F, out_of_range = 0x31, not_supported = 0x11;
constexpr std::uint8_t reply_offset = 0x40;
constexpr std::uint8_t announced_block = 0xFE;  // the client reads and ignores it
constexpr std::uint32_t native_base = 0x80000000, legacy_base = 0xC0000000, manifest_address = 0xE0000000;
constexpr std::size_t page_size = 0x600, records_per_page = 48, record_size = 32, largest_chunk = 252;
constexpr std::uint16_t valid_mark = 0xA5C4, deleted_mark = 0x5A23;
constexpr std::uint16_t shutdown_id = 0x9020, hardware_id = 0x8050, clock_first = 0x9030;

// Reads `width` bytes, at most four, as a big-endian number. The index is unchecked, so callers
// test the request length first.
std::uint32_t be(const Bytes& b, std::size_t at, unsigned width) {
    std::uint32_t v = 0;
    for (unsigned i = 0; i < width; ++i) v = v << 8 | b[at + i];
    return v;
}

void put(Bytes& out, std::uint32_t value, unsigned width) {
    for (unsigned i = 0; i < width; ++i) out.push_back(std::uint8_t(value >> (8 * (width - 1 - i))));
}

Bytes nak(std::uint8_t command, std::uint8_t code = out_of_range) { return {negative, command, code}; }

// The first hardware word the computer's model goes by, for the old detection path.
std::optional<std::uint16_t> hardware_word(unsigned model) {
    static const std::pair<unsigned, std::uint16_t> words[] = {
        {3, 0x0404}, {5, 0x0707}, {6, 0x0C0D}, {7, 0x0E0D},  {8, 0x0F0F},  {9, 0x1512},
        {10, 0xB407}, {11, 0x704C}, {12, 0xC0E0}, {13, 0x1712}};
    for (const auto& [m, word] : words)
        if (m == model) return word;
    return std::nullopt;
}

// Packs up to eight hex digits, four bits each: "1A2B" gives 0x1A2B. Or-ing 0x20 folds upper case
// to lower, and a character that is no hex digit counts as 0.
std::uint32_t serial_number(const std::string& text) {
    std::uint32_t value = 0;
    for (char c : text.substr(0, 8)) {
        int d = c >= '0' && c <= '9' ? c - '0' : (c | 0x20) >= 'a' && (c | 0x20) <= 'f' ? (c | 0x20) - 'a' + 10 : 0;
        value = value << 4 | unsigned(d);
    }
    return value;
}

// The number in a firmware text such as "V95 Classic": its digits after the first character.
unsigned firmware_number(const std::string& text) {
    unsigned value = 0;
    for (std::size_t i = 1; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) value = value * 10 + unsigned(text[i] - '0');
    return value;
}

// The last chunk may be shorter: a manifest page of 1536 bytes gives six chunks of 252 and one of
// 24. An empty source gives none.
std::vector<Bytes> cut(const Bytes& source, std::size_t size) {
    std::vector<Bytes> chunks;
    for (std::size_t at = 0; at < source.size(); at += size)
        chunks.emplace_back(source.begin() + long(at), source.begin() + long(std::min(source.size(), at + size)));
    return chunks;
}

}  // namespace

Device::Device(DeviceScenario scenario)
    : scenario_(std::move(scenario)), dives_(all_dives(scenario_)), clock_(scenario_.clock),
      fault_seen_(scenario_.faults.size(), 0) {
    // Built from `scenario_`, since the parameter has been moved from by now.
    const Identity identity{scenario_.model, serial_number(scenario_.serial), firmware_number(scenario_.firmware)};
    for (const auto& d : dives_) plain_.push_back(write_dive(d, scenario_.format, identity));
    // Laid out oldest first from the start of the log, as a computer fills it.
    address_.resize(dives_.size());
    std::uint32_t at = 0;
    // Dives are held newest first, so counting down starts with the oldest. With sizes 300
    // (newest) and 200 (oldest), the oldest gets address 0 and the newest 200.
    for (std::size_t i = dives_.size(); i-- > 0;) {
        address_[i] = at;
        at += std::uint32_t(plain_[i].size());
    }
}

void Device::connect() {
    std::lock_guard lock(mutex_);
    // The clock, the request log and the fault counts are left alone, so a fault's occurrence is
    // counted across connections. A fresh reader discards a request left half received by the
    // previous connection.
    connected_ = true;
    page_cursor_ = 0;
    transfer_.reset();
    reader_ = RequestReader{};
}

bool Device::connected() const {
    std::lock_guard lock(mutex_);
    return connected_;
}

std::vector<std::string> Device::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::array<std::uint32_t, 4> Device::clock() const {
    std::lock_guard lock(mutex_);
    return clock_;
}

std::uint32_t Device::log_base() const { return scenario_.format == Format::Native ? native_base : legacy_base; }

Answer Device::on_write(const Bytes& write) {
    // Held while the handlers run, which use the guarded fields without locking. The mutex is not
    // recursive, so a handler must not call connected(), requests() or clock().
    std::lock_guard lock(mutex_);
    if (!connected_) return {};
    auto request = reader_.feed(write);
    if (!request) return {};
    // Logged before faults are looked at, so a request that is refused or cut off still shows up.
    requests_.push_back(hex(*request));

    std::vector<const Fault*> firing;
    for (std::size_t i = 0; i < scenario_.faults.size(); ++i) {
        const auto& f = scenario_.faults[i];
        // A fault matches on a prefix of the request, and an empty prefix matches every request.
        // The count goes up only on a match, thanks to the short circuit, and the fault fires on
        // that one occurrence: with `occurrence` 2, the second match fires and the third does not.
        if (request->size() >= f.request.size() && std::equal(f.request.begin(), f.request.end(), request->begin()) &&
            ++fault_seen_[i] == f.occurrence)
            firing.push_back(&f);
    }
    auto fires = [&](Fault::Action action) {
        return std::any_of(firing.begin(), firing.end(), [&](const Fault* f) { return f->action == action; });
    };
    // Disconnect wins over the other actions, and the request never reaches its handler.
    if (fires(Fault::Action::Disconnect)) {
        connected_ = false;
        transfer_.reset();
        return {{}, true};
    }
    // An injected refusal bypasses the handler, so no state moves. A refused block request, for
    // example, can be repeated with the same counter and still gets its chunk.
    auto payload = fires(Fault::Action::Nak) ? std::optional(nak(request->front())) : handle(*request);
    // The shutdown has already cleared `connected_`; the answer is empty and its `disconnect` flag
    // stays false.
    if (!payload) return {};

    Answer answer;
    for (auto& n : reply_notifications(*payload, scenario_.notification_size))
        answer.notifications.push_back({scenario_.notification_delay_ms, std::move(n)});
    for (const Fault* f : firing) {
        auto& list = answer.notifications;
        if (f->action == Fault::Action::Delay) list.front().delay_ms += f->delay_ms;
        if (f->action == Fault::Action::Drop && !list.empty()) {
            // Without an index the last notification is dropped, and an index past the end is
            // clamped to it: 7 in a list of three drops the third.
            const std::size_t index = std::min<std::size_t>(f->notification.value_or(list.size() - 1), list.size() - 1);
            list.erase(list.begin() + long(index));
        }
    }
    return answer;
}

// One reply payload, or nothing for the shutdown (which ends the connection).
std::optional<Bytes> Device::handle(const Bytes& request) {
    const std::uint8_t command = request[0];
    // Lengths are matched exactly here and below, which is what makes the fixed offsets in the
    // handlers valid. A known command of the wrong length falls through to "not supported".
    if (command == rdbi && request.size() == 3) {
        auto data = read_identifier(std::uint16_t(be(request, 1, 2)));
        if (!data) return nak(rdbi);
        Bytes reply{rdbi + reply_offset, request[1], request[2]};
        reply.insert(reply.end(), data->begin(), data->end());
        return reply;
    }
    if (command == wdbi && request.size() >= 3) return write_identifier(std::uint16_t(be(request, 1, 2)), request);
    if (command == upload && request.size() == 10) return start_transfer(request);
    if (command == transfer && request.size() == 2) return next_block(request);
    if (command == transfer_exit && request.size() == 1) {
        transfer_.reset();
        return Bytes{transfer_exit + reply_offset, 0x00};
    }
    return nak(command, not_supported);
}

std::optional<Bytes> Device::read_identifier(std::uint16_t id) const {
    Bytes data;
    switch (id) {
    case 0x8060: return Bytes{std::uint8_t(scenario_.model)};
    case 0x8010: return Bytes(scenario_.serial.begin(), scenario_.serial.end());
    case 0x8011: return Bytes(scenario_.firmware.begin(), scenario_.firmware.end());
    case 0x8021:
        data.push_back(0);
        put(data, log_base(), 4);
        // Nine bytes in all: a zero, the four-byte log base, and four more zeros.
        data.resize(9, 0);
        return data;
    case hardware_id:
        if (auto word = hardware_word(scenario_.model)) {
            put(data, *word, 2);
            return data;
        }
        return std::nullopt;
    default:
        if (id >= clock_first && id < clock_first + 4) {
            put(data, clock_[id - clock_first], 4);
            return data;
        }
        return std::nullopt;
    }
}

std::optional<Bytes> Device::write_identifier(std::uint16_t id, const Bytes& request) {
    // A shutdown request of another length or value falls to the check below and is refused, as
    // its identifier lies outside the clock range.
    if (id == shutdown_id && request.size() == 4 && request[3] == 0) {
        connected_ = false;
        transfer_.reset();
        return std::nullopt;
    }
    // Seven bytes are the command, two of identifier and four of value.
    if (id < clock_first || id >= clock_first + 4 || request.size() != 7) return nak(wdbi);
    clock_[id - clock_first] = be(request, 3, 4);
    return Bytes{wdbi + reply_offset, request[1], request[2]};
}

Bytes Device::manifest_page(std::size_t page) const {
    Bytes out;
    // Page 1 covers dives 48 to 95. A page beyond the last dive runs no iteration and comes out as
    // filler alone.
    for (std::size_t i = page * records_per_page; i < std::min(dives_.size(), (page + 1) * records_per_page); ++i) {
        Bytes record;
        put(record, dives_[i].deleted ? deleted_mark : valid_mark, 2);
        record.resize(4, 0);
        put(record, dives_[i].start, 4);
        record.resize(20, 0);
        // Relative to the log base, which the client must add before asking for the dive.
        put(record, address_[i], 4);
        record.resize(record_size, 0);
        out.insert(out.end(), record.begin(), record.end());
    }
    // 48 records of 32 bytes fill the page exactly, so with 48 dives the end of the list shows
    // only on the next page.
    out.resize(page_size, 0xFF);  // neither mark: the list ends
    return out;
}

Bytes Device::start_transfer(const Bytes& request) {
    const std::uint8_t flags = request[1];
    // Layout: command, flags, a fixed 0x34, four bytes of address, three of size. Refusals return
    // before `transfer_` is assigned, so a transfer already open survives them.
    const std::uint32_t address = be(request, 3, 4), size = be(request, 7, 3);
    if (request[2] != 0x34) return nak(upload);
    Transfer t;
    if (flags == 0x00 && address == manifest_address && size == page_size) {
        // Every page is asked for at the same address; the cursor alone decides which one is sent,
        // and only connect() rewinds it.
        t.chunks = cut(manifest_page(page_cursor_++), largest_chunk);
    } else if (flags == 0x10 && size == 0xFFFFFF) {
        // Only the exact start of a dive is accepted. An address below the base wraps around to a
        // large unsigned value and so matches no small offset.
        auto found = std::find(address_.begin(), address_.end(), address - log_base());
        if (found == address_.end()) return nak(upload);
        // Dives travel compressed, whereas manifest pages are cut up as they are.
        t.chunks = compress(plain_[std::size_t(found - address_.begin())], largest_chunk);
    } else {
        return nak(upload);
    }
    transfer_ = std::move(t);
    return Bytes{upload + reply_offset, 0x10, announced_block};
}

Bytes Device::next_block(const Bytes& request) {
    // The counter starts at 1 and must match. A mismatch consumes nothing, so the expected block
    // can still be fetched.
    if (!transfer_ || request[1] != transfer_->counter) return nak(transfer);
    Bytes reply{transfer + reply_offset, request[1]};
    // Once the chunks are used up, the reply is just the two header bytes, and the counter still
    // advances.
    if (transfer_->next < transfer_->chunks.size()) {
        const auto& chunk = transfer_->chunks[transfer_->next++];
        reply.insert(reply.end(), chunk.begin(), chunk.end());
    }
    ++transfer_->counter;  // one byte: after 255 comes 0
    return reply;
}

}  // namespace dcsim
