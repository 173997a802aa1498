// A minimal one-view WebKitGTK program, the yardstick of the start-up benchmark: one window, one
// web view, one small page. It prints "loaded" when the page has finished loading, then exits;
// with --stay it keeps showing the page until it is stopped (the at-rest yardstick). Given an
// address (any other argument), it loads that address instead of its own page.
//
// With --chrome-process it is the floor of the browser's own layout: the page view where the
// browser's page view sits, and three more views at the places of its sidebar, toolbar and radio,
// sharing a second web process as the browser's chrome views do, each showing an empty dark
// document. --chrome-on-cpu paints those three without a compositor, as the browser does on a
// software GL.
#include <cmath>
#include <cstdio>
#include <cstring>

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include "shell/layout.h"
#include "shell/views.h"

namespace {

using ombrix::shell::kWindowHeight;
using ombrix::shell::kWindowWidth;

void place(GtkWidget* fixed, GtkWidget* v, const ombrix::platform::Rect& r) {
  gtk_widget_set_size_request(v, static_cast<int>(std::lround(r.w)), static_cast<int>(std::lround(r.h)));
  gtk_fixed_put(GTK_FIXED(fixed), v, std::round(r.x), std::round(r.y));
}

// The three empty views of the second web process.
void add_chrome_process(GtkWidget* fixed, const ombrix::shell::ViewRects& rects, bool on_cpu) {
  WebKitWebView* first = nullptr;
  for (const auto* p : {&rects.sidebar, &rects.toolbar, &rects.radio}) {
    GtkWidget* v;
    if (first) {
      v = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", first, "settings",
                                  webkit_web_view_get_settings(first), nullptr));
    } else {
      WebKitSettings* st = webkit_settings_new();
      if (on_cpu) webkit_settings_set_hardware_acceleration_policy(st, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
      // Not related to the page view: a web process of its own.
      v = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "settings", st, nullptr));
      g_object_unref(st);
      first = WEBKIT_WEB_VIEW(v);
    }
    place(fixed, v, *p);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(v), "<!doctype html><body style='background:#0e0e0e'></body>",
                              "about:blank");
  }
}

}  // namespace

int main(int argc, char** argv) {
  static bool stay = false;
  bool chrome = false, chrome_on_cpu = false;
  const char* url = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--stay") == 0) stay = true;
    else if (std::strcmp(argv[i], "--chrome-process") == 0) chrome = true;
    else if (std::strcmp(argv[i], "--chrome-on-cpu") == 0) chrome_on_cpu = true;
    else url = argv[i];
  }
  gtk_init();
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  GtkWidget* win = gtk_window_new();
  gtk_window_set_default_size(GTK_WINDOW(win), kWindowWidth, kWindowHeight);
  GtkWidget* view = webkit_web_view_new();
  if (chrome) {
    GtkWidget* fixed = gtk_fixed_new();
    gtk_window_set_child(GTK_WINDOW(win), fixed);
    // The browser's own rectangles at its default window size.
    const auto rects = ombrix::shell::view_layout(kWindowWidth, kWindowHeight, {});
    place(fixed, view, rects.page);
    add_chrome_process(fixed, rects, chrome_on_cpu);
  } else {
    gtk_window_set_child(GTK_WINDOW(win), view);
  }
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent ev, gpointer loop) {
                     if (ev != WEBKIT_LOAD_FINISHED) return;
                     std::puts("loaded");
                     std::fflush(stdout);
                     if (!stay) g_main_loop_quit(static_cast<GMainLoop*>(loop));
                   }),
                   loop);
  if (url) webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url);
  else webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<!doctype html><body style='background:#0e0e0e'>one view</body>",
                                 "about:blank");
  gtk_window_present(GTK_WINDOW(win));
  g_main_loop_run(loop);
  return 0;
}
