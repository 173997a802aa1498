// The GTK backend's few X11 calls. Only x11_calls.cpp includes Xlib, whose macros (None, Status,
// True, Bool, ...) would otherwise reach every file compiled after it; it builds as a target of its
// own for that reason.
#pragma once
#include <gtk/gtk.h>

#include <optional>
#include <utility>

namespace ombrix::platform::gtk::x11 {

// Whether the surface is an X11 window on an X11 display.
bool is_x11_surface(GdkDisplay* display, GdkSurface* surface);
// Moves the X11 window of `surface` to (x, y) device pixels on its screen.
void move_surface(GdkDisplay* display, GdkSurface* surface, int x, int y);
// Where the pointer is on the screen, asked of the X server; nothing when the display is not X11.
std::optional<std::pair<int, int>> pointer_on_screen(GdkDisplay* display);

}  // namespace ombrix::platform::gtk::x11
