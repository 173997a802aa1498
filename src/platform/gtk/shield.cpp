// The GTK backend's side of the Shield: hands the Shield's state to the web-process extension
// (initialization data for new processes, a message for running ones), answers a process that
// asks for it again, and takes back its block reports from the page view.
#include <cstring>
#include <vector>

#include "platform/gtk/gtk_state.h"

namespace ombrix::platform {

namespace {

struct ShieldLink {
  std::string for_new;  // empty until the shell hands a state over
  std::function<void(const std::string&)> blocked;
  std::function<std::string()> ask;
  std::vector<uint64_t> builtin_pages;  // the page ids of the built-in views (never checked)
};

ShieldLink& link() {
  static ShieldLink l;
  return l;
}

// "(atay)": the built-in views' page ids and the hand-over bytes.
GVariant* handover_variant(const std::string& bytes) {
  GBytes* b = g_bytes_new(bytes.data(), bytes.size());
  GVariant* data = g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, b, TRUE);
  g_bytes_unref(b);
  const auto& ids = link().builtin_pages;
  GVariant* pages = g_variant_new_fixed_array(G_VARIANT_TYPE_UINT64, ids.data(), ids.size(), sizeof(uint64_t));
  return g_variant_new("(@at@ay)", pages, data);
}

// What each new web process's extension starts with: the Shield's hand-over, and whether its
// documents' errors are reported.
void set_initialization_data() {
  auto& s = gtk::state();
  if (!s.context || (link().for_new.empty() && !s.page_errors)) return;
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
  if (!link().for_new.empty()) g_variant_builder_add(&b, "{sv}", "shield", handover_variant(link().for_new));
  if (s.page_errors) g_variant_builder_add(&b, "{sv}", "page-errors", g_variant_new_boolean(TRUE));
  webkit_web_context_set_web_process_extensions_initialization_user_data(s.context, g_variant_builder_end(&b));
}

gboolean on_shield_message(WebKitWebView*, WebKitUserMessage* m, gpointer) {
  if (std::strcmp(webkit_user_message_get_name(m), "shield-blocked") != 0) return FALSE;
  GVariant* p = webkit_user_message_get_parameters(m);
  if (!p || !g_variant_is_of_type(p, G_VARIANT_TYPE("(s)"))) return TRUE;
  const char* url = nullptr;
  g_variant_get(p, "(&s)", &url);
  if (link().blocked) link().blocked(url);
  return TRUE;
}

// "shield-ask" from a web process's extension: the hand-over as the reply.
gboolean on_context_message(WebKitWebContext*, WebKitUserMessage* m, gpointer) {
  if (std::strcmp(webkit_user_message_get_name(m), "shield-ask") != 0) return FALSE;
  const std::string bytes = link().ask ? link().ask() : std::string();
  if (!bytes.empty()) webkit_user_message_send_reply(m, webkit_user_message_new("shield", handover_variant(bytes)));
  return TRUE;
}

}  // namespace

void set_shield_state(std::string for_new, std::optional<std::string> for_running) {
  link().for_new = std::move(for_new);
  set_initialization_data();
  auto& s = gtk::state();
  if (for_running && s.context)
    webkit_web_context_send_message_to_all_extensions(
        s.context, webkit_user_message_new("shield", handover_variant(*for_running)));
}

void set_shield_blocked_handler(std::function<void(const std::string&)> handler) {
  link().blocked = std::move(handler);
}

void set_shield_ask_handler(std::function<std::string()> handler) { link().ask = std::move(handler); }

namespace gtk {

void shield_context_created(WebKitWebContext* context) {
  g_signal_connect(context, "user-message-received", G_CALLBACK(on_context_message), nullptr);
  set_initialization_data();
}

void shield_view_created(ViewId id, WebKitWebView* v) {
  if (id != ViewId::Page) {
    link().builtin_pages.push_back(webkit_web_view_get_page_id(v));
    set_initialization_data();
    return;
  }
  g_signal_connect(v, "user-message-received", G_CALLBACK(on_shield_message), nullptr);
}

}  // namespace gtk

}  // namespace ombrix::platform
