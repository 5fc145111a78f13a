// When the web process frees the page a reload left behind. A page that replaces another
// in the same web process leaves the old one's objects there until the engine's next full
// collection, and with a large library that may not come before a second or third
// library's worth has piled up. So once the new page has taken the last piece of its
// first large answer (its library), the shell asks the web process to collect once. The
// first page of a view replaced nothing and is never asked for. Main thread only.
#pragma once

#include <utility>

namespace shell {

// The message the shell sends the page's web process; the page collector answers it.
inline constexpr const char* collect_replaced_page_message = "quorvel:collect-replaced-page";

class PageMemory {
public:
    // A page was committed in the view.
    void committed() {
        replaced_ = committed_before_;
        committed_before_ = true;
    }
    // The page has the last piece of an answer that went in several: whether to ask now.
    [[nodiscard]] bool answer_taken() { return std::exchange(replaced_, false); }

private:
    bool committed_before_ = false;
    bool replaced_ = false;
};

}  // namespace shell
