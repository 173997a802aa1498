// The GTK backend's page-view hooks: navigation, new-window and response policy, pop-up windows
// (asked of the shell; an allowed one is a window of its own whose view is related to its opener,
// so window.opener and postMessage work both ways), downloads, failed loads, and the question
// before an outside address leaves the browser.
#include <algorithm>
#include <string>

#include "platform/gtk/gtk_state.h"

namespace ombrix::platform {

using gtk::state;

namespace {

bool is_page(WebKitWebView* v) { return v == gtk::view(ViewId::Page); }

// The pop-up windows open now: each holds one view related to the view that opened it.
size_t& popups_open() {
  static size_t n = 0;
  return n;
}

bool is_popup(WebKitWebView* v) { return g_object_get_data(G_OBJECT(v), "ombrix-popup") != nullptr; }

// The page view and the pop-ups take the same hooks: they show outside pages.
bool shows_outside(WebKitWebView* v) { return is_page(v) || is_popup(v); }

const char* text_or_empty(const char* s) { return s ? s : ""; }

gboolean on_navigation(WebKitWebView* v, WebKitNavigationPolicyDecision* d) {
  if (!shows_outside(v)) return FALSE;
  auto& cb = state().cb;
  WebKitNavigationAction* nav = webkit_navigation_policy_decision_get_navigation_action(d);
  NavigationRequest r;
  r.url = text_or_empty(webkit_uri_request_get_uri(webkit_navigation_action_get_request(nav)));
  r.from = text_or_empty(webkit_web_view_get_uri(v));
  r.user_gesture = webkit_navigation_action_is_user_gesture(nav);
  r.redirect = webkit_navigation_action_is_redirect(nav);
  r.popup = is_popup(v);
  if (!cb.page_navigation || cb.page_navigation(r)) return FALSE;  // the engine's default: load it
  webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(d));
  return TRUE;
}

gboolean on_response(WebKitResponsePolicyDecision* d) {
  // A top-level document the engine cannot show is saved instead of dropped; attachments are
  // downloaded by the default handling.
  if (webkit_response_policy_decision_is_main_frame_main_resource(d) &&
      !webkit_response_policy_decision_is_mime_type_supported(d)) {
    webkit_policy_decision_download(WEBKIT_POLICY_DECISION(d));
    return TRUE;
  }
  return FALSE;
}

gboolean on_decide_policy(WebKitWebView* v, WebKitPolicyDecision* d, WebKitPolicyDecisionType type, gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
      return on_navigation(v, WEBKIT_NAVIGATION_POLICY_DECISION(d));
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      return FALSE;  // a link with a target of its own: the engine goes on to "create" (on_create)
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
      return on_response(WEBKIT_RESPONSE_POLICY_DECISION(d));
  }
  return FALSE;
}

gboolean on_load_failed(WebKitWebView* v, WebKitLoadEvent, const char* uri, GError* e, gpointer) {
  // Loads stopped on purpose (cancelled, turned into a download, refused by a hook) show no error
  // page: the view keeps the document it had.
  if (e && (g_error_matches(e, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
            g_error_matches(e, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
            e->domain == WEBKIT_DOWNLOAD_ERROR))
    return TRUE;
  auto& cb = state().cb;
  // The shell shows its own error page in place of the engine's.
  return is_page(v) && cb.load_failed && cb.load_failed(ViewId::Page, text_or_empty(uri), e ? e->message : "");
}

// ---- pop-up windows

void attach_view_hooks(WebKitWebView* v);

struct PopupWindow {
  GtkWidget* window = nullptr;
  GtkWidget* title = nullptr;    // the page's title
  GtkWidget* address = nullptr;  // the address it shows, always in sight: a pop-up is often a sign-in
};

// The pop-up's title bar: the page's title over its address, which no page can hide or restyle.
void show_popup_state(WebKitWebView* v, PopupWindow* p) {
  const char* uri = webkit_web_view_get_uri(v);
  const char* title = webkit_web_view_get_title(v);
  std::string shown = text_or_empty(uri);
  if (shown.size() > 200) shown = shown.substr(0, 200) + "…";
  gtk_label_set_text(GTK_LABEL(p->address), shown.c_str());
  gtk_label_set_text(GTK_LABEL(p->title), title && *title ? title : "Pop-up window");
  gtk_window_set_title(GTK_WINDOW(p->window), title && *title ? title : "Pop-up window");
}

GtkWidget* on_create(WebKitWebView* opener, WebKitNavigationAction* nav, gpointer);

// The engine made the pop-up's view: a window for it, shown once the engine says it is ready.
GtkWidget* make_popup_window(WebKitWebView* opener) {
  auto* v = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", opener, "settings",
                                         webkit_web_view_get_settings(opener), "user-content-manager",
                                         webkit_web_view_get_user_content_manager(opener), nullptr));
  auto* p = new PopupWindow;
  g_object_set_data_full(G_OBJECT(v), "ombrix-popup", p, [](gpointer q) { delete static_cast<PopupWindow*>(q); });
  ++popups_open();
  g_object_weak_ref(G_OBJECT(v), [](gpointer, GObject*) { --popups_open(); }, nullptr);
  GdkRGBA white{1, 1, 1, 1};
  webkit_web_view_set_background_color(v, &white);
  attach_view_hooks(v);
  gtk::shield_view_created(ViewId::Page, v);  // its block reports count as the page's

  p->window = gtk_window_new();
  if (state().window) gtk_window_set_transient_for(GTK_WINDOW(p->window), GTK_WINDOW(state().window));
  gtk_window_set_default_size(GTK_WINDOW(p->window), 520, 640);
  GtkWidget* bar = gtk_header_bar_new();
  GtkWidget* heading = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  p->title = gtk_label_new("Pop-up window");
  p->address = gtk_label_new("");
  gtk_label_set_ellipsize(GTK_LABEL(p->title), PANGO_ELLIPSIZE_END);
  gtk_label_set_ellipsize(GTK_LABEL(p->address), PANGO_ELLIPSIZE_MIDDLE);
  gtk_label_set_selectable(GTK_LABEL(p->address), TRUE);
  gtk_widget_add_css_class(p->address, "dim-label");
  gtk_box_append(GTK_BOX(heading), p->title);
  gtk_box_append(GTK_BOX(heading), p->address);
  gtk_header_bar_set_title_widget(GTK_HEADER_BAR(bar), heading);
  gtk_window_set_titlebar(GTK_WINDOW(p->window), bar);
  gtk_window_set_child(GTK_WINDOW(p->window), GTK_WIDGET(v));

  auto refresh = +[](WebKitWebView* view, GParamSpec*, gpointer q) { show_popup_state(view, static_cast<PopupWindow*>(q)); };
  g_signal_connect(v, "notify::uri", G_CALLBACK(refresh), p);
  g_signal_connect(v, "notify::title", G_CALLBACK(refresh), p);
  g_signal_connect(v, "ready-to-show", G_CALLBACK(+[](WebKitWebView* view, gpointer q) {
                     auto* w = static_cast<PopupWindow*>(q);
                     WebKitWindowProperties* props = webkit_web_view_get_window_properties(view);
                     GdkRectangle g{};
                     webkit_window_properties_get_geometry(props, &g);
                     // Sizes a page asks for are kept within reason; where it goes is the desktop's.
                     if (g.width >= 200 && g.height >= 150)
                       gtk_window_set_default_size(GTK_WINDOW(w->window), std::min(g.width, 1600), std::min(g.height, 1200));
                     show_popup_state(view, w);
                     gtk_window_present(GTK_WINDOW(w->window));
                   }),
                   p);
  // window.close() from the page, and the engine's own closing.
  g_signal_connect(v, "close", G_CALLBACK(+[](WebKitWebView*, gpointer q) {
                     gtk_window_destroy(GTK_WINDOW(static_cast<PopupWindow*>(q)->window));
                   }),
                   p);
  show_popup_state(v, p);
  return GTK_WIDGET(v);
}

// A pop-up (target "_blank", window.open): the shell decides; an allowed one becomes a window of
// its own related to the opener (the engine loads the address into it, about:blank and blob:
// addresses included). A refused one gives the opener no window.
GtkWidget* on_create(WebKitWebView* opener, WebKitNavigationAction* nav, gpointer) {
  auto& cb = state().cb;
  if (!state().display || !shows_outside(opener)) return nullptr;
  std::string url = text_or_empty(webkit_uri_request_get_uri(webkit_navigation_action_get_request(nav)));
  if (!cb.popup || !cb.popup(url)) return nullptr;
  return make_popup_window(opener);
}

void attach_view_hooks(WebKitWebView* v) {
  g_signal_connect(v, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(v, "create", G_CALLBACK(on_create), nullptr);
  g_signal_connect(v, "load-failed", G_CALLBACK(on_load_failed), nullptr);
}

// ---- downloads

struct DownloadInfo {
  std::string path;   // where the shell put it; empty when it was cancelled
  std::string error;  // the first failure
};

DownloadInfo* info_of(WebKitDownload* d) { return static_cast<DownloadInfo*>(g_object_get_data(G_OBJECT(d), "ombrix")); }

gboolean on_decide_destination(WebKitDownload* d, const char*, gpointer) {
  auto& cb = state().cb;
  if (!cb.download_destination) return FALSE;  // the engine's default folder
  std::string url = text_or_empty(webkit_uri_request_get_uri(webkit_download_get_request(d)));
  auto path = cb.download_destination(url);
  if (!path) {
    webkit_download_cancel(d);
    return TRUE;
  }
  info_of(d)->path = path->string();
  // The file exists already: the shell created it, empty, so that no other download takes the name.
  webkit_download_set_allow_overwrite(d, TRUE);
  webkit_download_set_destination(d, path->c_str());
  return TRUE;
}

void on_download_failed(WebKitDownload* d, GError* e, gpointer) {
  if (auto* i = info_of(d); i && i->error.empty()) i->error = e && e->message ? e->message : "download failed";
}

void on_download_finished(WebKitDownload* d, gpointer) {
  auto* i = info_of(d);
  if (!i || i->path.empty()) return;
  if (state().cb.download_ended) state().cb.download_ended(i->path, i->error);
}

void on_download_started(WebKitNetworkSession*, WebKitDownload* d, gpointer) {
  g_object_set_data_full(G_OBJECT(d), "ombrix", new DownloadInfo,
                         [](gpointer p) { delete static_cast<DownloadInfo*>(p); });
  g_signal_connect(d, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
  g_signal_connect(d, "failed", G_CALLBACK(on_download_failed), nullptr);
  g_signal_connect(d, "finished", G_CALLBACK(on_download_finished), nullptr);
}

}  // namespace

namespace gtk {

void attach_page_hooks(WebKitWebView* page) { attach_view_hooks(page); }

void attach_session_hooks(WebKitNetworkSession* session) {
  g_signal_connect(session, "download-started", G_CALLBACK(on_download_started), nullptr);
}

}  // namespace gtk

size_t popup_count() { return popups_open(); }

void focus_view(ViewId id) {
  if (auto* v = gtk::view(id)) gtk_widget_grab_focus(GTK_WIDGET(v));
}

// ---- the question about an outside address

void ask_open_outside(const std::string& uri, std::function<void(bool)> done) {
  if (!state().display) {
    done(false);
    return;
  }
  std::string shown = uri.size() > 300 ? uri.substr(0, 300) + "…" : uri;
  GtkWidget* d = gtk_message_dialog_new(state().window ? GTK_WINDOW(state().window) : nullptr,
                                        GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                        GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s",
                                        "Open this address in another application?");
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(d), "%s", shown.c_str());
  gtk_window_set_title(GTK_WINDOW(d), "Open outside OMBRIX");
  gtk_dialog_add_button(GTK_DIALOG(d), "Cancel", GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(d), "Open", GTK_RESPONSE_ACCEPT);
  gtk_dialog_set_default_response(GTK_DIALOG(d), GTK_RESPONSE_CANCEL);
  // Its buttons take clicks only as the click shield allows, counted from when it is mapped.
  auto* shield = new gtk::ClickShield;
  g_object_set_data_full(G_OBJECT(d), "ombrix-click-shield", shield,
                         [](gpointer p) { delete static_cast<gtk::ClickShield*>(p); });
  gtk::shield_clicks(d, *shield);
  g_signal_connect(d, "map", G_CALLBACK(+[](GtkWidget*, gpointer p) { static_cast<gtk::ClickShield*>(p)->shown(); }),
                   shield);
  // The answer goes out once: from the response, or as "no" when the dialog goes without one.
  using Done = std::function<void(bool)>;
  auto* pending = new Done(std::move(done));
  g_signal_connect_data(
      d, "response", G_CALLBACK(+[](GtkDialog* dlg, int response, gpointer p) {
        auto* f = static_cast<Done*>(p);
        if (*f) std::exchange(*f, nullptr)(response == GTK_RESPONSE_ACCEPT);
        gtk_window_destroy(GTK_WINDOW(dlg));
      }),
      pending,
      [](gpointer p, GClosure*) {
        auto* f = static_cast<Done*>(p);
        if (*f) (*f)(false);
        delete f;
      },
      GConnectFlags(0));
  gtk_window_present(GTK_WINDOW(d));
}

}  // namespace ombrix::platform
