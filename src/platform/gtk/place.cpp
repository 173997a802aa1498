// Placing a window where the toolkit has no call for it: on X11 a mapped window can be moved.
#include "platform/gtk/gtk_state.h"
#include "platform/gtk/x11/x11_calls.h"

namespace ombrix::platform::gtk {

void centre_on_screen(GtkWidget* window) {
  GdkDisplay* display = gtk_widget_get_display(window);
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  if (!x11::is_x11_surface(display, surface)) return;
  auto* monitor = static_cast<GdkMonitor*>(g_list_model_get_item(gdk_display_get_monitors(display), 0));
  if (!monitor) return;
  GdkRectangle screen{};
  gdk_monitor_get_geometry(monitor, &screen);
  g_object_unref(monitor);
  const int scale = gdk_surface_get_scale_factor(surface);
  const int w = gdk_surface_get_width(surface), h = gdk_surface_get_height(surface);
  x11::move_surface(display, surface, (screen.x + (screen.width - w) / 2) * scale,
                    (screen.y + (screen.height - h) / 2) * scale);
}

}  // namespace ombrix::platform::gtk
