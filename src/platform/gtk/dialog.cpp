// The Authorize dialog of the GTK backend: a small dark window, modal and transient for the main
// window, painted with cairo and pango at the layout of authorize_layout(). The prompt is a
// wrapping label in a scrolled box, so a question taller than its box is scrolled, never cut.
// The call runs the dialog's own main loop: the main context keeps dispatching (the web views
// paint, posted tasks and timers run) until the window is gone. Its buttons take no click until
// the click shield allows it, counted from when the window stands in its place; until then no
// button lights up under the pointer either.
#include <pango/pangocairo.h>

#include <algorithm>
#include <utility>

#include "platform/gtk/gtk_state.h"

namespace ombrix::platform {
namespace gtk {
namespace {

constexpr uint32_t kDpi = 96;  // GTK sizes are logical pixels: the toolkit scales for the monitor

struct Rgb {
  int r, g, b;
};
constexpr Rgb kBackground{14, 14, 14};
constexpr Rgb kPanel{31, 35, 39};
constexpr Rgb kAccent{192, 248, 0};
constexpr Rgb kText{242, 243, 244};
constexpr Rgb kMuted{138, 160, 144};
constexpr Rgb kRejectBorder{59, 55, 51};
constexpr Rgb kRejectFill{31, 35, 39};
constexpr Rgb kRejectLabel{242, 243, 244};
constexpr Rgb kAuthorizeBorder{192, 248, 0};
constexpr Rgb kAuthorizeFill{192, 248, 0};
constexpr Rgb kAuthorizeLabel{14, 14, 14};

// A hovered button is a shade lighter.
Rgb lighter(Rgb c) {
  auto up = [](int v) { return std::min(v, 243) + 12; };
  return {up(c.r), up(c.g), up(c.b)};
}

void set_rgb(cairo_t* cr, Rgb c) { cairo_set_source_rgb(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0); }

void fill(cairo_t* cr, const PixelBox& b, Rgb c) {
  set_rgb(cr, c);
  cairo_rectangle(cr, b.left, b.top, b.right - b.left, b.bottom - b.top);
  cairo_fill(cr);
}

PangoFontDescription* font(int px, PangoWeight weight) {
  PangoFontDescription* f = pango_font_description_new();
  pango_font_description_set_family(f, "Segoe UI,Sora,DejaVu Sans,sans-serif");
  pango_font_description_set_weight(f, weight);
  pango_font_description_set_absolute_size(f, px * PANGO_SCALE);
  return f;
}

struct Fonts {
  PangoFontDescription* label = font(11, PangoWeight(600));
  PangoFontDescription* title = font(22, PangoWeight(600));
  PangoFontDescription* body = font(14, PANGO_WEIGHT_NORMAL);
  PangoFontDescription* button = font(14, PangoWeight(600));
  Fonts() = default;
  Fonts(const Fonts&) = delete;
  Fonts& operator=(const Fonts&) = delete;
  ~Fonts() {
    for (auto* f : {label, title, body, button}) pango_font_description_free(f);
  }
};

enum class Outcome { Undecided, Rejected, Authorized };

struct Dialog {
  AuthorizeLayout layout;
  Fonts fonts;
  AuthorizeButton hovered = AuthorizeButton::None;
  Outcome outcome = Outcome::Undecided;
  GtkWidget* window = nullptr;
  GtkWidget* area = nullptr;
  GtkWidget* scroller = nullptr;  // holds the prompt
  GMainLoop* loop = nullptr;
  ClickShield shield;
  bool gone = false;
  bool placed = false;
};

// The button lit under the pointer: only one that would take a click now.
AuthorizeButton lit(const Dialog& d) { return d.shield.takes_clicks() ? d.hovered : AuthorizeButton::None; }

void show_hover(Dialog& d) {
  gtk_widget_set_cursor_from_name(d.area, lit(d) == AuthorizeButton::None ? nullptr : "pointer");
  gtk_widget_queue_draw(d.area);
}

// One line of text in `box`: at its left edge or centred across, at its top or centred down.
void line(cairo_t* cr, const char* text, const PangoFontDescription* f, Rgb colour, const PixelBox& box,
          bool centre_x, bool centre_y) {
  PangoLayout* l = pango_cairo_create_layout(cr);
  pango_layout_set_font_description(l, f);
  pango_layout_set_text(l, text, -1);
  int w = 0, h = 0;
  pango_layout_get_pixel_size(l, &w, &h);
  const int bw = box.right - box.left, bh = box.bottom - box.top;
  cairo_save(cr);
  cairo_rectangle(cr, box.left, box.top, bw, bh);
  cairo_clip(cr);
  set_rgb(cr, colour);
  cairo_move_to(cr, box.left + (centre_x ? (bw - w) / 2 : 0), box.top + (centre_y ? (bh - h) / 2 : 0));
  pango_cairo_show_layout(cr, l);
  cairo_restore(cr);
  g_object_unref(l);
}

void button(cairo_t* cr, const Dialog& d, const PixelBox& b, const char* label, Rgb border, Rgb face, Rgb text,
            bool hovered) {
  fill(cr, b, border);
  fill(cr, {b.left + 1, b.top + 1, b.right - 1, b.bottom - 1}, hovered ? lighter(face) : face);
  line(cr, label, d.fonts.button, text, b, true, true);
}

void paint(GtkDrawingArea*, cairo_t* cr, int, int, gpointer p) {
  Dialog& d = *static_cast<Dialog*>(p);
  if (!d.placed) {  // the first frame: the window is mapped and has its size
    d.placed = true;
    centre_on_screen(d.window);
    d.shield.shown();
  }
  const AuthorizeLayout& l = d.layout;
  fill(cr, {0, 0, l.width, l.height}, kBackground);
  fill(cr, {l.pad, l.pad, l.width - l.pad, l.height - l.pad}, kPanel);
  fill(cr, l.strip, kAccent);
  line(cr, "ombrix", d.fonts.title, kText, l.name, false, true);
  line(cr, "THIS DEVICE", d.fonts.label, kMuted, l.label, false, false);
  line(cr, "Authorize", d.fonts.title, kText, l.heading, false, false);
  const AuthorizeButton on = lit(d);
  button(cr, d, l.reject, "Reject", kRejectBorder, kRejectFill, kRejectLabel, on == AuthorizeButton::Reject);
  button(cr, d, l.authorize, "Authorize", kAuthorizeBorder, kAuthorizeFill, kAuthorizeLabel,
         on == AuthorizeButton::Authorize);
}

// Sets the outcome once and takes the window away; the dialog's loop ends with it.
void finish(Dialog& d, Outcome o) {
  if (d.outcome != Outcome::Undecided) return;
  d.outcome = o;
  // The call holds a reference on the window, so taking it away does not end it: end the loop here.
  if (d.window && !d.gone) gtk_window_destroy(GTK_WINDOW(d.window));
  d.gone = true;
  if (d.loop) g_main_loop_quit(d.loop);
}

void hover(Dialog& d, AuthorizeButton b) {
  if (d.hovered == b) return;
  d.hovered = b;
  show_hover(d);
}

void on_motion(GtkEventControllerMotion*, double x, double y, gpointer p) {
  auto& d = *static_cast<Dialog*>(p);
  hover(d, authorize_button_at(d.layout, static_cast<int32_t>(x), static_cast<int32_t>(y)));
}

void on_leave(GtkEventControllerMotion*, gpointer p) { hover(*static_cast<Dialog*>(p), AuthorizeButton::None); }

void on_release(GtkGestureClick*, int, double x, double y, gpointer p) {
  auto& d = *static_cast<Dialog*>(p);
  switch (authorize_button_at(d.layout, static_cast<int32_t>(x), static_cast<int32_t>(y))) {
    case AuthorizeButton::Reject: finish(d, Outcome::Rejected); break;
    case AuthorizeButton::Authorize: finish(d, Outcome::Authorized); break;
    case AuthorizeButton::None: break;
  }
}

// Escape and Enter refuse (Enter never authorizes); the arrow and page keys scroll a long
// question; every other key is swallowed.
gboolean on_key(GtkEventControllerKey*, guint key, guint, GdkModifierType, gpointer p) {
  auto& d = *static_cast<Dialog*>(p);
  switch (key) {
    case GDK_KEY_Escape:
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
      finish(d, Outcome::Rejected);
      return TRUE;
    default:
      break;
  }
  GtkAdjustment* adj = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(d.scroller));
  const double step = 20, page = gtk_adjustment_get_page_size(adj);
  double v = gtk_adjustment_get_value(adj);
  if (key == GDK_KEY_Down) v += step;
  else if (key == GDK_KEY_Up) v -= step;
  else if (key == GDK_KEY_Page_Down || key == GDK_KEY_space) v += page;
  else if (key == GDK_KEY_Page_Up) v -= page;
  else return TRUE;
  gtk_adjustment_set_value(adj, v);
  return TRUE;
}

gboolean on_close(GtkWindow*, gpointer p) {
  finish(*static_cast<Dialog*>(p), Outcome::Rejected);
  return TRUE;  // finish() has destroyed the window already
}

void on_destroy(GtkWidget*, gpointer p) {
  auto& d = *static_cast<Dialog*>(p);
  d.gone = true;
  if (d.loop) g_main_loop_quit(d.loop);
}

void install_style() {
  static bool done = false;
  if (done) return;
  done = true;
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css,
                                  "window.ombrix-authorize, window.ombrix-authorize headerbar,"
                                  " window.ombrix-authorize .titlebar {"
                                  " background: rgb(14,14,14); color: rgb(242,243,244);"
                                  " border-color: rgb(14,14,14); box-shadow: none; }"
                                  " window.ombrix-authorize scrolledwindow,"
                                  " window.ombrix-authorize viewport { background: transparent; }",
                                  -1);
  gtk_style_context_add_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(css),
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
}

// The wrapped prompt's height in pixels, measured with the body font across the prompt's width.
int measure(GtkWidget* widget, const char* text, const PangoFontDescription* body, int width) {
  PangoLayout* l = gtk_widget_create_pango_layout(widget, text);
  pango_layout_set_font_description(l, body);
  pango_layout_set_width(l, width * PANGO_SCALE);
  pango_layout_set_wrap(l, PANGO_WRAP_WORD_CHAR);
  int w = 0, h = 0;
  pango_layout_get_pixel_size(l, &w, &h);
  g_object_unref(l);
  return h;
}

GtkWidget* prompt_label(const char* text, const PangoFontDescription* body) {
  GtkWidget* label = gtk_label_new(text);  // plain text: no markup, no mnemonics
  gtk_label_set_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
  gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_NONE);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_label_set_yalign(GTK_LABEL(label), 0);
  gtk_widget_set_halign(label, GTK_ALIGN_FILL);
  gtk_widget_set_valign(label, GTK_ALIGN_START);
  PangoAttrList* attrs = pango_attr_list_new();
  pango_attr_list_insert(attrs, pango_attr_font_desc_new(body));
  pango_attr_list_insert(attrs, pango_attr_foreground_new(kMuted.r * 257, kMuted.g * 257, kMuted.b * 257));
  gtk_label_set_attributes(GTK_LABEL(label), attrs);
  pango_attr_list_unref(attrs);
  return label;
}

void place(GtkWidget* overlay, GtkWidget* child, const PixelBox& b) {
  gtk_widget_set_halign(child, GTK_ALIGN_START);
  gtk_widget_set_valign(child, GTK_ALIGN_START);
  gtk_widget_set_margin_start(child, b.left);
  gtk_widget_set_margin_top(child, b.top);
  gtk_widget_set_size_request(child, b.right - b.left, b.bottom - b.top);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), child);
}

}  // namespace
}  // namespace gtk

bool on_ui_thread() { return std::this_thread::get_id() == gtk::state().ui_thread; }

bool authorize_window(const std::string& prompt) {
  auto& s = gtk::state();
  if (!s.display || s.loop_done || !on_ui_thread()) return false;
  gtk::install_style();

  gchar* text = g_utf8_make_valid(prompt.c_str(), static_cast<gssize>(prompt.size()));
  gtk::Dialog d;
  d.window = gtk_window_new();
  gtk_widget_add_css_class(d.window, "ombrix-authorize");
  gtk_window_set_title(GTK_WINDOW(d.window), "ombrix - authorize");
  gtk_window_set_resizable(GTK_WINDOW(d.window), FALSE);
  gtk_window_set_modal(GTK_WINDOW(d.window), TRUE);
  if (s.window) {
    gtk_window_set_transient_for(GTK_WINDOW(d.window), GTK_WINDOW(s.window));
    gtk_window_set_destroy_with_parent(GTK_WINDOW(d.window), TRUE);
  }

  GtkWidget* overlay = gtk_overlay_new();
  d.area = gtk_drawing_area_new();
  const PixelBox first = authorize_layout(0, gtk::kDpi).prompt;
  d.layout = authorize_layout(gtk::measure(d.area, text, d.fonts.body, first.right - first.left), gtk::kDpi);
  gtk_drawing_area_set_content_width(GTK_DRAWING_AREA(d.area), d.layout.width);
  gtk_drawing_area_set_content_height(GTK_DRAWING_AREA(d.area), d.layout.height);
  gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(d.area), gtk::paint, &d, nullptr);
  gtk_overlay_set_child(GTK_OVERLAY(overlay), d.area);

  // The application's icon, when the icon theme has one under its name.
  const char* icon_name = gtk_window_get_default_icon_name();
  GtkIconTheme* theme = gtk_icon_theme_get_for_display(gtk_widget_get_display(d.window));
  if (icon_name && *icon_name && gtk_icon_theme_has_icon(theme, icon_name)) {
    GtkWidget* icon = gtk_image_new_from_icon_name(icon_name);
    gtk_image_set_pixel_size(GTK_IMAGE(icon), d.layout.icon);
    const int32_t at = 2 * d.layout.pad;
    gtk::place(overlay, icon, {at, at, at + d.layout.icon, at + d.layout.icon});
  }

  d.scroller = gtk_scrolled_window_new();
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(d.scroller), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_has_frame(GTK_SCROLLED_WINDOW(d.scroller), FALSE);
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(d.scroller), gtk::prompt_label(text, d.fonts.body));
  gtk::place(overlay, d.scroller, d.layout.prompt);
  g_free(text);
  gtk_window_set_child(GTK_WINDOW(d.window), overlay);

  GtkEventController* motion = gtk_event_controller_motion_new();
  g_signal_connect(motion, "motion", G_CALLBACK(gtk::on_motion), &d);
  g_signal_connect(motion, "leave", G_CALLBACK(gtk::on_leave), &d);
  gtk_widget_add_controller(overlay, motion);
  GtkGesture* click = gtk_gesture_click_new();
  gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), GDK_BUTTON_PRIMARY);
  g_signal_connect(click, "released", G_CALLBACK(gtk::on_release), &d);
  gtk_widget_add_controller(overlay, GTK_EVENT_CONTROLLER(click));
  GtkEventController* keys = gtk_event_controller_key_new();
  gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
  g_signal_connect(keys, "key-pressed", G_CALLBACK(gtk::on_key), &d);
  gtk_widget_add_controller(d.window, keys);
  gtk::shield_clicks(d.window, d.shield);
  d.shield.changed = [&d] { gtk::show_hover(d); };
  g_signal_connect(d.window, "close-request", G_CALLBACK(gtk::on_close), &d);
  g_signal_connect(d.window, "destroy", G_CALLBACK(gtk::on_destroy), &d);
  // Held until this call ends, so that their handlers can be taken off whenever the window goes.
  GObject* held[] = {G_OBJECT(d.window), G_OBJECT(d.area), G_OBJECT(motion), G_OBJECT(click), G_OBJECT(keys),
                     G_OBJECT(d.shield.controller)};
  for (GObject* o : held) g_object_ref(o);

  // The dialog's own loop, on the default context: everything else keeps being dispatched.
  d.loop = g_main_loop_new(nullptr, FALSE);
  GMainLoop* outer = std::exchange(s.dialog_loop, d.loop);
  gtk_window_present(GTK_WINDOW(d.window));
  if (!d.gone) g_main_loop_run(d.loop);
  s.dialog_loop = outer;
  // Ended without a decision (the application is quitting, or close_authorize_window): refused, and
  // the window goes first so that nothing it does later reaches this call's state.
  if (d.outcome == gtk::Outcome::Undecided) d.outcome = gtk::Outcome::Rejected;
  for (GObject* o : held) g_signal_handlers_disconnect_by_data(o, &d);
  d.shield.detach();
  gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(d.area), nullptr, nullptr, nullptr);
  if (!d.gone) gtk_window_destroy(GTK_WINDOW(d.window));
  for (GObject* o : held) g_object_unref(o);
  g_main_loop_unref(d.loop);
  return d.outcome == gtk::Outcome::Authorized;
}

void close_authorize_window() {
  if (auto* loop = gtk::state().dialog_loop) g_main_loop_quit(loop);
}

}  // namespace ombrix::platform
