#include "script_values.hpp"

#include <webkit2/webkit2.h>

namespace shell {

// The arguments' JSON text, taken out of the message. The page's bridge script writes
// them with JSON.stringify, whose text holds no lone surrogate, so the conversion to
// UTF-8 loses nothing.
std::optional<std::string> take_args_text(JSCValue* message) {
    if (!jsc_value_is_object(message)) return std::nullopt;
    std::optional<std::string> text;
    JSCValue* args = jsc_value_object_get_property(message, "args");
    if (jsc_value_is_string(args)) {
        char* utf8 = jsc_value_to_string(args);
        text = utf8 ? utf8 : "";
        g_free(utf8);
        jsc_value_object_delete_property(message, "args");
    }
    g_object_unref(args);
    return text;
}

// {ok, text, next} and, for a snapshot, {token, change} and perhaps {entries}: one string, not one value at a
// time, which the page parses itself.
void return_piece(WebKitScriptMessageReply* reply, JSCContext* context, const Piece& piece) {
    JSCValue* object = jsc_value_new_object(context, nullptr, nullptr);
    JSCValue* ok = jsc_value_new_boolean(context, piece.ok);
    GBytes* bytes = g_bytes_new_static(piece.text.data(), piece.text.size());
    JSCValue* text = jsc_value_new_string_from_bytes(context, bytes);
    JSCValue* next = jsc_value_new_number(context, static_cast<double>(piece.next));
    jsc_value_object_set_property(object, "ok", ok);
    jsc_value_object_set_property(object, "text", text);
    jsc_value_object_set_property(object, "next", next);
    if (!piece.token.empty()) {
        JSCValue* token = jsc_value_new_string(context, piece.token.c_str());
        JSCValue* change = jsc_value_new_boolean(context, piece.change);
        jsc_value_object_set_property(object, "token", token);
        jsc_value_object_set_property(object, "change", change);
        g_object_unref(change);
        g_object_unref(token);
    }
    if (piece.entries) {
        JSCValue* entries = jsc_value_new_number(context, static_cast<double>(*piece.entries));
        jsc_value_object_set_property(object, "entries", entries);
        g_object_unref(entries);
    }
    webkit_script_message_reply_return_value(reply, object);
    for (JSCValue* value : {next, text, ok, object}) g_object_unref(value);
    g_bytes_unref(bytes);
}

}  // namespace shell
