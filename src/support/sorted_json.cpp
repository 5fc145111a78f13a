// Objects are written through a list of their members sorted by name; everything else is
// written by the JSON library's own serializer, one instance for the whole value, since a
// record may hold millions of numbers. Recursion is bounded by the reader's depth limit.
#include "support/sorted_json.hpp"

#include <algorithm>
#include <vector>

#include "support/json.hpp"

namespace support {
namespace {

class SortedWriter {
public:
    explicit SortedWriter(std::string& out)
        : out_(out),
          scalars_(nlohmann::detail::output_adapter<char, std::string>(out), ' ', Json::error_handler_t::replace) {}

    void write(const Json& value) {
        if (value.is_object()) {
            std::vector<const Json::object_t::value_type*> members;
            members.reserve(value.size());
            for (const auto& member : value.get_ref<const Json::object_t&>()) members.push_back(&member);
            // std::string compares its characters as unsigned bytes.
            std::sort(members.begin(), members.end(), [](auto a, auto b) { return a->first < b->first; });
            out_ += '{';
            for (std::size_t i = 0; i < members.size(); ++i) {
                if (i) out_ += ',';
                scalars_.dump(Json(members[i]->first), false, false, 0);
                out_ += ':';
                write(members[i]->second);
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
        } else {
            scalars_.dump(value, false, false, 0);
        }
    }

private:
    std::string& out_;
    nlohmann::detail::serializer<Json> scalars_;
};

}  // namespace

std::string dump_sorted(const Json& value) {
    std::string out;
    SortedWriter(out).write(value);
    return out;
}

}  // namespace support
