// The GTK backend's page-view hooks: navigation, new-window and response policy, pop-up requests
// (handed to the shell, which opens them as tabs: no second window is ever made), downloads, failed
// loads, and the question before an outside address leaves the browser.
#include <string>

#include "platform/gtk/gtk_state.h"

namespace ombrix::platform {

using gtk::state;

namespace {

bool is_page(WebKitWebView* v) { return v == gtk::view(ViewId::Page); }

const char* text_or_empty(const char* s) { return s ? s : ""; }

gboolean on_navigation(WebKitWebView* v, WebKitNavigationPolicyDecision* d) {
  if (!is_page(v)) return FALSE;
  auto& cb = state().cb;
  WebKitNavigationAction* nav = webkit_navigation_policy_decision_get_navigation_action(d);
  NavigationRequest r;
  r.url = text_or_empty(webkit_uri_request_get_uri(webkit_navigation_action_get_request(nav)));
  r.from = text_or_empty(webkit_web_view_get_uri(v));
  r.user_gesture = webkit_navigation_action_is_user_gesture(nav);
  r.redirect = webkit_navigation_action_is_redirect(nav);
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

// A pop-up (target "_blank", window.open): the shell gets its address and opens it as a tab of the
// main window; the engine gets no view, so the opener sees a refused window.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* nav, gpointer) {
  auto& cb = state().cb;
  std::string url = text_or_empty(webkit_uri_request_get_uri(webkit_navigation_action_get_request(nav)));
  if (cb.popup) (void)cb.popup(url);
  return nullptr;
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
