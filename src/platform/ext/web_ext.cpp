// Runs inside every web process. For the main frame of each page it defines `window.ipc` with one
// native function, `postMessage(text)`, before any page script runs. Each call forwards the text
// together with the main frame's address read at the moment of the call to the view in the UI
// process (user message "ipc", parameters (ss): address, text). Sub-frames get no `window.ipc`.
// A text longer than kMaxPageMessage bytes never leaves this process: it is dropped unsent, as
// the shell would drop it, before the browser process has to hold it.
#include <webkit/webkit-web-process-extension.h>

#include <cstring>
#include <string>

#include "platform/ext/shield_ext.h"
#include "platform/platform.h"

namespace {

using ombrix::platform::kMaxPageMessage;

// A string's length in UTF-16 units, read from the engine without copying the text out; -1 when
// it cannot be read.
double js_length(JSCValue* text) {
  JSCValue* len = jsc_value_object_get_property(text, "length");
  const double n = len && jsc_value_is_number(len) ? jsc_value_to_double(len) : -1;
  if (len) g_object_unref(len);
  return n;
}

// The frame and page behind one window.ipc object; both are weak references, cleared when the
// engine drops them.
struct IpcTarget {
  WebKitWebPage* page;
  WebKitFrame* frame;
};

void target_free(gpointer p) {
  auto* t = static_cast<IpcTarget*>(p);
  if (t->page) g_object_remove_weak_pointer(G_OBJECT(t->page), reinterpret_cast<gpointer*>(&t->page));
  if (t->frame) g_object_remove_weak_pointer(G_OBJECT(t->frame), reinterpret_cast<gpointer*>(&t->frame));
  delete t;
}

void post_message(GPtrArray* args, gpointer user_data) {
  auto* t = static_cast<IpcTarget*>(user_data);
  JSCContext* ctx = jsc_context_get_current();
  if (!t->page || !t->frame) {
    jsc_context_throw(ctx, "ipc: the page is gone");
    return;
  }
  if (args->len != 1 || !jsc_value_is_string(static_cast<JSCValue*>(g_ptr_array_index(args, 0)))) {
    jsc_context_throw_with_name(ctx, "TypeError", "ipc.postMessage expects one string");
    return;
  }
  auto* arg = static_cast<JSCValue*>(g_ptr_array_index(args, 0));
  // Each UTF-16 unit takes at least one UTF-8 byte: a longer string is over the limit unread.
  if (js_length(arg) > static_cast<double>(kMaxPageMessage)) return;
  char* text = jsc_value_to_string(arg);
  if (std::strlen(text) > kMaxPageMessage) {
    g_free(text);
    return;
  }
  // The sender's identity comes from the engine at call time, never from the message.
  const char* uri = webkit_frame_get_uri(t->frame);
  WebKitUserMessage* m = webkit_user_message_new("ipc", g_variant_new("(ss)", uri ? uri : "", text));
  webkit_web_page_send_message_to_view(t->page, m, nullptr, nullptr, nullptr);
  g_free(text);
}

void on_window_object_cleared(WebKitScriptWorld*, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  if (!webkit_frame_is_main_frame(frame)) return;
  JSCContext* ctx = webkit_frame_get_js_context(frame);
  auto* t = new IpcTarget{page, frame};
  g_object_add_weak_pointer(G_OBJECT(page), reinterpret_cast<gpointer*>(&t->page));
  g_object_add_weak_pointer(G_OBJECT(frame), reinterpret_cast<gpointer*>(&t->frame));
  JSCValue* fn = jsc_value_new_function_variadic(ctx, "postMessage", G_CALLBACK(post_message), t, target_free,
                                                 G_TYPE_NONE);
  JSCValue* obj = jsc_value_new_object(ctx, nullptr, nullptr);
  JSCValue* global = jsc_context_get_global_object(ctx);
  // Read-only and not configurable, on a frozen object: a page cannot swap the channel.
  jsc_value_object_define_property_data(obj, "postMessage", JSC_VALUE_PROPERTY_ENUMERABLE, fn);
  jsc_value_object_define_property_data(global, "ipc", JSC_VALUE_PROPERTY_ENUMERABLE, obj);
  JSCValue* freeze = jsc_context_evaluate(ctx, "Object.freeze", -1);
  JSCValue* r = jsc_value_function_call(freeze, JSC_TYPE_VALUE, obj, G_TYPE_NONE);
  g_object_unref(r);
  g_object_unref(freeze);
  g_object_unref(global);
  g_object_unref(obj);
  g_object_unref(fn);
  g_object_unref(ctx);
}

// ---- errors of the documents, reported only when the browser asks for them at start-up (its
// test build does; the shipped browser never does): each error-level console message of a page
// (an uncaught exception, an unhandled rejection, a console.error call, an error the engine
// reports against the document) goes to the view as user message "page-error", parameters (ss):
// the page's address and the text with the script and line it came from.

// The longest error text sent, in bytes; a longer one is cut (at a UTF-8 boundary).
constexpr size_t kMaxErrorText = 4096;

std::string cut_utf8(std::string s, size_t n) {
  if (s.size() <= n) return s;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  s.resize(n);
  return s + "…";
}

void on_console_message(WebKitWebPage* page, WebKitConsoleMessage* m, gpointer) {
  if (webkit_console_message_get_level(m) != WEBKIT_CONSOLE_MESSAGE_LEVEL_ERROR) return;
  const char* text = webkit_console_message_get_text(m);
  const char* source = webkit_console_message_get_source_id(m);
  std::string line = text ? text : "";
  if (source && *source) line += " (" + std::string(source) + ":" + std::to_string(webkit_console_message_get_line(m)) + ")";
  line = cut_utf8(std::move(line), kMaxErrorText);
  const char* uri = webkit_web_page_get_uri(page);
  WebKitUserMessage* msg = webkit_user_message_new("page-error", g_variant_new("(ss)", uri ? uri : "", line.c_str()));
  webkit_web_page_send_message_to_view(page, msg, nullptr, nullptr, nullptr);
}

void on_page_created(WebKitWebProcessExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "console-message-sent", G_CALLBACK(on_console_message), nullptr);
}

bool reports_errors(GVariant* user_data) {
  if (!user_data || !g_variant_is_of_type(user_data, G_VARIANT_TYPE("a{sv}"))) return false;
  gboolean on = FALSE;
  return g_variant_lookup(user_data, "page-errors", "b", &on) && on;
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_process_extension_initialize_with_user_data(WebKitWebProcessExtension* extension,
                                                                                       const GVariant* user_data) {
  ombrix::platform::ext::shield_init(extension, const_cast<GVariant*>(user_data));
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared),
                   nullptr);
  if (reports_errors(const_cast<GVariant*>(user_data)))
    g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
