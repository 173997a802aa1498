// The Shield inside the web process: every request of a page goes through "send-request", and one
// the Shield blocks is cancelled there (returning TRUE) before it leaves the process. The UI
// process hands over the settings and the rule text (initialization data for a new process, the
// "shield" message for running ones) together with the page ids of the built-in views, whose
// pages are never checked; each block goes back to the view as "shield-blocked" with the
// request's address so the UI process can count it.
//
// The page view moves to a new web process on cross-site navigations, so a process cannot know
// ahead which of its pages will show sites: every page that is not a built-in view's is checked.
// A process builds its engine from the rule text on a thread of its own, starting with its first
// outside request (the page's navigation, which is never blocked); the first request that needs
// the engine waits for the build.
#include "platform/ext/shield_ext.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <string>
#include <vector>

#include "shield/handover.h"

namespace ombrix::platform::ext {

namespace {

struct ExtShield {
  shield::ShieldAgent agent;
  std::vector<uint64_t> builtin_pages;  // page ids of the built-in views
  std::string rules;                    // rule text not yet built: no checked page here yet
  bool rules_pending = false;
  bool checked_page_here = false;
  std::future<std::shared_ptr<const shield::Engine>> building;
  bool trace = false;  // OMBRIX_SHIELD_TRACE: build times and verdicts on stderr
};

ExtShield& state() {
  static ExtShield* s = new ExtShield();  // lives as long as the process
  return *s;
}

bool builtin(WebKitWebPage* page) {
  const auto& b = state().builtin_pages;
  return std::find(b.begin(), b.end(), webkit_web_page_get_id(page)) != b.end();
}

// Starts building the pending rule text on a thread of its own.
void start_build() {
  auto& s = state();
  if (!s.rules_pending) return;
  s.rules_pending = false;
  const bool trace = s.trace;
  s.building = std::async(std::launch::async, [text = std::move(s.rules), trace] {
    auto t0 = std::chrono::steady_clock::now();
    auto engine = shield::build_engine(text);
    if (trace)
      std::fprintf(stderr, "ombrix-web: shield engine built in %.1f ms\n",
                   std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    return engine;
  });
  s.rules.clear();
}

// The engine of the last build in place, waiting for it when it is still running.
void settle_engine() {
  auto& s = state();
  if (s.building.valid()) s.agent.set_engine(s.building.get());
}

// Takes one hand-over "(atay)": the built-in views' page ids and the wire bytes.
void take(GVariant* v) {
  if (!v || !g_variant_is_of_type(v, G_VARIANT_TYPE("(atay)"))) return;
  GVariant* ids = g_variant_get_child_value(v, 0);
  GVariant* bytes = g_variant_get_child_value(v, 1);
  gsize n_ids = 0, n = 0;
  const auto* id = static_cast<const guint64*>(g_variant_get_fixed_array(ids, &n_ids, sizeof(guint64)));
  const char* data = static_cast<const char*>(g_variant_get_fixed_array(bytes, &n, 1));
  auto h = shield::decode_handover(std::string_view(data ? data : "", data ? n : 0));
  if (h) {
    auto& s = state();
    s.builtin_pages.assign(id, id + n_ids);
    // Requests checked from now on see these rules: a build still running is settled first.
    if (h->rules) settle_engine();
    s.agent.apply(shield::Handover{h->prefs, std::nullopt});
    if (h->rules) {
      s.rules.assign(*h->rules);
      s.rules_pending = true;
      // Built once this process holds a page that is checked: processes that only ever show
      // built-in pages never pay for it.
      if (s.checked_page_here) start_build();
    }
  }
  g_variant_unref(bytes);
  g_variant_unref(ids);
}

gboolean on_send_request(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse*, gpointer) {
  auto& s = state();
  if (!s.agent.configured() || builtin(page)) return FALSE;
  const char* uri = webkit_uri_request_get_uri(request);
  if (!uri || std::strncmp(uri, "ombrix:", 7) == 0) return FALSE;
  if (!s.checked_page_here) {
    s.checked_page_here = true;
    start_build();
  }
  SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
  const char* dest = headers ? soup_message_headers_get_one(headers, "Sec-Fetch-Dest") : nullptr;
  // A top-level navigation is never blocked: it goes on while the engine builds, and the page's
  // own requests wait for it.
  if (dest && g_ascii_strcasecmp(dest, "document") == 0) return FALSE;
  settle_engine();
  const char* page_uri = webkit_web_page_get_uri(page);
  const bool blocked = s.agent.check(uri, page_uri ? page_uri : "", dest ? dest : "");
  if (s.trace)
    std::fprintf(stderr, "ombrix-web: %s %s [%s] from %s\n", blocked ? "block" : "allow", uri, dest ? dest : "",
                 page_uri ? page_uri : "");
  if (!blocked) return FALSE;
  WebKitUserMessage* m = webkit_user_message_new("shield-blocked", g_variant_new("(s)", uri));
  webkit_web_page_send_message_to_view(page, m, nullptr, nullptr, nullptr);
  return TRUE;
}

void on_page_created(WebKitWebProcessExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "send-request", G_CALLBACK(on_send_request), nullptr);
}

gboolean on_message(WebKitWebProcessExtension*, WebKitUserMessage* m, gpointer) {
  if (std::strcmp(webkit_user_message_get_name(m), "shield") != 0) return FALSE;
  take(webkit_user_message_get_parameters(m));
  return TRUE;
}

}  // namespace

void shield_init(WebKitWebProcessExtension* extension, GVariant* user_data) {
  const auto t0 = std::chrono::steady_clock::now();
  state().trace = std::getenv("OMBRIX_SHIELD_TRACE") != nullptr;
  if (user_data && g_variant_is_of_type(user_data, G_VARIANT_TYPE("a{sv}"))) {
    if (GVariant* v = g_variant_lookup_value(user_data, "shield", G_VARIANT_TYPE("(atay)"))) {
      take(v);
      g_variant_unref(v);
    }
  }
  if (state().trace)
    std::fprintf(stderr, "ombrix-web: shield init in %.1f ms\n",
                 std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
  g_signal_connect(extension, "user-message-received", G_CALLBACK(on_message), nullptr);
}

}  // namespace ombrix::platform::ext
