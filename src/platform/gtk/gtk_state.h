// Shared state of the GTK backend, owned by the UI thread.
#pragma once
#include <array>
#include <string>
#include <string_view>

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
};

State& state();
WebKitWebView* view(ViewId id);
std::string_view embedded_extension();

// The page view's hooks (hooks.cpp): its policy, pop-up and load-failure signals, the session's
// downloads, and the address the shell itself loads next.
void attach_page_hooks(WebKitWebView* page);
void attach_session_hooks(WebKitNetworkSession* session);
void note_shell_load(ViewId id, const std::string& url);

}  // namespace ombrix::platform::gtk
