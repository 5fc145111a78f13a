// The injected script and the message dispatch. The script keeps the per-run key in a
// closure and freezes what it exposes; a frame of another origin never gets it.
#include "bridge.hpp"

#include <fmt/format.h>

#include "app.hpp"
#include "answer.hpp"
#include "router.hpp"

namespace shell {
namespace {

// Placeholders: @KEY@, @LABEL@, @CLOSE@ (each a JSON string).
constexpr std::string_view script_template = R"JS((() => {
  if (window.top !== window || window.quorvel) return;
  const channel = window.webkit.messageHandlers.quorvel;
  const key = @KEY@;
  const closeEvent = @CLOSE@;
  const send = (name, args, options) =>
    channel.postMessage({ key, name: String(name), args: args === undefined || args === null ? {} : args,
                          options: options === undefined ? null : options })
      .then((answer) => (answer.ok ? answer.value : Promise.reject(answer.value)));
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
      invoke: (name, args, options) => send(name, args, options),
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
    }),
  });
})();
)JS";

std::string replace_all(std::string text, std::string_view from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string json_text(std::string_view text) { return support::dump(support::Json(std::string(text))); }

std::string text_field(const support::Json& object, const char* key) {
    auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

router::Answer ok(const support::Json& value) { return router::Answer{true, support::dump(value)}; }

}  // namespace

Bridge::Bridge(app::App& app, const core::Admission& admission, Identity identity, std::function<void()> destroy_window)
    : app_(app), admission_(admission), identity_(std::move(identity)), destroy_window_(std::move(destroy_window)) {
    script_ = script_for(admission_, identity_.label);
}

std::string Bridge::script_for(const core::Admission& admission, std::string_view label) {
    std::string script(script_template);
    script = replace_all(script, "@KEY@", json_text(admission.key()));
    script = replace_all(script, "@LABEL@", json_text(label));
    return replace_all(script, "@CLOSE@", json_text(close_requested_event));
}

void Bridge::receive(std::string_view origin, const support::Json& message, router::Responder respond) {
    if (!message.is_object()) return respond(router::error_answer(fmt::format("Command {} not allowed by ACL", "")));
    std::string name = text_field(message, "name");
    if (auto admitted = core::admit(admission_, identity_.label, origin, text_field(message, "key"), name); !admitted)
        return respond(router::error_answer(admitted.error().message));

    support::Json args = message.contains("args") ? message["args"] : support::Json::object();
    if (auto refused = router::refuse_non_object(name, args)) return respond(std::move(*refused));
    if (name.starts_with("plugin:")) return respond(built_in(name, args));

    router::Invocation invocation{name, std::move(args), respond};
    if (!router::route(app_, std::move(invocation))) respond(router::error_answer(router::not_found(name)));
}

router::Answer Bridge::built_in(std::string_view name, const support::Json& args) {
    if (name == "plugin:app|name") return ok(identity_.name);
    if (name == "plugin:app|version") return ok(identity_.version);
    if (name == "plugin:event|listen" || name == "plugin:window|close_requested") {
        std::string event = name == "plugin:event|listen" ? text_field(args, "event") : std::string(close_requested_event);
        if (event.empty())
            return router::error_answer(fmt::format("invalid args `event` for command `{}`: expected a string", name));
        listeners_.emplace(next_id_, event);
        return ok(next_id_++);
    }
    if (name == "plugin:event|unlisten") {
        auto id = args.find("id");
        if (id == args.end() || !id->is_number_integer())
            return router::error_answer(fmt::format("invalid args `id` for command `{}`: expected an integer", name));
        listeners_.erase(id->get<std::int64_t>());
        return ok(nullptr);
    }
    if (name == "plugin:window|destroy") {
        destroy_window_();  // deferred by the window: the answer goes out first
        return ok(nullptr);
    }
    return router::error_answer(router::not_found(name));
}

bool Bridge::has_listeners(std::string_view event) const {
    for (const auto& [id, name] : listeners_)
        if (name == event) return true;
    return false;
}

std::string Bridge::event_script(std::string_view event, const support::Json& payload) {
    return fmt::format("window.__QUORVEL_EVENT__ && window.__QUORVEL_EVENT__({}, {});", json_text(event),
                       support::dump(payload));
}

}  // namespace shell
