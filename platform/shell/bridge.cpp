// The injected script and the message dispatch. The script keeps the per-run key in a
// closure and freezes what it exposes; a frame of another origin never gets it.
#include "bridge.hpp"

#include <fmt/format.h>

#include "answer.hpp"
#include "app.hpp"
#include "router.hpp"
#include "support/page_json.hpp"

namespace shell {
namespace {

// Placeholders: @KEY@, @LABEL@, @CLOSE@, @MEDIA@ (each a JSON string).
constexpr std::string_view script_template = R"JS((() => {
  if (window.top !== window || window.quorvel) return;
  const channel = window.webkit.messageHandlers.quorvel;
  const key = @KEY@;
  const closeEvent = @CLOSE@;
  // JSON.stringify gives up on deeply nested values (its recursion runs out of stack);
  // this loop does not, so the native side reads the text and answers as it does for
  // any text too deep to read. Plain data only, as commands take.
  const stringifyDeep = (root) => {
    const parts = [];
    const open = new Set();
    const frames = [];
    const put = (name, value, inList) => {  // false: no JSON form, the member is left out
      if (value !== null && typeof value === "object" && typeof value.toJSON === "function") value = value.toJSON(name);
      if (value === null || typeof value !== "object" || value instanceof Number || value instanceof String ||
          value instanceof Boolean) {
        const text = JSON.stringify(value);
        if (text === undefined && !inList) return false;
        parts.push(text === undefined ? "null" : text);
        return true;
      }
      if (open.has(value)) throw new TypeError("JSON.stringify cannot serialize cyclic structures.");
      open.add(value);
      const list = Array.isArray(value);
      parts.push(list ? "[" : "{");
      frames.push({ value, list, names: list ? null : Object.keys(value), index: 0, written: 0 });
      return true;
    };
    put("", root, true);
    while (frames.length > 0) {
      const frame = frames[frames.length - 1];
      if (frame.index === (frame.list ? frame.value.length : frame.names.length)) {
        parts.push(frame.list ? "]" : "}");
        open.delete(frame.value);
        frames.pop();
        continue;
      }
      const name = frame.list ? String(frame.index) : frame.names[frame.index];
      frame.index += 1;
      const mark = parts.length;
      if (frame.written > 0) parts.push(",");
      if (!frame.list) parts.push(JSON.stringify(name), ":");
      if (put(name, frame.value[name], frame.list)) frame.written += 1;
      else parts.length = mark;
    }
    return parts.join("");
  };
  const stringify = (value) => {
    try { return JSON.stringify(value); } catch (error) {
      if (error instanceof RangeError) return stringifyDeep(value);
      throw error;
    }
  };
  // Answers come as JSON text, parsed here: one string crosses, not one value at a
  // time. A large answer comes in pieces, each asked for by the answer's number: the
  // shell hands them out in the order it is asked, and eight requests are always on
  // their way, so that the shell makes and sends the next pieces while this side takes
  // in the last: with one request ahead, each piece waited for its own round trip
  // between the processes, and a 10,000-dive library took half as long again.
  // The requests left over at the end are answered as errors that nobody reads.
  // A snapshot sent to a call that named its base carries its token (and whether it is
  // a change) in the first, and comes cut at its records: the first piece is the rest of
  // the snapshot and says how many entries its records list has; each later one is a run
  // of whole entries, read in its own turn (by `take`, the page's reader, when given), so
  // the page is never held for the whole text at once.
  const piecesAsked = 8;
  const settle = async (name, reply, take) => {
    const pieces = [];
    const token = typeof reply.token === "string" ? reply.token : null;
    const change = reply.change === true;
    const ask = (piece) => {
      const asked = channel.postMessage({ key, name, piece });
      asked.catch(() => {});  // a left-over request ends with the page, unread
      return asked;
    };
    const asked = [];
    if (reply.ok && typeof reply.entries === "number") {
      const total = reply.entries;
      const value = JSON.parse(reply.text);
      const read = typeof take === "function" ? take : (text) => JSON.parse("[" + text + "]");
      const records = [];
      while (reply.next) {
        while (asked.length < piecesAsked) asked.push(ask(reply.next));
        reply = await asked.shift();
        if (!reply.ok) throw JSON.parse(reply.text);
        for (const entry of read(reply.text, total)) records.push(entry);
      }
      value.records = records;
      return { value, token, change };
    }
    for (;;) {
      if (!reply.ok) throw JSON.parse(reply.text);
      pieces.push(reply.text);
      if (!reply.next) return { value: JSON.parse(pieces.length === 1 ? pieces[0] : pieces.join("")), token, change };
      while (asked.length < piecesAsked) asked.push(ask(reply.next));
      reply = await asked.shift();
    }
  };
  const exchange = async (name, args, base, take) => {
    // A name cut inside an emoji still reaches the shell, which refuses it by name.
    name = String(name).toWellFormed();
    const text = stringify(args === undefined || args === null ? {} : args);
    const message = base === undefined ? { key, name, args: text }
      : { key, name, args: text, base: String(base), byRecord: true };
    return settle(name, await channel.postMessage(message), take);
  };
  const send = async (name, args) => (await exchange(name, args)).value;
  const handlers = new Map();  // subscription id -> { event, handler }
  const unlisten = (id) => () => {
    handlers.delete(id);
    return send("plugin:event|unlisten", { id }).then(() => undefined);
  };
  const closeRequested = async () => {
    const mine = [...handlers.values()].filter((entry) => entry.event === closeEvent);
    let prevented = false;
    const event = Object.freeze({ preventDefault() { prevented = true; } });
    for (const entry of mine) {
      try { await entry.handler(event); } catch (error) { console.error(error); }
    }
    if (!prevented) await send("plugin:window|destroy", {});
  };
  Object.defineProperty(window, "__QUORVEL_EVENT__", {
    value: (name, payload) => {
      if (name === closeEvent) { closeRequested(); return; }
      for (const entry of [...handlers.values()])
        if (entry.event === name) {
          try { entry.handler(payload); } catch (error) { console.error(error); }
        }
    },
  });
  const subscribe = (command, event, handler) =>
    send(command, { event }).then((id) => { handlers.set(id, { event, handler }); return unlisten(id); });
  Object.defineProperty(window, "__QUORVEL_NATIVE__", { value: true });
  Object.defineProperty(window, "quorvel", {
    value: Object.freeze({
      invoke: (name, args) => send(name, args),
      // {value, token, change}: a snapshot answer comes as a change against `base` where it can.
      // `take(text, total)`, when given, reads each run of record entries into a list.
      invokeWithBase: (name, args, base, take) => exchange(name, args, base === undefined ? "" : base, take),
      listen: (event, handler) => subscribe("plugin:event|listen", String(event), handler),
      currentWindow: Object.freeze({
        label: @LABEL@,
        onCloseRequested: (handler) => subscribe("plugin:window|close_requested", closeEvent, handler),
        destroy: () => send("plugin:window|destroy", {}).then(() => undefined),
      }),
      app: Object.freeze({
        name: () => send("plugin:app|name", {}),
        version: () => send("plugin:app|version", {}),
      }),
      // Where media elements load granted files; it carries the run's secret, so like the key
      // it reaches the top frame of the app's own page only.
      mediaOrigin: @MEDIA@,
    }),
  });
})();
)JS";

// The search goes on behind the inserted text, so a replacement that contains `from` is not
// replaced again: "a" to "aa" in "aba" gives "aaba", looks on from 2, finds the "a" at 3 and ends
// with "aabaa". `from` must not be empty, since an empty one matches at every position.
std::string replace_all(std::string text, std::string_view from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The result brings its own quotes and escapes, which is why the placeholders in the template
// stand without quotes.
std::string json_text(std::string_view text) { return support::dump(support::Json(std::string(text))); }

// A missing field and one of another type look the same to the caller: both give an empty string,
// so receive can pass the key and name on to admission without checking them first.
std::string text_field(const support::Json& object, const char* key) {
    auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

router::Answer ok(const support::Json& value) { return router::Answer{true, support::dump(value)}; }

}  // namespace

// memory_ has to be declared ahead of pieces_ in the class: members are built in the order of
// their declaration, not of this list, and pieces_ copies the pointer.
Bridge::Bridge(app::App& app, const core::Admission& admission, Identity identity, std::function<void()> destroy_window,
               std::size_t piece_bytes)
    : app_(app),
      admission_(admission),
      identity_(std::move(identity)),
      destroy_window_(std::move(destroy_window)),
      pieces_(std::make_shared<AnswerPieces>(piece_bytes, memory_)) {
    // Reads identity_ and not the parameter, which has been moved from by now.
    script_ = script_for(admission_, identity_.label, identity_.media_origin);
}

std::string Bridge::script_for(const core::Admission& admission, std::string_view label,
                               std::string_view media_origin) {
    // Each pass also runs over the values put in by the passes before it, so a value must not
    // contain a placeholder that is replaced later. The media origin, put in first, is searched
    // for the other three.
    std::string script(script_template);
    script = replace_all(script, "@MEDIA@", json_text(media_origin));
    script = replace_all(script, "@KEY@", json_text(admission.key()));
    script = replace_all(script, "@LABEL@", json_text(label));
    return replace_all(script, "@CLOSE@", json_text(close_requested_event));
}

// Handles one message in a fixed order: read the envelope, check admission, serve a request for a
// further piece, and only then look at the arguments and choose between the router and the
// built-in commands. Nothing is run or handed out before admission has passed. Each path answers
// through respond, except the request for a piece, which calls reply itself.
void Bridge::receive(std::string_view origin, std::string message_text, std::optional<std::string> args_text,
                     Reply reply) {
    auto message = support::parse_page_json(std::move(message_text));
    // Optional, so that a call that names no base differs from one that does: only the second can
    // have its answer recorded by the snapshot memory, and only it gets a receiver.
    std::optional<std::string> base;
    bool by_record = false;
    if (message && message->is_object()) {
        if (auto named = message->find("base"); named != message->end() && named->is_string())
            base = named->get<std::string>();
        if (auto cut = message->find("byRecord"); cut != message->end() && cut->is_boolean()) by_record = cut->get<bool>();
    }
    // Owned by the answer, not by the bridge: a task may answer after the window is gone,
    // or after a new page has taken its place (its snapshots are not this page's). Until
    // it has answered, the memory of the last large answer is kept for this one.
    auto respond = [pieces = pieces_, snapshots = snapshots_, base, by_record, reply,
                    busy = memory_->hold()](router::Answer answer) {
        std::optional<SnapshotMemory::Sent> sent;
        // Has to come before start, which takes the answer away and may cut it up. Errors and
        // answers without an index skip the snapshot memory and go out without a token.
        if (base && answer.ok && answer.index) sent = snapshots->send(answer, *base);
        Piece piece = pieces->start(std::move(answer), by_record);
        if (sent) {
            // Only the first piece carries these two; the pieces that next returns leave them at
            // their defaults, and the script reads them from the first reply alone.
            piece.token = std::move(sent->token);
            piece.change = sent->change;
        }
        reply(std::move(piece));
    };
    if (!message || !message->is_object())
        return respond(router::error_answer("The page sent a message that could not be read."));
    std::string name = text_field(*message, "name");
    // The key, origin and name are checked before the argument text is parsed, so a refused
    // message costs no more than reading its envelope. Requests for pieces carry the key and name
    // too and pass the same check.
    if (auto admitted = core::admit(admission_, identity_.label, origin, text_field(*message, "key"), name); !admitted)
        return respond(router::error_answer(admitted.error().message));

    // Must stand before the routing: the request repeats the name of its command, which would
    // otherwise run again. Anything but an unsigned number becomes 0, and since answer numbers
    // start at 1, next finds nothing and returns its error piece.
    if (auto piece = message->find("piece"); piece != message->end())
        return reply(pieces_->next(piece->is_number_unsigned() ? piece->get<std::uint64_t>() : 0));

    auto receiver = base ? snapshots_->receiver(*base) : nullptr;
    if (args_text && router::is_command(name)) {
        // Read where the command runs: a large argument (a whole import) would hold the
        // main loop. The text is shared, not copied, by the copies of the invocation.
        auto text = std::make_shared<std::string>(std::move(*args_text));
        // The empty object only fills the place of the arguments; the function at the end yields
        // the real ones. It moves the shared text out, so it may be called once among all copies
        // of the invocation.
        router::Invocation invocation{name, support::Json::object(), respond, std::move(receiver),
                                      [text] { return support::parse_page_json(std::move(*text)); }};
        // The result is not needed, as is_command has already vouched for the name; the call at
        // the end of this method does look at it.
        router::route(app_, std::move(invocation));
        return;
    }
    // A call without arguments is treated as one with an empty object. Separate argument text wins
    // over an `args` member in the message.
    support::Json args = support::Json::object();
    if (args_text) {
        auto parsed = support::parse_page_json(std::move(*args_text));
        if (!parsed) return respond(router::error_answer(parsed.error().message));
        args = std::move(*parsed);
    } else if (auto given = message->find("args"); given != message->end()) {
        // Moving out of the message is possible here because name, base and the other fields were
        // copied before.
        args = std::move(*given);
    }
    // Comes before built_in, which looks members up in args and so counts on an object.
    if (auto refused = router::refuse_non_object(name, args)) return respond(std::move(*refused));
    // An unknown name with this prefix ends in built_in's own not_found answer and does not go on
    // to the router.
    if (name.starts_with("plugin:")) return respond(built_in(name, args));

    router::Invocation invocation{name, std::move(args), respond, std::move(receiver)};
    // The invocation got copies of respond and name, so both are still usable here after it has
    // been moved away.
    if (!router::route(app_, std::move(invocation))) respond(router::error_answer(router::not_found(name)));
}

// pieces_ is emptied in place, and its numbering runs on: if the old page had answer 3, the next
// one to be split gets 4, so a late request for 3 cannot fetch the new page's text. The snapshot
// memory is replaced instead, because tasks still running hold the old one through respond and go
// on writing there. next_id_ is not reset either, which keeps old subscription numbers from
// matching new ones.
void Bridge::forget_page() {
    listeners_.clear();
    pieces_->forget();
    snapshots_ = std::make_shared<SnapshotMemory>();
}

router::Answer Bridge::built_in(std::string_view name, const support::Json& args) {
    if (name == "plugin:app|name") return ok(identity_.name);
    if (name == "plugin:app|version") return ok(identity_.version);
    if (name == "plugin:event|listen" || name == "plugin:window|close_requested") {
        // For the close request the event name is fixed here, and the one the script sends along
        // is not read.
        std::string event = name == "plugin:event|listen" ? text_field(args, "event") : std::string(close_requested_event);
        if (event.empty())
            return router::error_answer(fmt::format("invalid args `event` for command `{}`: expected a string", name));
        // Stored and answered under the same number, which moves on only afterwards: with next_id_
        // at 5, the entry is 5, the page gets 5, and the next subscription is 6. The handler
        // itself stays in the script, under that number.
        listeners_.emplace(next_id_, event);
        return ok(next_id_++);
    }
    if (name == "plugin:event|unlisten") {
        auto id = args.find("id");
        if (id == args.end() || !id->is_number_integer())
            return router::error_answer(fmt::format("invalid args `id` for command `{}`: expected an integer", name));
        // Erasing a number that is not there changes nothing, so a repeated unlisten gets the same
        // answer as the first.
        listeners_.erase(id->get<std::int64_t>());
        return ok(nullptr);
    }
    // The script also sends this by itself, after its close handlers have run and none of them
    // called preventDefault.
    if (name == "plugin:window|destroy") {
        destroy_window_();  // deferred by the window: the answer goes out first
        return ok(nullptr);
    }
    return router::error_answer(router::not_found(name));
}

// The map is keyed by subscription number, so the names have to be searched. One event may stand
// there several times: with two subscriptions, removing one still leaves this true.
bool Bridge::has_listeners(std::string_view event) const {
    for (const auto& [id, name] : listeners_)
        if (name == event) return true;
    return false;
}

std::string Bridge::event_script(std::string_view event, const support::Json& payload) {
    // The check in front makes the script do nothing in a document where the injected script has
    // not defined the function. The payload goes in as a JavaScript value, not as a string to
    // parse, and braces inside it do no harm, since fmt reads only the format string for them.
    return fmt::format("window.__QUORVEL_EVENT__ && window.__QUORVEL_EVENT__({}, {});", json_text(event),
                       support::dump(payload));
}

}  // namespace shell
