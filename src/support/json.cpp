// JSON parsing and printing that never lets nlohmann's exceptions out: the text is read by
// the project's own scanner (json_events.hpp) into nlohmann values.
// Printing replaces invalid UTF-8 instead of throwing, so an answer is always sent.
#include "support/json.hpp"
#include "support/json_events.hpp"
#include "support/json_taker.hpp"
#include "support/json_writer.hpp"

#include <algorithm>
#include <iterator>
#include <optional>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

namespace support {
namespace {

constexpr const char* not_json = "The text is not valid JSON.";

// Builds a value from the reader's events. Placing each member by a search of the object
// so far would be quadratic in its width: this builder collects an object's members in a
// list and settles repeated names once, when the object closes, and it bounds the depth.
// Open containers are frames on a heap stack, reused as it unwinds.
class Builder {
public:
    using string_t = Json::string_t;
    explicit Builder(bool refuse_repeats = false, const ElementTaker* taker = nullptr)
        : refuse_repeats_(refuse_repeats), taker_(taker) {}

    bool null() { return put(nullptr); }
    bool boolean(bool value) { return put(value); }
    bool number_integer(Json::number_integer_t value) { return put(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return put(value); }
    bool number_float(Json::number_float_t value) { return put(value); }
    bool string(string_t& value) { return put(std::move(value)); }
    bool start_object() { return open(true); }
    bool key(string_t& name) {
        frames_[depth_ - 1].key = std::move(name);
        return true;
    }
    bool end_object() { return close(); }
    bool start_array() { return open(false); }
    bool end_array() { return close(); }

    Result<Json> finish(bool parsed) {
        if (too_deep_) return fail("The text is nested too deeply.");
        if (refused_) return std::unexpected(std::move(*refused_));
        if (repeated_) return fail(std::move(*repeated_));
        if (!parsed) return fail(not_json);
        return std::move(root_);
    }

private:
    struct Frame {
        bool object = false;
        std::vector<Json> elements;  // an array's, moved into a value of their exact size when it closes
        std::vector<std::pair<std::string, Json>> members;
        std::string key;  // the name of the member whose value comes next
        std::size_t taken = 0;  // elements handed to the taker instead of kept
    };

    // Whether the value being completed sits at the taker's path; notes its positions.
    bool taken_here() {
        positions_.clear();
        for (std::size_t level = 0; level < depth_; ++level) {
            const auto& frame = frames_[level];
            const auto step = taker_->path[level];
            if (step == "*") {
                if (frame.object) return false;
                positions_.push_back(frame.elements.size() + frame.taken);
            } else if (!frame.object || frame.key != step) {
                return false;
            }
        }
        return true;
    }

    bool put(Json&& value) {
        if (depth_ == 0) {
            root_ = std::move(value);
            return true;
        }
        if (taker_ && depth_ == taker_->path.size() && taken_here()) {
            auto taken = taker_->take(positions_, std::move(value));
            if (!taken) {
                refused_ = std::move(taken.error());
                return false;
            }
            ++frames_[depth_ - 1].taken;
            return true;
        }
        auto& frame = frames_[depth_ - 1];
        if (frame.object) frame.members.emplace_back(std::move(frame.key), std::move(value));
        else frame.elements.push_back(std::move(value));
        return true;
    }

    bool open(bool object) {
        if (depth_ == max_json_depth) {
            too_deep_ = true;
            return false;
        }
        if (depth_ == frames_.size()) frames_.emplace_back();
        auto& frame = frames_[depth_++];
        frame.object = object;
        frame.taken = 0;
        return true;
    }

    bool close() {
        auto& frame = frames_[--depth_];
        Json value = frame.object ? join(frame.members) : array(frame.elements);
        frame.members.clear();
        frame.elements.clear();  // keeps its room for the next array at this depth
        if (repeated_) return false;  // refused: the rest of the text no longer matters
        return put(std::move(value));
    }

    Json array(std::vector<Json>& elements) {
        Json value = Json::array();
        auto& array = value.get_ref<Json::array_t&>();
        array.reserve(elements.size());
        std::move(elements.begin(), elements.end(), std::back_inserter(array));
        return value;
    }

    // The members as an object, a repeated name in its first place with its last value.
    Json join(std::vector<std::pair<std::string, Json>>& members) {
        Json value = Json::object();
        auto& object = value.get_ref<Json::object_t&>();
        object.reserve(members.size());  // no reallocation below: pointers into it stay valid
        auto place = [&](std::pair<std::string, Json>& member, Json* earlier) {
            if (earlier && refuse_repeats_ && !repeated_)
                repeated_ = fmt::format("The text repeats the key `{}`{}.", member.first, path());
            if (earlier) *earlier = std::move(member.second);
            else object.emplace_back(std::move(member.first), std::move(member.second));
        };
        constexpr std::size_t few = 8;  // below this a search beats hashing
        if (members.size() <= few) {
            for (auto& member : members) {
                auto found = std::find_if(object.begin(), object.end(),
                                          [&](const auto& placed) { return placed.first == member.first; });
                place(member, found == object.end() ? nullptr : &found->second);
            }
            return value;
        }
        std::unordered_map<std::string_view, Json*> placed;  // views of the names in `object`
        placed.reserve(members.size());
        for (auto& member : members) {
            auto found = placed.find(member.first);
            place(member, found == placed.end() ? nullptr : found->second);
            if (found == placed.end()) placed.emplace(object.back().first, &object.back().second);
        }
        return value;
    }

    // Where the object being closed sits: " in `item.parts[2]`", or "" at the top. Each
    // open object's `key` names the member being built, each open list's length is the
    // index of the element being built.
    std::string path() const {
        std::string where;
        for (std::size_t level = 0; level < depth_; ++level) {
            const auto& frame = frames_[level];
            if (!frame.object) where += fmt::format("[{}]", frame.elements.size() + frame.taken);
            else where += (where.empty() ? "" : ".") + frame.key;
        }
        return where.empty() ? where : " in `" + where + "`";
    }

    std::vector<Frame> frames_;
    std::size_t depth_ = 0;  // frames_[0, depth_) are open
    Json root_;
    bool too_deep_ = false;
    bool refuse_repeats_;
    std::optional<std::string> repeated_;  // the refusal of the first name found twice
    const ElementTaker* taker_;
    std::vector<std::size_t> positions_;
    std::optional<Error> refused_;  // the taker's failure
};

Result<Json> read(std::string_view text, Repeats repeats, const ElementTaker* taker) {
    // A raw NUL is never valid JSON, in a string or out of one; it is refused before
    // anything else, whatever the text before it holds.
    if (text.find('\0') != std::string_view::npos) return fail(not_json);
    Builder builder(repeats == Repeats::refuse, taker);
    bool parsed = read_json_events(text, builder);
    return builder.finish(parsed);
}

}  // namespace

Result<Json> parse_json(std::string_view text, Repeats repeats) { return read(text, repeats, nullptr); }

Result<Json> parse_json(std::string_view text, Repeats repeats, const ElementTaker& taker) {
    return read(text, repeats, &taker);
}

std::string dump(const Json& value) { return write_json(value, MemberOrder::as_held); }

std::string dump(const Reply& reply) {
    if (const auto* raw = std::get_if<RawJson>(&reply)) return raw->text;
    return dump(std::get<Json>(reply));
}

std::string dump(Reply&& reply) {
    if (auto* raw = std::get_if<RawJson>(&reply)) return std::move(raw->text);
    return dump(std::get<Json>(reply));
}

Result<> read_strings(const Json& value, std::string_view what,
                      std::initializer_list<std::pair<const char*, std::string*>> fields) {
    if (!value.is_object()) return fail(fmt::format("The {} is not an object.", what));
    for (auto [key, field] : fields) {
        auto found = value.find(key);
        if (found == value.end()) return fail(fmt::format("The {} lacks `{}`.", what, key));
        if (!found->is_string()) return fail(fmt::format("The {}'s `{}` is not a string.", what, key));
        *field = found->get<std::string>();
    }
    return {};
}

namespace {

// Leaves each container empty: its elements are then plain values or empty containers,
// whose destruction has nothing to move.
void empty_out(Json& value) {
    if (value.is_array()) {
        auto& items = value.get_ref<Json::array_t&>();
        for (auto& item : items)
            if (item.is_structured()) empty_out(item);
        items.clear();
    } else if (value.is_object()) {
        auto& members = value.get_ref<Json::object_t&>();
        for (auto& member : members)
            if (member.second.is_structured()) empty_out(member.second);
        members.clear();
    }
}

}  // namespace

void free_value(Json& value) {
    empty_out(value);
    value = nullptr;
}

std::string_view describe(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return "a boolean";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned: return "an integer";
        case Json::value_t::number_float: return "a fractional number";
        case Json::value_t::string: return "a string";
        case Json::value_t::array: return "a list";
        case Json::value_t::object: return "an object";
        default: return "an unsupported value";
    }
}

}  // namespace support
