/*
 * Gives each Bluetooth step its latest end and words the two failures that name the step; `timed`
 * in the header puts them together.
 */
#include "computers/timed.hpp"

#include <fmt/format.h>

namespace computers {

// With 4 s left of a test the answer is those 4 s, not 15.
Clock::time_point step_deadline(const std::optional<diagnostics::TestOptions>& options) {
    auto bound = Clock::now() + step_bound;
    return options ? std::min(bound, options->deadline) : bound;
}

std::string timed_out_while(std::string_view op) {
    return fmt::format("Bluetooth timed out while {}. Enable upload mode on the computer again, then retry.", op);
}

std::string failed_while(std::string_view op) {
    return fmt::format(
        "Bluetooth failed while {}. Close other dive-computer apps, enable upload mode on the computer and retry.", op);
}

}  // namespace computers
