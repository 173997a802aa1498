// The desktop's clipboard as the GTK backend sees it: read as text, emptied, and its changes
// reported while this process is the one that filled it.
#include "platform/gtk/gtk_state.h"

namespace ombrix::platform {

namespace gtk {

GdkClipboard* clipboard() {
  GdkDisplay* display = gdk_display_get_default();
  return display ? gdk_display_get_clipboard(display) : nullptr;
}

void watch_clipboard() {
  GdkClipboard* c = clipboard();
  if (!c) return;
  g_signal_connect(c, "changed", G_CALLBACK(+[](GdkClipboard* cb, gpointer) {
                     if (gdk_clipboard_is_local(cb) && state().cb.clipboard_changed) state().cb.clipboard_changed();
                   }),
                   nullptr);
}

}  // namespace gtk

void read_clipboard(std::function<void(std::optional<std::string>)> done) {
  using Done = std::function<void(std::optional<std::string>)>;
  GdkClipboard* c = gtk::clipboard();
  if (!c) {
    done(std::nullopt);
    return;
  }
  gdk_clipboard_read_text_async(
      c, nullptr,
      [](GObject* o, GAsyncResult* r, gpointer p) {
        std::unique_ptr<Done> d(static_cast<Done*>(p));
        GError* e = nullptr;
        char* text = gdk_clipboard_read_text_finish(GDK_CLIPBOARD(o), r, &e);
        if (e) g_error_free(e);
        std::optional<std::string> out;
        if (text) out = std::string(text);
        g_free(text);
        (*d)(std::move(out));
      },
      new Done(std::move(done)));
}

void clear_clipboard() {
  if (GdkClipboard* c = gtk::clipboard()) gdk_clipboard_set_content(c, nullptr);
}

}  // namespace ombrix::platform
