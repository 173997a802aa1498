// The Shield inside the web process: every request of the page view's page goes through
// "send-request", and one the Shield blocks is cancelled there (returning TRUE) before it leaves
// the process. The UI process hands over the settings and the rule text (initialization data for
// a new process, the "shield" message for running ones); each block goes back to the view as
// "shield-blocked" with the request's address so the UI process can count it.
#include "platform/ext/shield_ext.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "shield/handover.h"

namespace ombrix::platform::ext {

namespace {

struct ExtShield {
  shield::ShieldAgent agent;
  uint64_t page_id = 0;          // the page view's page; 0 until the UI process names it
  std::string rules;             // rule text not yet built (no page of the page view here yet)
  bool rules_pending = false;
  bool page_here = false;        // the page view's page lives in this process
  bool timing = false;           // OMBRIX_SHIELD_TIMING: report build times on stderr
};

ExtShield& state() {
  static ExtShield* s = new ExtShield();  // lives as long as the process
  return *s;
}

void build_pending() {
  auto& s = state();
  if (!s.rules_pending || !s.page_here) return;
  auto t0 = std::chrono::steady_clock::now();
  shield::Handover h;
  h.prefs = shield::shield_prefs(s.agent.shield()).pack();
  h.rules = std::string_view(s.rules);
  s.agent.apply(h);
  s.rules_pending = false;
  std::string().swap(s.rules);
  if (s.timing) {
    auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    fprintf(stderr, "ombrix-web: shield engine built in %.1f ms\n", ms);
  }
}

// Takes one hand-over "(tay)": the page view's page id and the wire bytes.
void take(GVariant* v) {
  if (!v || !g_variant_is_of_type(v, G_VARIANT_TYPE("(tay)"))) return;
  guint64 page = 0;
  GVariant* bytes = nullptr;
  g_variant_get(v, "(t@ay)", &page, &bytes);
  gsize n = 0;
  const char* data = static_cast<const char*>(g_variant_get_fixed_array(bytes, &n, 1));
  auto h = shield::decode_handover(std::string_view(data ? data : "", data ? n : 0));
  if (h) {
    auto& s = state();
    s.page_id = page;
    shield::Handover settings{h->prefs, std::nullopt};
    s.agent.apply(settings);
    if (h->rules) {
      s.rules.assign(*h->rules);
      s.rules_pending = true;
    }
    // A page of the page view here is checking requests now: build at once, so the next request
    // already meets the new rules.
    build_pending();
  }
  g_variant_unref(bytes);
}

gboolean on_send_request(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse*, gpointer) {
  auto& s = state();
  if (!s.agent.configured() || s.page_id == 0 || webkit_web_page_get_id(page) != s.page_id) return FALSE;
  if (!s.page_here) {
    // The page was made here before the UI process named it.
    s.page_here = true;
    build_pending();
  }
  const char* uri = webkit_uri_request_get_uri(request);
  if (!uri) return FALSE;
  const char* page_uri = webkit_web_page_get_uri(page);
  SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
  const char* dest = headers ? soup_message_headers_get_one(headers, "Sec-Fetch-Dest") : nullptr;
  if (!s.agent.check(uri, page_uri ? page_uri : "", dest ? dest : "")) return FALSE;
  WebKitUserMessage* m = webkit_user_message_new("shield-blocked", g_variant_new("(s)", uri));
  webkit_web_page_send_message_to_view(page, m, nullptr, nullptr, nullptr);
  return TRUE;
}

void on_page_created(WebKitWebProcessExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "send-request", G_CALLBACK(on_send_request), nullptr);
  auto& s = state();
  if (s.page_id != 0 && webkit_web_page_get_id(page) == s.page_id) {
    s.page_here = true;
    build_pending();
  }
}

gboolean on_message(WebKitWebProcessExtension*, WebKitUserMessage* m, gpointer) {
  if (std::strcmp(webkit_user_message_get_name(m), "shield") != 0) return FALSE;
  take(webkit_user_message_get_parameters(m));
  return TRUE;
}

}  // namespace

void shield_init(WebKitWebProcessExtension* extension, GVariant* user_data) {
  state().timing = std::getenv("OMBRIX_SHIELD_TIMING") != nullptr;
  if (user_data && g_variant_is_of_type(user_data, G_VARIANT_TYPE("a{sv}"))) {
    if (GVariant* v = g_variant_lookup_value(user_data, "shield", G_VARIANT_TYPE("(tay)"))) {
      take(v);
      g_variant_unref(v);
    }
  }
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
  g_signal_connect(extension, "user-message-received", G_CALLBACK(on_message), nullptr);
}

}  // namespace ombrix::platform::ext
