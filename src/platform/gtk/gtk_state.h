// Shared state of the GTK backend, owned by the UI thread.
#pragma once
#include <array>
#include <string>
#include <string_view>
#include <thread>

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include "platform/platform.h"

namespace ombrix::platform::gtk {

struct State {
  Callbacks cb;
  GMainLoop* loop = nullptr;
  int exit_code = 0;
  bool display = false;
  GtkWidget* window = nullptr;
  GtkWidget* area = nullptr;   // fills the window: background and size reports
  GtkWidget* fixed = nullptr;  // holds the views at their rectangles
  double width = 0, height = 0;
  WebKitWebContext* context = nullptr;
  WebKitNetworkSession* session = nullptr;
  SchemeHandler scheme;
  std::array<WebKitWebView*, kViewCount> views{};
  std::array<uint64_t, kViewCount> documents{};  // view_document of each view
  // The Authorize dialog's side: the thread that runs the loop, the open dialog's own loop (ended
  // by quit() too), and whether the main loop has returned.
  std::thread::id ui_thread;
  GMainLoop* dialog_loop = nullptr;
  bool loop_done = false;
};

State& state();
WebKitWebView* view(ViewId id);
std::string_view embedded_extension();
// Moves a mapped top-level window to the middle of the first monitor (X11 only; elsewhere the
// compositor places it).
void centre_on_screen(GtkWidget* window);
// The Shield's hooks on a new view (the page view's id and its block reports) and on the web
// context (the extension asking for the hand-over again).
void shield_view_created(ViewId id, WebKitWebView* v);
void shield_context_created(WebKitWebContext* context);

// The page view's hooks (hooks.cpp): its policy, pop-up and load-failure signals, the session's
// downloads, and the address the shell itself loads next.
void attach_page_hooks(WebKitWebView* page);
void attach_session_hooks(WebKitNetworkSession* session);

}  // namespace ombrix::platform::gtk
