// A minimal one-view WebKitGTK program, the yardstick of the start-up benchmark: one window, one
// web view, one small page. It prints "loaded" when the page has finished loading, then exits;
// with --stay it keeps showing the page until it is stopped (the at-rest yardstick). Given an
// address (any other argument), it loads that address instead of its own page.
#include <cstdio>
#include <cstring>

#include <gtk/gtk.h>
#include <webkit/webkit.h>

int main(int argc, char** argv) {
  static bool stay = false;
  const char* url = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--stay") == 0) stay = true;
    else url = argv[i];
  }
  gtk_init();
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  GtkWidget* win = gtk_window_new();
  gtk_window_set_default_size(GTK_WINDOW(win), 1280, 800);
  GtkWidget* view = webkit_web_view_new();
  gtk_window_set_child(GTK_WINDOW(win), view);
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
