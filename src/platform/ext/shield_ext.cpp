// The Shield inside the web process: every request of a page goes through "send-request", and one
// the Shield blocks is cancelled there (returning TRUE) before it leaves the process. The UI
// process hands over the settings and the file of its engine's serialized form (initialization
// data for a new process, the "shield" message for running ones) together with the page ids of
// the built-in views, whose pages are never checked; each block goes back to the view as
// "shield-blocked" with the request's address so the UI process can count it.
//
// The page view moves to a new web process on cross-site navigations, so a process cannot know
// ahead which of its pages will show sites: every page that is not a built-in view's is checked.
// A process maps the form (read-only, shared with every other process that maps it) with its
// first outside request, the page's navigation, which is never blocked: processes that only ever
// show built-in pages never read it. The load checks the form's header; the checks that follow
// check each part of the form they read on its first read. A form that fails its checks, on load
// or later, is refused: the process keeps (or goes back to) the engine it had, says so on stderr
// and asks the UI process once for the hand-over again.
#include "platform/ext/shield_ext.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "shield/handover.h"

namespace ombrix::platform::ext {

namespace {

struct ExtShield {
  WebKitWebProcessExtension* extension = nullptr;
  shield::ShieldAgent agent;
  std::vector<uint64_t> builtin_pages;  // page ids of the built-in views
  std::string form;                     // a form file handed over and not loaded yet
  bool checked_page_here = false;
  bool asked = false;  // asked again since the last hand-over the UI process sent unasked
  bool trace = false;  // OMBRIX_SHIELD_TRACE: load times and verdicts on stderr ("whole": see shield_init)
  bool first_check_traced = true;  // the first check after a form's load was traced
  double load_ms = 0;              // the last form's load, for the trace
};

ExtShield& state() {
  static ExtShield* s = new ExtShield();  // lives as long as the process
  return *s;
}

bool builtin(WebKitWebPage* page) {
  const auto& b = state().builtin_pages;
  return std::find(b.begin(), b.end(), webkit_web_page_get_id(page)) != b.end();
}

void take(GVariant* v, bool answer);

void on_ask_answer(GObject* source, GAsyncResult* result, gpointer) {
  WebKitUserMessage* reply = webkit_web_process_extension_send_message_to_context_finish(
      WEBKIT_WEB_PROCESS_EXTENSION(source), result, nullptr);
  if (!reply) return;
  take(webkit_user_message_get_parameters(reply), true);
  g_object_unref(reply);
}

// Reports a refused form and asks for the hand-over again, once.
void refused(const std::string& why) {
  auto& s = state();
  std::fprintf(stderr, "ombrix-web: shield form refused, keeping the engine in force: %s\n", why.c_str());
  if (s.asked || !s.extension) return;
  s.asked = true;
  webkit_web_process_extension_send_message_to_context(s.extension, webkit_user_message_new("shield-ask", nullptr),
                                                       nullptr, on_ask_answer, nullptr);
}

// Loads the pending form; a refused one is reported and asked for again once.
void load_pending_form() {
  auto& s = state();
  if (s.form.empty()) return;
  const std::string path = std::move(s.form);
  s.form.clear();
  const auto t0 = std::chrono::steady_clock::now();
  std::string why;
  if (s.agent.load_form(path, &why)) {
    if (s.trace) {
      s.load_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      std::fprintf(stderr, "ombrix-web: shield form loaded in %.2f ms\n", s.load_ms);
      s.first_check_traced = false;
    }
    return;
  }
  refused(why);
}

// Takes one hand-over "(atay)": the built-in views' page ids and the wire bytes. `answer`: the
// reply to this process's own request.
void take(GVariant* v, bool answer) {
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
    (void)s.agent.apply(shield::Handover{h->prefs, std::nullopt});
    if (h->form) {
      s.form.assign(*h->form);
      if (!answer) s.asked = false;
      // Read once this process holds a page that is checked.
      if (s.checked_page_here) load_pending_form();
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
    load_pending_form();
  }
  SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
  const char* dest = headers ? soup_message_headers_get_one(headers, "Sec-Fetch-Dest") : nullptr;
  // A top-level navigation is never blocked.
  if (dest && g_ascii_strcasecmp(dest, "document") == 0) return FALSE;
  const char* page_uri = webkit_web_page_get_uri(page);
  const auto t0 = std::chrono::steady_clock::now();
  const bool blocked = s.agent.check(uri, page_uri ? page_uri : "", dest ? dest : "");
  if (std::string why = s.agent.refusal(); !why.empty()) refused(why);
  if (s.trace && !s.first_check_traced) {
    s.first_check_traced = true;
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    std::fprintf(stderr, "ombrix-web: first check with the form in %.3f ms (%.3f ms with the load)\n", ms,
                 ms + s.load_ms);
  }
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
  take(webkit_user_message_get_parameters(m), false);
  return TRUE;
}

}  // namespace

void shield_init(WebKitWebProcessExtension* extension, GVariant* user_data) {
  const auto t0 = std::chrono::steady_clock::now();
  state().extension = extension;
  const char* trace = std::getenv("OMBRIX_SHIELD_TRACE");
  state().trace = trace != nullptr;
  // "whole": forms are checked whole on load, to compare load times.
  if (trace && std::strcmp(trace, "whole") == 0) state().agent.set_form_check(shield::FormCheck::Whole);
  if (user_data && g_variant_is_of_type(user_data, G_VARIANT_TYPE("a{sv}"))) {
    if (GVariant* v = g_variant_lookup_value(user_data, "shield", G_VARIANT_TYPE("(atay)"))) {
      take(v, false);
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
