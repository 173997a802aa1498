// The confirmation windows' guard against stray clicks: a capture-phase controller on the window
// sees every event before its widgets, feeds the pointer's movements to the ClickGuard and
// swallows the button presses it does not take yet.
#include "platform/gtk/gtk_state.h"
#include "platform/gtk/x11/x11_calls.h"

namespace ombrix::platform::gtk {
namespace {

uint64_t now_ms() { return static_cast<uint64_t>(g_get_monotonic_time() / 1000); }

// Where the pointer is on the screen, asked of the X server, so that a window moving under a
// resting pointer reads as no movement. None elsewhere.
std::optional<ClickGuard::Point> pointer_on_screen(GtkWidget* window) {
  auto p = x11::pointer_on_screen(gtk_widget_get_display(window));
  if (!p) return std::nullopt;
  return ClickGuard::Point{p->first, p->second};
}

// The pointer's position for a motion event: on the screen where that is known; elsewhere windows
// do not move themselves, and the event's position in the window serves.
ClickGuard::Point pointer_position(GtkWidget* window, GdkEvent* e) {
  if (auto p = pointer_on_screen(window)) return *p;
  double ex = 0, ey = 0;
  gdk_event_get_position(e, &ex, &ey);
  return {static_cast<int64_t>(ex), static_cast<int64_t>(ey)};
}

gboolean on_event(GtkEventControllerLegacy*, GdkEvent* e, gpointer p) {
  auto& s = *static_cast<ClickShield*>(p);
  switch (gdk_event_get_event_type(e)) {
    case GDK_MOTION_NOTIFY: {
      const bool before = s.takes_clicks();
      auto [x, y] = pointer_position(s.window, e);
      s.guard.pointer_at(x, y);
      if (s.changed && s.takes_clicks() != before) s.changed();
      return FALSE;
    }
    case GDK_BUTTON_PRESS:
      s.swallowing = !s.takes_clicks();
      return s.swallowing;
    case GDK_BUTTON_RELEASE:
      return std::exchange(s.swallowing, false);
    default:
      return FALSE;
  }
}

}  // namespace

ClickShield::~ClickShield() {
  if (timer) g_source_remove(timer);
}

bool ClickShield::takes_clicks() const { return guard.takes_clicks(now_ms()); }

void ClickShield::shown() {
  guard.shown(now_ms(), window ? pointer_on_screen(window) : std::nullopt);
  if (timer) g_source_remove(timer);
  timer = g_timeout_add(
      static_cast<guint>(kConfirmClickDelayMs),
      [](gpointer p) -> gboolean {
        auto& s = *static_cast<ClickShield*>(p);
        s.timer = 0;
        if (s.changed) s.changed();
        return G_SOURCE_REMOVE;
      },
      this);
}

void ClickShield::detach() {
  if (timer) g_source_remove(timer);
  timer = 0;
  changed = nullptr;
  if (controller) g_signal_handlers_disconnect_by_data(controller, this);
}

void shield_clicks(GtkWidget* window, ClickShield& shield) {
  shield.window = window;
  shield.controller = gtk_event_controller_legacy_new();
  gtk_event_controller_set_propagation_phase(shield.controller, GTK_PHASE_CAPTURE);
  g_signal_connect(shield.controller, "event", G_CALLBACK(on_event), &shield);
  gtk_widget_add_controller(window, shield.controller);
}

}  // namespace ombrix::platform::gtk
