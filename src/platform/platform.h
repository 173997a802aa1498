// The platform layer: the one seam between the browser and the operating system's window system
// and web engine. Two implementations of this header exist, chosen at link time:
//   ombrix_platform_gtk       GTK 4 + WebKitGTK 6.0, the real browser;
//   ombrix_platform_headless  an in-process stand-in that records every call and lets a test
//                             inject events (see headless/headless.h).
// Everything here runs on the UI thread unless a function says otherwise.
#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ombrix::platform {

// The internal scheme and the one origin under which it serves built-in pages. Every trust check
// compares against these constants.
inline constexpr std::string_view kScheme = "ombrix";
inline constexpr std::string_view kLocalHost = "ombrix.localhost";
inline constexpr std::string_view kLocalOrigin = "ombrix://ombrix.localhost";

// The longest text a page may post through window.ipc.postMessage, in UTF-8 bytes. The web
// process drops a longer one before it leaves the page's process; the shell checks again.
inline constexpr size_t kMaxPageMessage = 262144;

// The four web views of the main window, in the order they are built.
enum class ViewId : uint8_t { Sidebar = 0, Toolbar = 1, Page = 2, Radio = 3 };
inline constexpr int kViewCount = 4;
std::string_view view_name(ViewId v);  // "sidebar", "toolbar", "page", "radio"

// Logical pixels (GTK sizes are already logical).
struct Rect {
  double x = 0, y = 0, w = 0, h = 0;
  bool operator==(const Rect&) const = default;
};

struct Color {
  uint8_t r = 0, g = 0, b = 0, a = 255;
  bool operator==(const Color&) const = default;
};

using Header = std::pair<std::string, std::string>;

// One request on the internal scheme as the engine hands it over.
struct SchemeRequest {
  std::string method;               // "GET", "POST", ...
  std::string uri;                  // path and query as sent ("/scan/api/head?x=1")
  std::vector<Header> headers;      // names as sent; a name may occur more than once
  std::string body;

  // The first value of a header, names compared without regard to ASCII case.
  std::optional<std::string_view> header(std::string_view name) const;
};

// One answer. The body is either owned bytes or bytes with static lifetime (the embedded files),
// which go out without a copy.
struct SchemeResponse {
  uint16_t status = 200;
  std::vector<Header> headers;  // in order; Content-Type among them
  std::string body;
  std::string_view static_body;
  bool body_is_static = false;

  std::string_view bytes() const { return body_is_static ? static_body : std::string_view(body); }
  std::optional<std::string_view> header(std::string_view name) const;
};

// The engine's one-shot completion handle for one scheme request. `respond` may be called from any
// thread, at most once; later calls are ignored. A responder destroyed without an answer fails
// the request (the page sees a network error).
class Responder {
 public:
  struct Impl;
  Responder() = default;
  explicit Responder(std::unique_ptr<Impl> impl);
  Responder(Responder&&) noexcept;
  Responder& operator=(Responder&&) noexcept;
  ~Responder();
  void respond(SchemeResponse response);
  explicit operator bool() const { return impl_ != nullptr; }

 private:
  std::unique_ptr<Impl> impl_;
};

// Receives every request on the internal scheme, on the UI thread.
using SchemeHandler = std::function<void(SchemeRequest, Responder)>;

// One top-level navigation of the page view.
struct NavigationRequest {
  std::string url;            // where it goes
  std::string from;           // the view's address when it was asked ("" before the first load)
  bool user_gesture = false;  // started by the person (a click, a key), not by script alone
  bool redirect = false;      // a server redirect of a navigation already allowed
  bool popup = false;         // in a pop-up window, not the page view
};

// A key pressed in the window, as the window sees it before any view does.
struct KeyPress {
  std::optional<ViewId> focus;  // the view holding the keyboard, if any
  char32_t key = 0;             // the key's character in lower case ('d', ','); 0 for keys without one
  bool ctrl = false, shift = false, alt = false;
};

// What the platform tells the shell. Every callback runs on the UI thread; unset ones are skipped.
struct Callbacks {
  // A page posted `text` through window.ipc.postMessage. Only messages from a view's main frame
  // arrive, with that frame's address at the moment of the call.
  std::function<void(ViewId, const std::string& sender_url, const std::string& text)> message;
  std::function<void(ViewId, const std::string& url)> load_started;
  // The view's navigation committed to `url` (its document is that address's from now on, before
  // it has finished loading).
  std::function<void(ViewId, const std::string& url)> load_committed;
  std::function<void(ViewId, const std::string& url)> load_finished;
  std::function<void(ViewId, const std::string& title)> title_changed;
  std::function<void(double w, double h)> resized;  // the window's inner size
  std::function<void(bool focused)> focus_changed;
  std::function<void()> input;                       // key or pointer input in the window
  // A key pressed in the window, before the focused view gets it: true takes it (no view sees it).
  std::function<bool(const KeyPress&)> key_pressed;
  std::function<void()> close_requested;             // the window stays until quit()

  // ---- the page view's hooks. Each decides at once; unset ones leave the engine's default.
  // A top-level navigation about to start (also each redirect of one); false cancels it.
  std::function<bool(const NavigationRequest&)> page_navigation;
  // A pop-up (target "_blank", window.open) of the page view or of a pop-up asked for `url`: true
  // opens it as a pop-up window of its own, related to its opener (window.opener and postMessage
  // work), with the page view's navigation hook, Shield and downloads; false refuses it.
  std::function<bool(const std::string& url)> popup;
  // A download from `url` is about to be written: the file to write it to (created already and
  // empty, written over by the download), or none to cancel it.
  std::function<std::optional<std::filesystem::path>(const std::string& url)> download_destination;
  // A download ended: `error` is empty when the file is complete.
  std::function<void(const std::filesystem::path& file, const std::string& error)> download_ended;
  // A view's top-level load of `url` failed for `error` (the engine's words; the finished
  // notification follows). Loads stopped on purpose (cancelled, turned into a download) are not
  // reported. True when the shell shows a page of its own for it instead of the engine's.
  std::function<bool(ViewId, const std::string& url, const std::string& error)> load_failed;

  // ---- every view's document and web process. Both run at once, also while the Authorize
  // dialog is open (its own loop dispatches them).
  // The document a view showed is gone: another one has committed in its place, or its web
  // process ended. view_document already gives the new number.
  std::function<void(ViewId)> document_gone;
  // The web process behind a view ended (a crash, the system's memory limit, a kill): the view
  // shows nothing that answers until something is loaded into it again. `reason` is one of
  // "crashed", "exceeded its memory limit", "terminated on request".
  std::function<void(ViewId, const std::string& reason)> web_process_ended;
  // The clipboard changed and holds what this process put there (a page copied, or it was
  // cleared); changes made by other programs are not reported.
  std::function<void()> clipboard_changed;
};
void set_callbacks(Callbacks callbacks);

// ---- process and event loop

// Prepares the toolkit. False with a reason when no display can be opened.
[[nodiscard]] std::expected<void, std::string> init(int argc, char** argv);
// Sets the application id ("ombrix.Desktop") used to group the windows; it is also the icon name
// of every window. Failures are ignored.
void set_app_id(std::string_view id);
// Adds a folder to the icon theme's search path (after init). It is laid out as the icon themes
// are: an image "hicolor/256x256/apps/NAME.png" in it is the icon NAME of the fallback theme, which
// every theme inherits. Failures are ignored.
void add_icon_folder(const std::filesystem::path& dir);
// Where an icon NAME of 256 by 256 pixels goes in such a folder.
std::filesystem::path icon_file_in(const std::filesystem::path& dir, std::string_view name);
// The file the main window's icon name resolves to in the icon theme in use now, or why it does
// not resolve.
[[nodiscard]] std::expected<std::filesystem::path, std::string> window_icon_file();
// True while a display exists and a fatal error may be shown in a dialog.
bool has_display();
// Shows a modal error message and returns when it is dismissed. Without a display: nothing.
void show_error_dialog(const std::string& caption, const std::string& text);

// Runs `task` on the UI thread soon, from any thread. False once the loop has ended (the task is
// then dropped, not run).
bool post_to_ui(std::function<void()> task);
// Runs `task` on the UI thread once, after `delay_ms`. The returned id cancels it.
uint64_t schedule(uint64_t delay_ms, std::function<void()> task);
void cancel(uint64_t id);
// Runs `task` on the UI thread once, when the window draws its next frame (tasks asked for
// before that frame all run then, in order). While no frame comes (no window yet, a hidden
// window) the tasks run after 100 ms instead. UI thread only.
void at_next_frame(std::function<void()> task);
// Runs the event loop until quit(code); returns that code.
int run_loop();
void quit(int code);
// After the loop: closes the window and its views and lets the engine see them go. The process
// should then end without running static destructors (other threads may still be working).
void shutdown();

// ---- window

struct WindowSpec {
  std::string title;
  int width = 0, height = 0;          // inner size
  int min_width = 0, min_height = 0;  // minimum inner size
  bool dark = true;
  bool resizable = true;
};
// Builds the window; it shows when the event loop first runs.
[[nodiscard]] std::expected<void, std::string> create_window(const WindowSpec& spec);
// The window's inner size in logical pixels, and its scale factor.
std::pair<double, double> window_size();
double window_scale();
// The title-bar and toolkit theme: dark or light.
void set_dark_theme(bool dark);
// The GL renderer the window's display draws with, as the driver names it ("llvmpipe (LLVM 15.0.6,
// 256 bits)"); empty when the display offers no GL. Call on the UI thread after create_window.
std::string gl_renderer();
// Turns the toolkit's animations and the caret's blinking on or off for the whole process (off: a
// steady caret); the web views report "off" to pages as prefers-reduced-motion. Call before the
// first view is created.
void set_animations(bool on);
// Draws the window on the CPU (GTK's cairo renderer) instead of through GL, unless GSK_RENDERER
// already chooses. On a software GL the toolkit's GL renderer compiles its shaders and composites
// through the CPU rasterizer on the UI thread: cairo paints the same window for much less. Call on
// the UI thread before the window is first shown. True when the window will draw with cairo.
bool draw_window_on_cpu();
// Has the web processes paint their documents with the engine's CPU rasterizer instead of through
// GL (WEBKIT_SKIA_ENABLE_CPU_RENDERING, unless already set). On a software GL, painting through it
// runs the same rasterizing on the CPU with the GL's buffers and compiled shaders on top. Compositing
// (WebGL, blur) still goes through GL. Call on the UI thread before the first web process starts. True
// when the pages will paint on the CPU.
bool paint_pages_on_cpu();

// ---- web views

// The shared web environment: one profile for all four views. Call once before create_view.
struct WebEnvironment {
  std::filesystem::path data_dir;       // storage, cookies ("cookies.sqlite" inside), cache below
  std::filesystem::path extension_dir;  // folder holding the web-process extension
  std::vector<std::filesystem::path> read_only_dirs;  // existing folders the web processes may read
};
[[nodiscard]] std::expected<void, std::string> create_web_environment(const WebEnvironment& env);
// Handler of the internal scheme; set before the first view loads.
void set_scheme_handler(SchemeHandler handler);

struct ViewSpec {
  ViewId id = ViewId::Page;
  std::string start_url;
  Color background;  // under the documents, and while a load has not committed
  // Asked as each document commits, with its address: the background under that document from
  // then on (kept while the next load has not committed, so a load shows no flash). Unset:
  // `background` throughout.
  std::function<Color(const std::string& url)> background_for;
  std::vector<std::string> document_start_scripts;  // run in this order in every document
  Rect bounds;
  bool take_focus = false;
  // Run in the web process of this (already built) view instead of a process of its own; the view
  // then also takes that view's scripts and settings.
  std::optional<ViewId> share_process_with;
  // Off: the engine paints the view's documents on the CPU into shared memory instead of through
  // its GPU compositor (no WebGL, no backdrop blur, no 3D transforms). A view that shares a process
  // takes the setting of the view it shares with.
  bool composited = true;
};
// Builds a view and starts its first load. No document of any view may read the clipboard by
// script: every such request is refused, whichever page asks (the person still pastes with the
// keys and the context menu).
[[nodiscard]] std::expected<void, std::string> create_view(const ViewSpec& spec);
void set_view_bounds(ViewId view, const Rect& r);
// The addresses a view may load: http and https URLs, those of the internal scheme, and
// about:blank. Anything else ("javascript:", "data:", "file:", text that is no URL) is refused.
bool loadable_url(std::string_view url);
// The check every load goes through (load_url and a view's start address apply it): true when
// `url` may load in `view`; false when it is refused, and the refusal is logged.
[[nodiscard]] bool admit_load(ViewId view, std::string_view url);
// Loads `url` in the view, unless admit_load refuses it.
void load_url(ViewId view, const std::string& url);
// The view's current top-level address.
[[nodiscard]] std::expected<std::string, std::string> view_url(ViewId view);
// The number of the document a view shows: it changes each time another document commits in the
// view (a load, a reload, a step through history to another document) and when the view's web
// process ends; a move inside the same document (a fragment, history.pushState) keeps it.
uint64_t view_document(ViewId view);

// Runs `script` in the view's main frame. `done` (optional) gets the result as JSON text
// ("undefined" for no value) or the script's error text.
using ScriptDone = std::function<void(std::expected<std::string, std::string>)>;
void run_script(ViewId view, const std::string& script, ScriptDone done = {});
// Runs `body` as the body of an async function in the main frame and awaits its promise.
void run_async_function(ViewId view, const std::string& body, ScriptDone done);

void set_zoom(ViewId view, double factor);
double zoom(ViewId view);

// ---- cookies of the shared profile

struct Cookie {
  std::string name, value, domain, path = "/";
  int64_t max_age_secs = -1;  // -1: a session cookie
  bool secure = false, http_only = false;
  std::string same_site;      // "lax", "strict", "none", or "" for the engine's default
  // Listed cookies: the expiry in Unix seconds; none for a session cookie.
  std::optional<int64_t> expires_unix;
};
using CookieDone = std::function<void(std::expected<void, std::string>)>;
void add_cookie(const Cookie& cookie, CookieDone done = {});
void all_cookies(std::function<void(std::expected<std::vector<Cookie>, std::string>)> done);
// Deletes every cookie with this name, domain (with or without its leading dot) and path.
void delete_cookies(const std::string& name, const std::string& domain, const std::string& path, CookieDone done = {});
// Deletes every cookie of the profile.
void clear_cookies(CookieDone done = {});

// ---- screenshots

// Renders the window as it is shown now into a PNG file; `done` runs on the UI thread.
void snapshot_window(const std::filesystem::path& png, std::function<void(std::expected<void, std::string>)> done);

// ---- keyboard focus

// Gives the keyboard to a view (a script's focus() in another view alone leaves the keys where
// they were).
void focus_view(ViewId view);

// ---- pop-up windows

// How many pop-up windows are open now.
size_t popup_count();

// ---- the clipboard (the desktop's copy-and-paste clipboard)

// Reads the clipboard's text; `done` gets it on the UI thread, or none when the clipboard holds no
// text or cannot be read.
void read_clipboard(std::function<void(std::optional<std::string> text)> done);
// Empties the clipboard.
void clear_clipboard();

// ---- confirmation windows and stray clicks

// How long the buttons of a confirmation window (the Authorize dialog, the question about an
// outside address) take no pointer click after the window shows.
inline constexpr uint64_t kConfirmClickDelayMs = 500;

// Whether a confirmation window's buttons take a pointer click: only once kConfirmClickDelayMs
// have passed since the window showed and the pointer has moved inside it since then, so that a
// window a page makes appear under a resting pointer gets no click meant for the page. Keys are
// not guarded. Times are monotonic milliseconds; positions are the pointer's on the screen, so a
// window moving under a resting pointer is no movement.
class ClickGuard {
 public:
  using Point = std::pair<int64_t, int64_t>;
  // The window showed, or moved into its place: the wait and the movement start over from where
  // the pointer is then, when that is known (else the first motion event only marks it).
  void shown(uint64_t now_ms, std::optional<Point> pointer = std::nullopt);
  // A motion event inside the window, with the pointer at (x, y).
  void pointer_at(int64_t x, int64_t y);
  [[nodiscard]] bool takes_clicks(uint64_t now_ms) const;

 private:
  std::optional<uint64_t> shown_ms_;
  std::optional<Point> rest_;
  bool moved_ = false;
};

// ---- asking the person about an outside address

// Asks whether `uri` may be handed to the application the desktop opens it with; `done` gets the
// answer on the UI thread (false when the dialog is dismissed). Without a display: false. Its
// buttons take clicks as a ClickGuard allows; its keys work at once.
void ask_open_outside(const std::string& uri, std::function<void(bool open)> done);

// ---- the Authorize dialog

// The dialog's geometry in pixels at `dpi` (lengths are given at 96 and scaled as length * dpi / 96,
// truncated), for a prompt whose wrapped text measured `text_height` pixels at that dpi. Rectangles are
// left, top, right, bottom; a point is inside when left <= x < right and top <= y < bottom.
struct PixelBox {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool contains(int32_t x, int32_t y) const { return x >= left && x < right && y >= top && y < bottom; }
  bool operator==(const PixelBox&) const = default;
};
struct AuthorizeLayout {
  int32_t width = 0, height = 0;  // the client area
  int32_t pad = 0, icon = 0;
  int32_t text_height = 0;         // the prompt's box height: the measure clamped to [dpi/2, 220 scaled]
  PixelBox strip, name, label, heading, prompt, reject, authorize;
};
AuthorizeLayout authorize_layout(int32_t text_height, uint32_t dpi = 96);
// Which button a point of the client area lies on.
enum class AuthorizeButton : uint8_t { None, Reject, Authorize };
AuthorizeButton authorize_button_at(const AuthorizeLayout& layout, int32_t x, int32_t y);

// True on the thread that runs the event loop (the only thread that may show a window).
bool on_ui_thread();
// Shows the Authorize dialog: a small dark window, modal and transient for the main window, with
// `prompt` (wrapped, never shortened) and the buttons "Reject" and "Authorize". Returns once the
// window is gone: true only for a click on "Authorize"; "Reject", Escape, Enter, the close box and
// an event loop that ends meanwhile all count as a refusal. Its buttons take clicks as a
// ClickGuard allows (counted from when the window stands in its place), and a button lights up
// under the pointer only then. UI thread only. The event loop keeps
// running inside the call (posted tasks, timers and window events are handled meanwhile), so a
// caller that must not be re-entered has to hold its own work off until this returns.
[[nodiscard]] bool authorize_window(const std::string& prompt);
// Closes the open Authorize dialog as a refusal (its authorize_window call returns false); nothing
// when no dialog is open. UI thread only.
void close_authorize_window();

// ---- the Shield in the page view's web processes

// The page view's requests are checked inside its web processes. `for_new` is what every web
// process started from now on gets; `for_running`, when given, goes at once to the running ones.
// Both are the Shield's hand-over bytes, passed through untouched.
void set_shield_state(std::string for_new, std::optional<std::string> for_running);
// Receives the address of each page-view request the Shield blocked, on the UI thread.
void set_shield_blocked_handler(std::function<void(const std::string& request_url)> handler);
// Answers a web process that refused the engine form it was handed and asks again: the hand-over
// bytes it gets back. Called on the UI thread; without a handler the process keeps its engine.
void set_shield_ask_handler(std::function<std::string()> handler);

// ---- script errors of the views' documents

// Receives each error a view's document reports (an uncaught exception, an unhandled rejection,
// a console.error call, an error the engine reports against the document), with the view's
// address and the engine's text (with the script and line where it knows them), on the UI
// thread. Set before create_web_environment: only web processes started with a handler report.
// Unset (as in the shipped browser), no process reports anything.
using PageErrorHandler = std::function<void(ViewId, const std::string& url, const std::string& text)>;
void set_page_error_handler(PageErrorHandler handler);

// ---- the web-process extension and processes

// The extension carried inside the executable: its file name and bytes.
std::string_view web_extension_name();
std::string_view web_extension_bytes();
// Starts `exe` with `args` as a detached process in its own session, working folder `cwd`, its
// standard streams on /dev/null and no other descriptor inherited.
[[nodiscard]] std::expected<void, std::string> spawn_detached(const std::filesystem::path& exe, const std::vector<std::string>& args,
                                                const std::filesystem::path& cwd);

}  // namespace ombrix::platform
