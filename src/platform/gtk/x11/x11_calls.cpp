/*
 * Tells whether a surface is an X11 window, moves one and reads the pointer position, going from
 * GDK objects to the Xlib handles beneath them. move_surface checks nothing itself, so
 * is_x11_surface must hold before it is called.
 */
#include "platform/gtk/x11/x11_calls.h"

#include <gdk/x11/gdkx.h>

namespace ombrix::platform::gtk::x11 {

bool is_x11_surface(GdkDisplay* display, GdkSurface* surface) {
  return surface && GDK_IS_X11_DISPLAY(display) && GDK_IS_X11_SURFACE(surface);
}

void move_surface(GdkDisplay* display, GdkSurface* surface, int x, int y) {
  XMoveWindow(gdk_x11_display_get_xdisplay(display), gdk_x11_surface_get_xid(surface), x, y);
}

std::optional<std::pair<int, int>> pointer_on_screen(GdkDisplay* display) {
  if (!GDK_IS_X11_DISPLAY(display)) return std::nullopt;
  Display* x = gdk_x11_display_get_xdisplay(display);
  Window root = DefaultRootWindow(x), root_back = 0, child = 0;
  int rx = 0, ry = 0, wx = 0, wy = 0;
  unsigned int mask = 0;
  // XQueryPointer returns zero when the pointer is on another screen than `root`.
  if (!XQueryPointer(x, root, &root_back, &child, &rx, &ry, &wx, &wy, &mask)) return std::nullopt;
  return std::pair{rx, ry};
}

}  // namespace ombrix::platform::gtk::x11
