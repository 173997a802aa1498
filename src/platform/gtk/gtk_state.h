// Shared state of the GTK backend, owned by the UI thread.
#pragma once
#include <array>
#include <functional>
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
  PageErrorHandler page_errors;  // set_page_error_handler; the extension reports only when set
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

// The display's clipboard (none without a display), and the watch that reports its changes
// (clipboard.cpp).
GdkClipboard* clipboard();
void watch_clipboard();

// A window's guard against stray clicks (click_shield.cpp): pointer presses, and the releases that
// end them, are swallowed before any widget sees them until the ClickGuard takes clicks. Keys pass.
// Owned by whoever attached it, and it must outlive the window's events or be detached first.
struct ClickShield {
  ClickGuard guard;
  bool swallowing = false;          // a press was swallowed: its release goes too
  guint timer = 0;                  // the end of the wait
  GtkEventController* controller = nullptr;
  GtkWidget* window = nullptr;
  std::function<void()> changed;    // after each movement and when the wait ends
  ClickShield() = default;
  ClickShield(const ClickShield&) = delete;
  ClickShield& operator=(const ClickShield&) = delete;
  ~ClickShield();
  bool takes_clicks() const;
  // The window showed or moved into its place: the wait and the movement start over.
  void shown();
  // Takes the shield's controller off the window.
  void detach();
};
void shield_clicks(GtkWidget* window, ClickShield& shield);

// The page view's hooks (hooks.cpp): its policy, pop-up and load-failure signals, the session's
// downloads, and the address the shell itself loads next.
void attach_page_hooks(WebKitWebView* page);
void attach_session_hooks(WebKitNetworkSession* session);

}  // namespace ombrix::platform::gtk
