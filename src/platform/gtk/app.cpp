// The GTK backend's process, event-loop, window and screenshot parts.
#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/gtk/gtk_state.h"

namespace ombrix::platform {
namespace gtk {

State& state() {
  static State s;
  return s;
}

namespace {

std::atomic<bool> g_loop_ended{false};

struct Timer {
  guint source = 0;
  std::function<void()> task;
};
std::map<uint64_t, Timer>& timers() {
  static std::map<uint64_t, Timer> t;
  return t;
}
uint64_t g_next_timer = 1;

void on_area_resize(GtkDrawingArea*, int w, int h, gpointer) {
  auto& s = state();
  s.width = w;
  s.height = h;
  if (s.cb.resized) s.cb.resized(w, h);
}

void draw_background(GtkDrawingArea*, cairo_t* cr, int, int, gpointer) {
  cairo_set_source_rgb(cr, 14 / 255.0, 14 / 255.0, 14 / 255.0);
  cairo_paint(cr);
}

gboolean on_close_request(GtkWindow*, gpointer) {
  auto& s = state();
  if (s.cb.close_requested) s.cb.close_requested();
  else quit(0);
  return TRUE;  // the window stays until the loop ends
}

void on_active(GObject* w, GParamSpec*, gpointer) {
  auto& s = state();
  if (s.cb.focus_changed) s.cb.focus_changed(gtk_window_is_active(GTK_WINDOW(w)));
}

gboolean on_input(GtkEventControllerLegacy*, GdkEvent* ev, gpointer) {
  switch (gdk_event_get_event_type(ev)) {
    case GDK_KEY_PRESS:
    case GDK_BUTTON_PRESS:
    case GDK_SCROLL:
    case GDK_TOUCH_BEGIN:
      if (state().cb.input) state().cb.input();
      break;
    default:
      break;
  }
  return FALSE;
}

}  // namespace
}  // namespace gtk

using gtk::state;

void set_callbacks(Callbacks callbacks) { state().cb = std::move(callbacks); }

std::expected<void, std::string> init(int, char**) {
  if (!gtk_init_check()) return std::unexpected(std::string("cannot open a display"));
  state().display = true;
  state().ui_thread = std::this_thread::get_id();
  state().loop = g_main_loop_new(nullptr, FALSE);
  gtk::watch_clipboard();
  return {};
}

void set_app_id(std::string_view id) {
  std::string s(id);
  g_set_prgname(s.c_str());
  gtk_window_set_default_icon_name(s.c_str());
}

bool has_display() { return state().display; }

void show_error_dialog(const std::string& caption, const std::string& text) {
  if (!state().display) return;
  GtkWidget* d = gtk_message_dialog_new(state().window ? GTK_WINDOW(state().window) : nullptr, GTK_DIALOG_MODAL,
                                        GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(d), caption.c_str());
  GMainLoop* wait = g_main_loop_new(nullptr, FALSE);
  g_signal_connect(d, "response", G_CALLBACK(+[](GtkDialog*, int, gpointer p) { g_main_loop_quit(static_cast<GMainLoop*>(p)); }),
                   wait);
  gtk_window_present(GTK_WINDOW(d));
  g_main_loop_run(wait);
  g_main_loop_unref(wait);
  gtk_window_destroy(GTK_WINDOW(d));
}

bool post_to_ui(std::function<void()> task) {
  if (gtk::g_loop_ended.load()) return false;
  auto* t = new std::function<void()>(std::move(task));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      t, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
  return true;
}

uint64_t schedule(uint64_t delay_ms, std::function<void()> task) {
  uint64_t id = gtk::g_next_timer++;
  auto& t = gtk::timers()[id];
  t.task = std::move(task);
  t.source = g_timeout_add(static_cast<guint>(delay_ms),
                           [](gpointer p) -> gboolean {
                             uint64_t id = reinterpret_cast<uintptr_t>(p);
                             auto it = gtk::timers().find(id);
                             if (it == gtk::timers().end()) return G_SOURCE_REMOVE;
                             auto task = std::move(it->second.task);
                             gtk::timers().erase(it);
                             task();
                             return G_SOURCE_REMOVE;
                           },
                           reinterpret_cast<gpointer>(static_cast<uintptr_t>(id)));
  return id;
}

void cancel(uint64_t id) {
  auto it = gtk::timers().find(id);
  if (it == gtk::timers().end()) return;
  g_source_remove(it->second.source);
  gtk::timers().erase(it);
}

int run_loop() {
  auto& s = state();
  if (!s.loop) s.loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(s.loop);
  s.loop_done = true;
  gtk::g_loop_ended.store(true);
  return s.exit_code;
}

void quit(int code) {
  auto& s = state();
  s.exit_code = code;
  if (s.dialog_loop) g_main_loop_quit(s.dialog_loop);  // an open dialog ends refused
  if (s.loop) g_main_loop_quit(s.loop);
}

void shutdown() {
  auto& s = state();
  if (s.window) gtk_window_destroy(GTK_WINDOW(s.window));
  s.window = nullptr;
  s.views = {};
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

std::expected<void, std::string> create_window(const WindowSpec& spec) {
  auto& s = state();
  if (!s.display) return std::unexpected(std::string("no display"));
  s.window = gtk_window_new();
  if (!s.window) return std::unexpected(std::string("gtk_window_new failed"));
  gtk_window_set_title(GTK_WINDOW(s.window), spec.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(s.window), spec.width, spec.height);
  s.width = spec.width;
  s.height = spec.height;
  set_dark_theme(spec.dark);

  // An overlay sizes itself by its main child only, so the views (overlay children) never stop
  // the window from shrinking; the drawing area reports every new inner size.
  GtkWidget* overlay = gtk_overlay_new();
  s.area = gtk_drawing_area_new();
  gtk_widget_set_size_request(s.area, spec.min_width, spec.min_height);
  gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(s.area), gtk::draw_background, nullptr, nullptr);
  g_signal_connect(s.area, "resize", G_CALLBACK(gtk::on_area_resize), nullptr);
  gtk_overlay_set_child(GTK_OVERLAY(overlay), s.area);
  s.fixed = gtk_fixed_new();
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), s.fixed);
  gtk_window_set_child(GTK_WINDOW(s.window), overlay);

  g_signal_connect(s.window, "close-request", G_CALLBACK(gtk::on_close_request), nullptr);
  g_signal_connect(s.window, "notify::is-active", G_CALLBACK(gtk::on_active), nullptr);
  GtkEventController* input = gtk_event_controller_legacy_new();
  gtk_event_controller_set_propagation_phase(input, GTK_PHASE_CAPTURE);
  g_signal_connect(input, "event", G_CALLBACK(gtk::on_input), nullptr);
  gtk_widget_add_controller(s.window, input);

  gtk_window_present(GTK_WINDOW(s.window));
  gtk_widget_queue_draw(s.window);
  return {};
}

std::pair<double, double> window_size() { return {state().width, state().height}; }

double window_scale() {
  auto& s = state();
  return s.window ? gtk_widget_get_scale_factor(s.window) : 1.0;
}

void set_dark_theme(bool dark) {
  if (GtkSettings* st = gtk_settings_get_default())
    g_object_set(st, "gtk-application-prefer-dark-theme", dark ? TRUE : FALSE, nullptr);
}

void snapshot_window(const std::filesystem::path& png, std::function<void(std::expected<void, std::string>)> done) {
  auto& s = state();
  if (!s.window) {
    done(std::unexpected(std::string("no window")));
    return;
  }
  // Render the window's content (the overlay) as the compositor would show it now.
  GtkWidget* content = gtk_window_get_child(GTK_WINDOW(s.window));
  int w = gtk_widget_get_width(content), h = gtk_widget_get_height(content);
  GdkPaintable* paintable = gtk_widget_paintable_new(content);
  GtkSnapshot* snap = gtk_snapshot_new();
  gdk_paintable_snapshot(paintable, GDK_SNAPSHOT(snap), w, h);
  GskRenderNode* node = gtk_snapshot_free_to_node(snap);
  std::expected<void, std::string> result;
  if (!node) {
    result = std::unexpected(std::string("nothing to render"));
  } else {
    GskRenderer* r = gtk_native_get_renderer(GTK_NATIVE(s.window));
    graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(w), static_cast<float>(h));
    GdkTexture* tex = gsk_renderer_render_texture(r, node, &bounds);
    if (!tex || !gdk_texture_save_to_png(tex, png.c_str())) result = std::unexpected(std::string("cannot write ") + png.string());
    if (tex) g_object_unref(tex);
    gsk_render_node_unref(node);
  }
  g_object_unref(paintable);
  done(result);
}

std::string_view web_extension_name() { return "libombrix-web.so"; }
std::string_view web_extension_bytes() { return gtk::embedded_extension(); }

}  // namespace ombrix::platform
