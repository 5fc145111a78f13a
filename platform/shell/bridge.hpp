// The page's side of the shell: the script injected before any page script runs, and
// the dispatch of its messages (admission first, then the shell's own commands or the router).
// Runs on the main thread; only the responder may be called from a pool thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "answer_pieces.hpp"
#include "core_adapter.hpp"
#include "snapshot_memory.hpp"
#include "router.hpp"
#include "support/json.hpp"

namespace app { class App; }

namespace shell {

// The event the page's close handlers listen to.
inline constexpr std::string_view close_requested_event = "quorvel://close-requested";

struct Identity {
    std::string name;     // "Quorvel"
    std::string version;  // "0.1.0"
    std::string label;    // the window's label, "main"
    std::string media_origin = {};  // the loopback media origin with its secret path, or empty
};

class Bridge {
public:
    Bridge(app::App& app, const core::Admission& admission, Identity identity, std::function<void()> destroy_window,
           std::size_t piece_bytes = AnswerPieces::piece_bytes);

    // The script injected at document start, in the top frame only; the same for
    // every page of the run (the page's policy carries its digest).
    [[nodiscard]] const std::string& script() const { return script_; }
    [[nodiscard]] static std::string script_for(const core::Admission& admission, std::string_view label,
                                                std::string_view media_origin = {});

    // Called exactly once per message, perhaps later and from another thread.
    using Reply = std::function<void(Piece)>;

    // One message from a page of `origin`: `message` is its JSON text, {key, name} and
    // either `piece` (the next piece of an answer) or `args` (an object); `args_text`,
    // when given, is the arguments' own JSON text, sent apart so that no copy of a
    // large or deeply nested value is made on the way. A message with `base` (the token
    // of the snapshot the page holds, or "" for none) gets a snapshot answer as a change
    // against that base where it can; without it, the whole snapshot as always.
    void receive(std::string_view origin, std::string message, std::optional<std::string> args_text, Reply reply);

    // A new page has no subscriptions, asks for no piece of an old answer and holds no
    // snapshot.
    void forget_page();
    [[nodiscard]] bool has_listeners(std::string_view event) const;

    // The script that hands an event to the page's handlers.
    [[nodiscard]] static std::string event_script(std::string_view event, const support::Json& payload);

private:
    [[nodiscard]] router::Answer built_in(std::string_view name, const support::Json& args);

    app::App& app_;
    const core::Admission& admission_;
    Identity identity_;
    std::function<void()> destroy_window_;
    std::string script_;
    std::shared_ptr<AnswerMemory> memory_ = std::make_shared<AnswerMemory>();
    std::shared_ptr<AnswerPieces> pieces_ = nullptr;
    std::shared_ptr<SnapshotMemory> snapshots_ = std::make_shared<SnapshotMemory>();
    std::map<std::int64_t, std::string> listeners_;  // subscription id → event
    std::int64_t next_id_ = 1;
};

}  // namespace shell
