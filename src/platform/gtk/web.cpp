// The GTK backend's web parts: the shared web context and network session, the internal scheme,
// the four views and everything the shell does to them.
#include <atomic>
#include <cmath>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gtk/gtk_state.h"

namespace ombrix::platform {

using gtk::state;

namespace {
// How often each web process measures its own memory use (the engine's default is 30 s).
constexpr double kWebMemoryPollSecs = 120;
}  // namespace

// ---- the scheme responder

struct Responder::Impl {
  WebKitURISchemeRequest* request;  // referenced; touched on the UI thread only
  std::atomic<bool> answered{false};
};

namespace {

struct Finish {
  WebKitURISchemeRequest* request;
  std::optional<SchemeResponse> response;  // none: fail the request
};

void finish_on_ui(Finish* f) {
  if (f->response) {
    SchemeResponse& r = *f->response;
    GBytes* bytes;
    if (r.body_is_static) {
      bytes = g_bytes_new_static(r.static_body.data(), r.static_body.size());
    } else {
      auto* owned = new std::string(std::move(r.body));
      bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                         [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
    }
    GInputStream* in = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* resp = webkit_uri_scheme_response_new(in, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(resp, r.status, nullptr);
    // Content-Type goes into the header map: a type set on its own is lost once headers are set.
    SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [n, v] : r.headers) soup_message_headers_append(h, n.c_str(), v.c_str());
    webkit_uri_scheme_response_set_http_headers(resp, h);
    webkit_uri_scheme_request_finish_with_response(f->request, resp);
    g_object_unref(resp);
    g_object_unref(in);
    g_bytes_unref(bytes);
  } else {
    GError* e = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "no answer");
    webkit_uri_scheme_request_finish_error(f->request, e);
    g_error_free(e);
  }
  g_object_unref(f->request);
  delete f;
}

void finish_request(WebKitURISchemeRequest* req, std::optional<SchemeResponse> r) {
  auto* f = new Finish{req, std::move(r)};
  // The engine wants requests finished on the UI thread; from there this runs at once.
  g_main_context_invoke(
      nullptr,
      [](gpointer p) -> gboolean {
        finish_on_ui(static_cast<Finish*>(p));
        return G_SOURCE_REMOVE;
      },
      f);
}

}  // namespace

Responder::Responder(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Responder::Responder(Responder&&) noexcept = default;
Responder& Responder::operator=(Responder&& o) noexcept {
  if (this != &o) {
    if (impl_ && !impl_->answered.exchange(true)) finish_request(impl_->request, std::nullopt);
    impl_ = std::move(o.impl_);
  }
  return *this;
}
Responder::~Responder() {
  if (impl_ && !impl_->answered.exchange(true)) finish_request(impl_->request, std::nullopt);
}
void Responder::respond(SchemeResponse response) {
  if (!impl_ || impl_->answered.exchange(true)) return;
  finish_request(impl_->request, std::move(response));
}

namespace {

std::string read_body(WebKitURISchemeRequest* req) {
  std::string body;
  GInputStream* in = webkit_uri_scheme_request_get_http_body(req);
  if (!in) return body;
  char buf[16384];
  for (;;) {
    gssize n = g_input_stream_read(in, buf, sizeof buf, nullptr, nullptr);
    if (n <= 0) break;
    body.append(buf, static_cast<size_t>(n));
  }
  g_object_unref(in);
  return body;
}

void on_scheme_request(WebKitURISchemeRequest* req, gpointer) {
  auto& s = state();
  g_object_ref(req);
  auto impl = std::make_unique<Responder::Impl>();
  impl->request = req;
  Responder responder(std::move(impl));

  const char* full = webkit_uri_scheme_request_get_uri(req);
  std::string_view uri = full ? full : "";
  // "ombrix://ombrix.localhost/path?query": only the local host is served.
  std::string prefix = std::string(kScheme) + "://";
  std::string_view rest = uri.starts_with(prefix) ? uri.substr(prefix.size()) : std::string_view{};
  size_t cut = rest.find_first_of("/?#");
  std::string_view host = rest.substr(0, cut);
  if (host != kLocalHost || !s.scheme) return;  // the responder fails the request
  std::string_view tail = cut == std::string_view::npos ? std::string_view{} : rest.substr(cut);
  if (size_t hash = tail.find('#'); hash != std::string_view::npos) tail = tail.substr(0, hash);

  SchemeRequest r;
  const char* method = webkit_uri_scheme_request_get_http_method(req);
  r.method = method ? method : "GET";
  r.uri = tail.empty() ? "/" : (tail[0] == '?' ? "/" + std::string(tail) : std::string(tail));
  if (SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(req)) {
    soup_message_headers_foreach(
        h, [](const char* n, const char* v, gpointer p) { static_cast<std::vector<Header>*>(p)->emplace_back(n, v); },
        &r.headers);
  }
  r.body = read_body(req);
  s.scheme(std::move(r), std::move(responder));
}

std::optional<ViewId> id_of(WebKitWebView* v) {
  auto& s = state();
  for (int i = 0; i < kViewCount; ++i)
    if (s.views[i] == v) return static_cast<ViewId>(i);
  return std::nullopt;
}

gboolean on_user_message(WebKitWebView* v, WebKitUserMessage* m, gpointer) {
  auto id = id_of(v);
  if (!id) return FALSE;
  const bool error = std::strcmp(webkit_user_message_get_name(m), "page-error") == 0;
  if (!error && std::strcmp(webkit_user_message_get_name(m), "ipc") != 0) return FALSE;
  GVariant* p = webkit_user_message_get_parameters(m);
  if (!p || !g_variant_is_of_type(p, G_VARIANT_TYPE("(ss)"))) return TRUE;
  const char *uri = nullptr, *text = nullptr;
  g_variant_get(p, "(&s&s)", &uri, &text);
  if (error) {
    if (state().page_errors) state().page_errors(*id, uri, text);
    return TRUE;
  }
  auto& cb = state().cb;
  if (cb.message) cb.message(*id, uri, text);
  return TRUE;
}

// The view's document is gone: its number moves on first, so that the shell sees the new one.
void document_gone(ViewId id) {
  auto& s = state();
  ++s.documents[static_cast<int>(id)];
  if (s.cb.document_gone) s.cb.document_gone(id);
}

void on_load_changed(WebKitWebView* v, WebKitLoadEvent ev, gpointer) {
  auto id = id_of(v);
  if (!id) return;
  const char* uri = webkit_web_view_get_uri(v);
  auto& cb = state().cb;
  if (ev == WEBKIT_LOAD_COMMITTED) {
    document_gone(*id);
    if (cb.load_committed) cb.load_committed(*id, uri ? uri : "");
  }
  if (ev == WEBKIT_LOAD_STARTED && cb.load_started) cb.load_started(*id, uri ? uri : "");
  if (ev == WEBKIT_LOAD_FINISHED && cb.load_finished) cb.load_finished(*id, uri ? uri : "");
}

void on_title(WebKitWebView* v, GParamSpec*, gpointer) {
  auto id = id_of(v);
  const char* t = webkit_web_view_get_title(v);
  if (id && state().cb.title_changed) state().cb.title_changed(*id, t ? t : "");
}

const char* termination_reason(WebKitWebProcessTerminationReason r) {
  switch (r) {
    case WEBKIT_WEB_PROCESS_CRASHED: return "crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return "exceeded its memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API: return "terminated on request";
  }
  return "crashed";
}

void on_web_process_terminated(WebKitWebView* v, WebKitWebProcessTerminationReason reason, gpointer) {
  auto id = id_of(v);
  if (!id) return;
  document_gone(*id);
  if (auto& cb = state().cb; cb.web_process_ended) cb.web_process_ended(*id, termination_reason(reason));
}

GdkRGBA rgba(const Color& c) { return GdkRGBA{c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f}; }

// The background of each committed document, as the view's spec gives it.
struct BackgroundCtx {
  std::function<Color(const std::string&)> background_for;
};

void on_commit_background(WebKitWebView* v, WebKitLoadEvent ev, gpointer p) {
  if (ev != WEBKIT_LOAD_COMMITTED) return;
  const char* uri = webkit_web_view_get_uri(v);
  GdkRGBA bg = rgba(static_cast<BackgroundCtx*>(p)->background_for(uri ? uri : ""));
  webkit_web_view_set_background_color(v, &bg);
}

// A script's request to read the clipboard is refused for every document: the request names no
// document, and the view's address may already be another page's while the asking one runs.
gboolean on_permission(WebKitWebView*, WebKitPermissionRequest* req, gpointer) {
  if (!WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(req)) return FALSE;  // the engine's default
  webkit_permission_request_deny(req);
  return TRUE;
}

std::expected<std::string, std::string> value_text(JSCValue* val, GError* e) {
  if (e) {
    std::string msg = e->message ? e->message : "script error";
    g_error_free(e);
    return std::unexpected(msg);
  }
  std::string out = "undefined";
  if (val && !jsc_value_is_undefined(val)) {
    char* j = jsc_value_to_json(val, 0);
    if (j) out = j;
    g_free(j);
  }
  if (val) g_object_unref(val);
  return out;
}

// The process locale's languages as language tags ("en_US.UTF-8" -> "en-US"). The C and POSIX
// locales name no language: left alone, WebKit reports "C" as navigator.language, an invalid tag
// that makes every Intl call with the page's language throw; they count as "en-US".
std::vector<std::string> preferred_languages() {
  std::vector<std::string> out;
  for (const char* const* n = g_get_language_names(); n && *n; ++n) {
    std::string name(*n);
    if (name.find_first_of(".@") != std::string::npos || name == "C" || name == "POSIX") continue;
    for (char& c : name)
      if (c == '_') c = '-';
    if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
  }
  if (out.empty()) out.push_back("en-US");
  return out;
}

}  // namespace

std::expected<void, std::string> create_web_environment(const WebEnvironment& env) {
  auto& s = state();
  {
    // Each web process measures its own memory use on a timer, a pause of its main loop each time;
    // at rest that is most of what a web process does. The UI process's monitor still signals the
    // machine's memory pressure to every web process as it comes, so the processes' own check can
    // run at a slower cadence.
    WebKitMemoryPressureSettings* mp = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_poll_interval(mp, kWebMemoryPollSecs);
    s.context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", mp, nullptr));
    webkit_memory_pressure_settings_free(mp);
  }
  if (!s.context) return std::unexpected(std::string("cannot create the web context"));
  // Set directly, before the first view loads: set only in the "initialize-web-process-extensions"
  // signal the first web process runs without it.
  webkit_web_context_set_web_process_extensions_directory(s.context, env.extension_dir.c_str());
  // The web processes run in a sandbox that sees only what is bound into it; these folders must
  // exist now, before the first process starts.
  for (const auto& d : env.read_only_dirs) webkit_web_context_add_path_to_sandbox(s.context, d.c_str(), TRUE);
  gtk::shield_context_created(s.context);
  {
    auto langs = preferred_languages();
    std::vector<const char*> list;
    for (auto& l : langs) list.push_back(l.c_str());
    list.push_back(nullptr);
    webkit_web_context_set_preferred_languages(s.context, list.data());
  }
  std::string data = env.data_dir.string(), cache = (env.data_dir / "cache").string();
  s.session = webkit_network_session_new(data.c_str(), cache.c_str());
  if (!s.session) return std::unexpected(std::string("cannot create the network session"));
  // Ordinary sites keep their cookies across restarts.
  WebKitCookieManager* cm = webkit_network_session_get_cookie_manager(s.session);
  webkit_cookie_manager_set_persistent_storage(cm, (env.data_dir / "cookies.sqlite").c_str(),
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  gtk::attach_session_hooks(s.session);
  webkit_web_context_register_uri_scheme(s.context, std::string(kScheme).c_str(), on_scheme_request, nullptr, nullptr);
  WebKitSecurityManager* sm = webkit_web_context_get_security_manager(s.context);
  std::string scheme(kScheme);
  // Secure, CORS-enabled and display-isolated (outside pages cannot frame, link or load it);
  // never local, which would break same-origin API calls.
  webkit_security_manager_register_uri_scheme_as_secure(sm, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(sm, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_display_isolated(sm, scheme.c_str());
  return {};
}

void set_scheme_handler(SchemeHandler handler) { state().scheme = std::move(handler); }

void set_page_error_handler(PageErrorHandler handler) { state().page_errors = std::move(handler); }

std::expected<void, std::string> create_view(const ViewSpec& spec) {
  auto& s = state();
  if (!s.context || !s.fixed) return std::unexpected(std::string("no web environment"));
  WebKitWebView* v = nullptr;
  WebKitWebView* related = spec.share_process_with ? gtk::view(*spec.share_process_with) : nullptr;
  if (related) {
    // A related view takes only the process and session by itself: its settings and scripts are
    // handed over here, or its documents would run without the injected scripts.
    v = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "settings",
                                     webkit_web_view_get_settings(related), "user-content-manager",
                                     webkit_web_view_get_user_content_manager(related), nullptr));
  } else {
    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    for (const auto& text : spec.document_start_scripts) {
      WebKitUserScript* us = webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
      webkit_user_content_manager_add_script(ucm, us);
      webkit_user_script_unref(us);
    }
    WebKitSettings* st = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(st, FALSE);
    if (!spec.composited) webkit_settings_set_hardware_acceleration_policy(st, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    if (std::getenv("OMBRIX_CONSOLE_TO_STDOUT")) webkit_settings_set_enable_write_console_messages_to_stdout(st, TRUE);
    v = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", s.context, "network-session", s.session,
                                     "user-content-manager", ucm, "settings", st, nullptr));
    g_object_unref(st);
    g_object_unref(ucm);
  }
  if (!v) return std::unexpected(std::string("cannot create the web view"));
  GdkRGBA bg = rgba(spec.background);
  webkit_web_view_set_background_color(v, &bg);
  s.views[static_cast<int>(spec.id)] = v;
  g_signal_connect(v, "user-message-received", G_CALLBACK(on_user_message), nullptr);
  g_signal_connect(v, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  g_signal_connect(v, "notify::title", G_CALLBACK(on_title), nullptr);
  g_signal_connect(v, "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr);
  if (spec.background_for) {
    auto* ctx = new BackgroundCtx{spec.background_for};
    g_signal_connect_data(v, "load-changed", G_CALLBACK(on_commit_background), ctx,
                          [](gpointer p, GClosure*) { delete static_cast<BackgroundCtx*>(p); }, GConnectFlags(0));
  }
  g_signal_connect(v, "permission-request", G_CALLBACK(on_permission), nullptr);
  if (spec.id == ViewId::Page) gtk::attach_page_hooks(v);
  gtk_fixed_put(GTK_FIXED(s.fixed), GTK_WIDGET(v), 0, 0);
  set_view_bounds(spec.id, spec.bounds);
  if (spec.take_focus) gtk_widget_grab_focus(GTK_WIDGET(v));
  gtk::shield_view_created(spec.id, v);
  if (admit_load(spec.id, spec.start_url)) webkit_web_view_load_uri(v, spec.start_url.c_str());
  return {};
}

void set_view_bounds(ViewId id, const Rect& r) {
  auto& s = state();
  GtkWidget* w = GTK_WIDGET(gtk::view(id));
  if (!w) return;
  gtk_widget_set_size_request(w, static_cast<int>(std::lround(r.w)), static_cast<int>(std::lround(r.h)));
  gtk_fixed_move(GTK_FIXED(s.fixed), w, std::round(r.x), std::round(r.y));
}

void load_url(ViewId id, const std::string& url) {
  auto* v = gtk::view(id);
  if (v && admit_load(id, url)) webkit_web_view_load_uri(v, url.c_str());
}

std::expected<std::string, std::string> view_url(ViewId id) {
  auto* v = gtk::view(id);
  if (!v) return std::unexpected(std::string("no such view"));
  const char* u = webkit_web_view_get_uri(v);
  return std::string(u ? u : "");
}

uint64_t view_document(ViewId id) { return state().documents[static_cast<int>(id)]; }

void run_script(ViewId id, const std::string& script, ScriptDone done) {
  auto* v = gtk::view(id);
  if (!v) {
    if (done) done(std::unexpected(std::string("no such view")));
    return;
  }
  auto* ctx = done ? new ScriptDone(std::move(done)) : nullptr;
  webkit_web_view_evaluate_javascript(
      v, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
      [](GObject* o, GAsyncResult* res, gpointer p) {
        GError* e = nullptr;
        JSCValue* val = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(o), res, &e);
        auto r = value_text(val, e);
        if (auto* d = static_cast<ScriptDone*>(p)) {
          (*d)(std::move(r));
          delete d;
        }
      },
      ctx);
}

void run_async_function(ViewId id, const std::string& body, ScriptDone done) {
  auto* v = gtk::view(id);
  if (!v) {
    done(std::unexpected(std::string("no such view")));
    return;
  }
  webkit_web_view_call_async_javascript_function(
      v, body.c_str(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr, nullptr,
      [](GObject* o, GAsyncResult* res, gpointer p) {
        GError* e = nullptr;
        JSCValue* val = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(o), res, &e);
        auto* d = static_cast<ScriptDone*>(p);
        (*d)(value_text(val, e));
        delete d;
      },
      new ScriptDone(std::move(done)));
}

void set_zoom(ViewId id, double factor) {
  if (auto* v = gtk::view(id)) webkit_web_view_set_zoom_level(v, factor);
}

double zoom(ViewId id) {
  auto* v = gtk::view(id);
  return v ? webkit_web_view_get_zoom_level(v) : 1.0;
}

void add_cookie(const Cookie& c, CookieDone done) {
  auto& s = state();
  if (!s.session) {
    if (done) done(std::unexpected(std::string("no network session")));
    return;
  }
  SoupCookie* ck = soup_cookie_new(c.name.c_str(), c.value.c_str(), c.domain.c_str(), c.path.c_str(),
                                   static_cast<int>(c.max_age_secs));
  soup_cookie_set_secure(ck, c.secure);
  soup_cookie_set_http_only(ck, c.http_only);
  if (c.same_site == "lax") soup_cookie_set_same_site_policy(ck, SOUP_SAME_SITE_POLICY_LAX);
  else if (c.same_site == "strict") soup_cookie_set_same_site_policy(ck, SOUP_SAME_SITE_POLICY_STRICT);
  else if (c.same_site == "none") soup_cookie_set_same_site_policy(ck, SOUP_SAME_SITE_POLICY_NONE);
  webkit_cookie_manager_add_cookie(
      webkit_network_session_get_cookie_manager(s.session), ck, nullptr,
      [](GObject* o, GAsyncResult* r, gpointer p) {
        GError* e = nullptr;
        gboolean ok = webkit_cookie_manager_add_cookie_finish(WEBKIT_COOKIE_MANAGER(o), r, &e);
        std::expected<void, std::string> res;
        if (!ok) res = std::unexpected(std::string(e ? e->message : "cookie refused"));
        if (e) g_error_free(e);
        if (auto* d = static_cast<CookieDone*>(p)) {
          (*d)(res);
          delete d;
        }
      },
      done ? new CookieDone(std::move(done)) : nullptr);
  soup_cookie_free(ck);
}

void all_cookies(std::function<void(std::expected<std::vector<Cookie>, std::string>)> done) {
  using Done = std::function<void(std::expected<std::vector<Cookie>, std::string>)>;
  auto& s = state();
  if (!s.session) {
    done(std::unexpected(std::string("no network session")));
    return;
  }
  webkit_cookie_manager_get_all_cookies(
      webkit_network_session_get_cookie_manager(s.session), nullptr,
      [](GObject* o, GAsyncResult* r, gpointer p) {
        auto* d = static_cast<Done*>(p);
        GError* e = nullptr;
        GList* l = webkit_cookie_manager_get_all_cookies_finish(WEBKIT_COOKIE_MANAGER(o), r, &e);
        if (e) {
          std::string msg = e->message;
          g_error_free(e);
          (*d)(std::unexpected(msg));
        } else {
          std::vector<Cookie> out;
          for (GList* i = l; i; i = i->next) {
            auto* ck = static_cast<SoupCookie*>(i->data);
            Cookie c;
            c.name = soup_cookie_get_name(ck);
            c.value = soup_cookie_get_value(ck);
            c.domain = soup_cookie_get_domain(ck);
            c.path = soup_cookie_get_path(ck);
            c.secure = soup_cookie_get_secure(ck);
            c.http_only = soup_cookie_get_http_only(ck);
            if (GDateTime* exp = soup_cookie_get_expires(ck)) c.expires_unix = g_date_time_to_unix(exp);
            switch (soup_cookie_get_same_site_policy(ck)) {
              case SOUP_SAME_SITE_POLICY_LAX: c.same_site = "lax"; break;
              case SOUP_SAME_SITE_POLICY_STRICT: c.same_site = "strict"; break;
              case SOUP_SAME_SITE_POLICY_NONE: c.same_site = "none"; break;
            }
            out.push_back(std::move(c));
          }
          g_list_free_full(l, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
          (*d)(std::move(out));
        }
        delete d;
      },
      new Done(std::move(done)));
}

namespace {

std::string_view without_dot(std::string_view d) { return d.starts_with('.') ? d.substr(1) : d; }

// Deletes the cookies of `list` one after another, then reports once.
void delete_each(WebKitCookieManager* cm, std::vector<SoupCookie*> list, CookieDone done) {
  if (list.empty()) {
    if (done) done({});
    return;
  }
  SoupCookie* ck = list.back();
  list.pop_back();
  struct Step {
    WebKitCookieManager* cm;
    std::vector<SoupCookie*> rest;
    CookieDone done;
    SoupCookie* ck;
  };
  auto* step = new Step{cm, std::move(list), std::move(done), ck};
  webkit_cookie_manager_delete_cookie(
      cm, ck, nullptr,
      [](GObject* o, GAsyncResult* r, gpointer p) {
        auto* st = static_cast<Step*>(p);
        GError* e = nullptr;
        webkit_cookie_manager_delete_cookie_finish(WEBKIT_COOKIE_MANAGER(o), r, &e);
        if (e) g_error_free(e);  // a cookie that could not go stays listed; the rest go on
        soup_cookie_free(st->ck);
        delete_each(st->cm, std::move(st->rest), std::move(st->done));
        delete st;
      },
      step);
}

}  // namespace

void delete_cookies(const std::string& name, const std::string& domain, const std::string& path, CookieDone done) {
  auto& s = state();
  if (!s.session) {
    if (done) done(std::unexpected(std::string("no network session")));
    return;
  }
  struct Want {
    std::string name, domain, path;
    CookieDone done;
  };
  WebKitCookieManager* cm = webkit_network_session_get_cookie_manager(s.session);
  webkit_cookie_manager_get_all_cookies(
      cm, nullptr,
      [](GObject* o, GAsyncResult* r, gpointer p) {
        std::unique_ptr<Want> w(static_cast<Want*>(p));
        GError* e = nullptr;
        GList* l = webkit_cookie_manager_get_all_cookies_finish(WEBKIT_COOKIE_MANAGER(o), r, &e);
        if (e) {
          std::string msg = e->message;
          g_error_free(e);
          if (w->done) w->done(std::unexpected(msg));
          return;
        }
        std::vector<SoupCookie*> pick;
        for (GList* i = l; i; i = i->next) {
          auto* ck = static_cast<SoupCookie*>(i->data);
          if (w->name == soup_cookie_get_name(ck) && without_dot(w->domain) == without_dot(soup_cookie_get_domain(ck)) &&
              w->path == soup_cookie_get_path(ck))
            pick.push_back(soup_cookie_copy(ck));
        }
        g_list_free_full(l, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
        delete_each(WEBKIT_COOKIE_MANAGER(o), std::move(pick), std::move(w->done));
      },
      new Want{name, domain, path, std::move(done)});
}

void clear_cookies(CookieDone done) {
  auto& s = state();
  if (!s.session) {
    if (done) done(std::unexpected(std::string("no network session")));
    return;
  }
  WebKitWebsiteDataManager* dm = webkit_network_session_get_website_data_manager(s.session);
  webkit_website_data_manager_clear(
      dm, WEBKIT_WEBSITE_DATA_COOKIES, 0, nullptr,
      [](GObject* o, GAsyncResult* r, gpointer p) {
        std::unique_ptr<CookieDone> d(static_cast<CookieDone*>(p));
        GError* e = nullptr;
        gboolean ok = webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(o), r, &e);
        std::expected<void, std::string> res;
        if (!ok) res = std::unexpected(std::string(e ? e->message : "clearing cookies failed"));
        if (e) g_error_free(e);
        if (*d) (*d)(res);
      },
      new CookieDone(std::move(done)));
}

namespace gtk {
WebKitWebView* view(ViewId id) { return state().views[static_cast<int>(id)]; }
}  // namespace gtk

}  // namespace ombrix::platform
