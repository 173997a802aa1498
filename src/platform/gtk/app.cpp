// The GTK backend's process, event-loop, window and screenshot parts.
#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string_view>
#include <vector>

#include <epoxy/gl.h>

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

// The view holding the keyboard, if any.
std::optional<ViewId> focused_view() {
  auto& s = state();
  GtkWidget* f = s.window ? gtk_window_get_focus(GTK_WINDOW(s.window)) : nullptr;
  for (int i = 0; f && i < kViewCount; ++i) {
    GtkWidget* v = GTK_WIDGET(s.views[i]);
    if (v && (f == v || gtk_widget_is_ancestor(f, v))) return ViewId(i);
  }
  return std::nullopt;
}

// A key press offered to the shell first: true when it takes it.
bool offer_key(GdkEvent* ev) {
  auto& cb = state().cb;
  if (!cb.key_pressed) return false;
  const GdkModifierType mods = gdk_event_get_modifier_state(ev);
  KeyPress k;
  k.focus = focused_view();
  k.key = gdk_keyval_to_unicode(gdk_keyval_to_lower(gdk_key_event_get_keyval(ev)));
  k.ctrl = (mods & GDK_CONTROL_MASK) != 0;
  k.shift = (mods & GDK_SHIFT_MASK) != 0;
  k.alt = (mods & GDK_ALT_MASK) != 0;
  return cb.key_pressed(k);
}

gboolean on_input(GtkEventControllerLegacy*, GdkEvent* ev, gpointer) {
  switch (gdk_event_get_event_type(ev)) {
    case GDK_KEY_PRESS:
      if (state().cb.input) state().cb.input();
      return offer_key(ev) ? TRUE : FALSE;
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

void add_icon_folder(const std::filesystem::path& dir) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return;
  gtk_icon_theme_add_search_path(gtk_icon_theme_get_for_display(display), dir.c_str());
}

std::expected<std::filesystem::path, std::string> window_icon_file() {
  auto& s = state();
  if (!s.window) return std::unexpected(std::string("no window"));
  const char* name = gtk_window_get_icon_name(GTK_WINDOW(s.window));
  if (!name) name = gtk_window_get_default_icon_name();
  if (!name || !*name) return std::unexpected(std::string("the window has no icon name"));
  GtkIconTheme* theme = gtk_icon_theme_get_for_display(gtk_widget_get_display(s.window));
  if (!gtk_icon_theme_has_icon(theme, name)) return std::unexpected("the icon theme has no icon " + std::string(name));
  GtkIconPaintable* icon = gtk_icon_theme_lookup_icon(theme, name, nullptr, 64, 1, GTK_TEXT_DIR_NONE,
                                                      GtkIconLookupFlags(0));
  GFile* file = icon ? gtk_icon_paintable_get_file(icon) : nullptr;
  char* path = file ? g_file_get_path(file) : nullptr;
  std::expected<std::filesystem::path, std::string> out =
      path ? std::expected<std::filesystem::path, std::string>(path)
           : std::unexpected("the icon " + std::string(name) + " has no file");
  g_free(path);
  if (file) g_object_unref(file);
  if (icon) g_object_unref(icon);
  return out;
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

namespace {

// The tasks waiting for the window's next frame, and the two ways that frame is waited for: the
// window's frame clock, and a timeout for when it does not tick (no window, a hidden one).
struct FrameWait {
  std::vector<std::function<void()>> tasks;
  GtkWidget* widget = nullptr;  // weak: cleared when the window goes
  guint tick = 0;
  guint fallback = 0;
};
FrameWait& frame_wait() {
  static FrameWait f;
  return f;
}

void run_frame_tasks() {
  auto& f = frame_wait();
  if (f.tick && f.widget) gtk_widget_remove_tick_callback(f.widget, f.tick);
  if (f.fallback) g_source_remove(f.fallback);
  if (f.widget) g_object_remove_weak_pointer(G_OBJECT(f.widget), reinterpret_cast<gpointer*>(&f.widget));
  f.widget = nullptr;
  f.tick = f.fallback = 0;
  auto tasks = std::move(f.tasks);
  f.tasks.clear();
  for (auto& t : tasks) t();  // a task may ask for the next frame again
}

}  // namespace

void at_next_frame(std::function<void()> task) {
  auto& f = frame_wait();
  f.tasks.push_back(std::move(task));
  if (f.fallback) return;  // the wait has begun
  f.fallback = g_timeout_add(100, [](gpointer) -> gboolean {
    frame_wait().fallback = 0;
    run_frame_tasks();
    return G_SOURCE_REMOVE;
  }, nullptr);
  if (GtkWidget* w = state().window) {
    f.widget = w;
    g_object_add_weak_pointer(G_OBJECT(w), reinterpret_cast<gpointer*>(&f.widget));
    f.tick = gtk_widget_add_tick_callback(w, [](GtkWidget*, GdkFrameClock*, gpointer) -> gboolean {
      frame_wait().tick = 0;  // removed by returning G_SOURCE_REMOVE
      run_frame_tasks();
      return G_SOURCE_REMOVE;
    }, nullptr, nullptr);
  }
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
  gtk_window_set_resizable(GTK_WINDOW(s.window), spec.resizable);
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

  // Shown when the loop first runs: the views' web processes start while the window realizes its
  // renderer, instead of after it.
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer) -> gboolean {
        if (GtkWidget* w = state().window) gtk_window_present(GTK_WINDOW(w));
        return G_SOURCE_REMOVE;
      },
      nullptr, nullptr);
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

std::string gl_renderer() {
  GdkDisplay* d = gdk_display_get_default();
  if (!d) return {};
  GError* e = nullptr;
  // The display's GL, once prepared here, is the one the window's renderer then shares.
  if (!gdk_display_prepare_gl(d, &e)) {
    g_clear_error(&e);
    return {};
  }
  GdkGLContext* c = gdk_display_create_gl_context(d, &e);
  if (!c || !gdk_gl_context_realize(c, &e)) {
    g_clear_error(&e);
    if (c) g_object_unref(c);
    return {};
  }
  gdk_gl_context_make_current(c);
  const auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  std::string out = name ? name : "";
  gdk_gl_context_clear_current();
  g_object_unref(c);
  return out;
}

void set_animations(bool on) {
  GtkSettings* st = gtk_settings_get_default();
  if (!st) return;
  // The web processes take these settings from the UI process: animations off reads as
  // prefers-reduced-motion there. A resting caret that blinks repaints the page twice a second;
  // the engine takes "no blinking" (gtk-cursor-blink off) as a blink interval of zero and then
  // wakes at the display's rate, so the still caret is the longest blink period instead.
  static const int kDefaultBlink = [st] {
    int ms = 1200;
    g_object_get(st, "gtk-cursor-blink-time", &ms, nullptr);
    return ms;
  }();
  g_object_set(st, "gtk-enable-animations", on ? TRUE : FALSE, "gtk-cursor-blink-time", on ? kDefaultBlink : G_MAXINT,
               nullptr);
}

bool draw_window_on_cpu() {
  // GTK reads the variable when it makes the window's renderer, at the first show. Nothing else
  // in this program changes its environment, and a first change makes the C library copy the
  // variables to a new block, leaving the original in place for any thread reading it meanwhile.
  if (state().window && gtk_widget_get_realized(state().window)) return false;
  if (setenv("GSK_RENDERER", "cairo", 0) != 0) return false;
  const char* chosen = std::getenv("GSK_RENDERER");
  return chosen && std::string_view(chosen) == "cairo";
}

bool paint_pages_on_cpu() {
  // Read by each web process as it starts; they inherit this environment (see draw_window_on_cpu).
  if (setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 0) != 0) return false;
  const char* chosen = std::getenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING");
  return chosen && std::string_view(chosen) == "1";
}

std::string_view web_extension_name() { return "libombrix-web.so"; }
std::string_view web_extension_bytes() { return gtk::embedded_extension(); }

}  // namespace ombrix::platform
