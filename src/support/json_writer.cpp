// Objects are written member by member, sorted by name when asked; everything else is
// written by the JSON library's own serializer, one instance for the whole value, since a
// record may hold millions of numbers. Recursion is bounded by the reader's depth limit.
#include "support/json_writer.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "support/json.hpp"

namespace support {
namespace {

// Text the library writes between its quotes exactly as it is: printable ASCII other than
// the quote and the backslash. Anything else it escapes or checks as UTF-8, so it goes
// through the library.
bool written_as_is(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        auto byte = static_cast<unsigned char>(c);
        return byte >= 0x20 && byte <= 0x7E && byte != '"' && byte != '\\';
    });
}

// Decimals printed before on this thread, by their bit pattern. Dive records repeat the same
// values over and over, within a record and from one to the next (depths to the centimetre,
// temperatures and pressures to a tenth), and printing a double was most of the cost of
// writing a record. Each text is the library's own printing of that value, taken from the
// output where it was first written, so the digits are always the library's; stored texts
// and their digests rest on them. A slot holds one value: another that lands there replaces it.
class PrintedDecimals {
public:
    struct Slot {
        std::uint64_t bits = 0;
        std::uint8_t length = 0;  // 0: empty; no printed number is
        char text[23];
    };

    // The slot of `bits`: it holds that value's text when its length is not 0 and its bits
    // match; otherwise the caller may fill it.
    Slot& slot(std::uint64_t bits) {
        if (!slots_) slots_ = std::make_unique<Slot[]>(size);
        return slots_[(bits * 0x9E3779B97F4A7C15ull) >> (64 - size_bits)];
    }

    static void fill(Slot& slot, std::uint64_t bits, std::string_view text) {
        if (text.empty() || text.size() > sizeof slot.text) return;  // a rare 17-digit form is printed each time
        slot.bits = bits;
        slot.length = static_cast<std::uint8_t>(text.size());
        std::copy(text.begin(), text.end(), slot.text);
    }

private:
    // More slots than a dive's distinct decimals (a few thousand), so collisions stay rare;
    // 256 KB for each thread that prints records.
    static constexpr unsigned size_bits = 13;
    static constexpr std::size_t size = std::size_t{1} << size_bits;
    std::unique_ptr<Slot[]> slots_;  // made when first asked
};

PrintedDecimals& printed_decimals() {
    thread_local PrintedDecimals decimals;
    return decimals;
}

class Writer {
public:
    Writer(std::string& out, MemberOrder order)
        : out_(out),
          order_(order),
          scalars_(nlohmann::detail::output_adapter<char, std::string>(out), ' ', Json::error_handler_t::replace) {}

    void write(const Json& value) {
        if (value.is_object()) {
            const auto& object = value.get_ref<const Json::object_t&>();
            out_ += '{';
            if (order_ == MemberOrder::as_held) {
                bool first = true;
                for (const auto& member : object) {
                    if (!first) out_ += ',';
                    first = false;
                    write_member(member);
                }
            } else {
                std::vector<const Json::object_t::value_type*> members;
                members.reserve(object.size());
                for (const auto& member : object) members.push_back(&member);
                // std::string compares its characters as unsigned bytes.
                std::sort(members.begin(), members.end(), [](auto a, auto b) { return a->first < b->first; });
                for (std::size_t i = 0; i < members.size(); ++i) {
                    if (i) out_ += ',';
                    write_member(*members[i]);
                }
            }
            out_ += '}';
        } else if (value.is_array()) {
            out_ += '[';
            bool first = true;
            for (const auto& item : value) {
                if (!first) out_ += ',';
                first = false;
                write(item);
            }
            out_ += ']';
        } else if (value.is_number_float()) {
            decimal(value);
        } else if (value.is_string() && written_as_is(value.get_ref<const std::string&>())) {
            quoted(value.get_ref<const std::string&>());
        } else {
            scalars_.dump(value, false, false, 0);
        }
    }

private:
    void write_member(const Json::object_t::value_type& member) {
        name(member.first);
        out_ += ':';
        write(member.second);
    }

    void quoted(std::string_view text) {
        out_ += '"';
        out_ += text;
        out_ += '"';
    }

    // A member name: one string value reused for those the library must escape, instead
    // of a new value for every name.
    void name(const std::string& key) {
        if (written_as_is(key)) return quoted(key);
        name_.get_ref<std::string&>() = key;
        scalars_.dump(name_, false, false, 0);
    }

    void decimal(const Json& value) {
        // A small value is printed as it is: the table is for the thousands of a record, and
        // a thread that only ever prints small ones needs none.
        if (decimals_seen_ < printed_directly) {
            ++decimals_seen_;
            scalars_.dump(value, false, false, 0);
            return;
        }
        auto bits = std::bit_cast<std::uint64_t>(*value.get_ptr<const Json::number_float_t*>());
        auto& slot = printed_decimals().slot(bits);
        if (slot.length && slot.bits == bits) {
            out_.append(slot.text, slot.length);
            return;
        }
        std::size_t start = out_.size();
        scalars_.dump(value, false, false, 0);
        PrintedDecimals::fill(slot, bits, std::string_view(out_).substr(start));
    }

    std::string& out_;
    MemberOrder order_;
    nlohmann::detail::serializer<Json> scalars_;
    Json name_ = Json::string_t();
    static constexpr int printed_directly = 64;
    int decimals_seen_ = 0;
};

}  // namespace

std::string write_json(const Json& value, MemberOrder order) {
    std::string out;
    Writer(out, order).write(value);
    return out;
}

}  // namespace support
