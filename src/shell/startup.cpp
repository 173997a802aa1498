// The start-up sequence, in order.
#include "shell/startup.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "blob/blob.h"
#include "core/allocator.h"
#include "core/atomic_file.h"
#include "core/data_dir.h"
#include "core/endpoints.h"
#include "core/log.h"
#include "core/thread.h"
#include "dwex/desk_feed.h"
#include "dwex/trenches.h"
#include "dwex/views.h"
#include "host/assets.h"
#include "host/links.h"
#include "host/routes.h"
#include "host/worker.h"
#include "install/channel.h"
#include "install/modes.h"
#include "install/places.h"
#include "install/swap.h"
#include "install/web_extension.h"
#include "platform/platform.h"
#include "rhc/journal.h"
#include "rhc/poller.h"
#include "rhc/liq/snapshot.h"
#include "rhc/liq/tape.h"
#include "rhc/route/catalog.h"
#include "rhc/route/quote.h"
#include "rhc/index/poller.h"
#include "rhc/scan/head.h"
#include "rhc/scan/mod.h"
#include "seal/seal.h"
#include "shield/shield.h"
#include "shell/cookies.h"
#include "shell/desk.h"
#include "shell/address.h"
#include "shell/bridge.h"
#include "shell/confirm.h"
#include "shell/loop.h"
#include "shell/motion.h"
#include "shell/security.h"
#include "shell/shield_link.h"
#include "shell/views.h"
#include "shell/wallet_link.h"
#include "shell/workers.h"
#include "core/text.h"

namespace ombrix::shell {

using platform::ViewId;

namespace {

StartupHooks g_hooks;  // set before start-up, read by the UI thread

void mark(std::string name) {
  double now = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
  browser().phases.emplace_back(std::move(name), now);
}

// The chain status thread "rhc-rpc": every new pulse goes to the loop as a ChainStatus event; a
// pulse the ended loop hands back is dropped.
void start_chain_status(EventProxy proxy) {
  const bool started = rhc::start_chain_status_poller([proxy = std::move(proxy)](const std::string& pulse) {
    return !post_event(proxy, make_event(ev::ChainStatus{pulse}));
  });
  if (!started) core::log_line("rhc-rpc: thread could not start");
}

// The three addresses of the home page that the page view, built on one of them, does not load
// again.
bool is_home_address(std::string_view url) {
  return url == local_url("home.html") || url == local_url("home.html?v=cat") ||
         url == local_url("home.html?v=wordmark");
}

// A temporary file of a crash-safe write is left behind only when the process was killed in the
// middle of one: removed from every folder of ours at start-up, once it has been left for a minute
// (a younger one may be a write of another ombrix on the same folders).
void clear_leftover_temp_files() {
  const std::filesystem::path dirs[] = {core::data_dir(), blob::blob_root(), shield::shield_dir(),
                                        std::filesystem::path(seal::key_file_path()).parent_path()};
  for (const auto& dir : dirs)
    for (const auto& name : core::remove_leftover_temp_files(dir, std::chrono::seconds(60)))
      core::log_line("removed leftover temporary file " + (dir / name).string());
}

// The command-line modes end the process before any window exists; the first flag present in
// the order of cli_mode decides. The install module carries them out with what it is handed here
// of the browser: its window class and mark, the local web host's router for the installer's
// page, the window icon and the web views' profile.
void settle_command_line_modes(const Options& o) {
  const install::Mode m = install::cli_mode(o.args, o.exe);
  if (m == install::Mode::Browser) return;
  install::Surroundings around;
  around.app_id = kAppId;
  around.mark_png = host::asset_lookup(kAppMark);
  around.route = [](const platform::SchemeRequest& r) { return host::route_request(r); };
  around.window_icon = install_app_icon;
  around.web_data_dir = webview_data_dir;
  install::run_cli_mode(m, o.args, around);
}

void show_fatal(const std::string& caption, const std::string& text) {
  // A person may be waiting for the dialog only on a real display outside tests and screenshots.
  if (platform::has_display() && !g_hooks.driven && !browser().screenshot)
    platform::show_error_dialog(caption, text);
  else
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
}

void take_screenshot_and_quit() {
  const auto path = *browser().screenshot;
  platform::snapshot_window(path, [path](std::expected<void, std::string> r) {
    if (r) core::log_line("screenshot " + path.string());
    else core::log_line("screenshot: " + r.error());
    platform::quit(r ? 0 : 1);
  });
}

// Waits for each view to paint its start page twice over, then takes the screenshot.
void screenshot_when_painted() {
  auto pending = std::make_shared<int>(platform::kViewCount);
  for (int i = 0; i < platform::kViewCount; ++i) {
    platform::run_async_function(
        static_cast<ViewId>(i),
        "await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r))); return true;",
        [pending](std::expected<std::string, std::string>) {
          if (--*pending == 0) platform::schedule(100, take_screenshot_and_quit);
        });
  }
}



void on_load_finished(ViewId v, const std::string& url) {
  auto& b = browser();
  const int i = static_cast<int>(v);
  if (b.start_loaded[i]) return;
  // The page view starts on the first address (the lock page or the last page when they apply);
  // a home address keeps the home page it was built with.
  const bool own_first = v == ViewId::Page && !b.first_url.empty() && !is_home_address(b.first_url);
  const std::string first = own_first ? b.first_url : start_url(v);
  if (url != first) return;
  b.start_loaded[i] = true;
  mark(std::string(platform::view_name(v)) + " loaded");
  for (bool l : b.start_loaded)
    if (!l) return;
  core::log_line("start pages loaded");
  // Start-up's garbage goes back to the system; from here on the process mostly rests.
  (void)core::return_freed_pages_at_once();
  if (b.screenshot) screenshot_when_painted();
}

}  // namespace

// The product's mark (256 by 256 pixels) as the icon `name` of the windows: icon themes know no icon
// by the application's name before it is installed, so the mark from the embedded images is written
// into an icon folder of the data folder and that folder joins the icon theme's search path.
void install_app_icon(std::string_view name) {
  auto mark = host::asset_lookup(kAppMark);
  if (!mark) return core::log_line("app icon: the mark is not embedded");
  const auto dir = core::data_dir() / "icons";
  const auto file = platform::icon_file_in(dir, name);
  auto held = core::read_file_bounded(file, mark->size());  // anything else is written again
  if (!held || !*held || **held != *mark) {
    if (auto w = core::write_atomic(file, *mark, 0644); !w) return core::log_line("app icon: " + w.error());
  }
  platform::add_icon_folder(dir);
}

host::ApiHandlers api_handlers() {
  host::ApiHandlers api;
  api.transaction_status = [](uint64_t chain, std::string_view tx) {
    return rhc::transaction_status(chain, std::string(tx));
  };
  api.liq_api = [] { return rhc::liq::liq_api(); };
  api.tape_api = [] { return rhc::liq::tape_api(); };
  api.trades_api = [](std::string_view pool) { return rhc::liq::trades_api(pool); };
  api.dwex_desk_api = [] { return dwex::dwex_desk_api(); };
  api.trenches_api = [](std::string_view view, std::string_view query) { return dwex::trenches_api(view, query); };
  api.route_quote_api = [](std::string_view query) { return rhc::route::route_quote_api(query); };
  api.route_tokens_api = [](std::string_view query) { return rhc::route::route_tokens_api(query); };
  api.patch_status = [] { return install::patch_status(); };
  api.scan_api = [](std::string_view request, std::string_view query) { return rhc::scan::scan_api(request, query); };
  return api;
}

void warm_services() {
  rhc::scan::start_scan_head();
  rhc::index::start_scan_index();
  rhc::liq::start_rhc_liq();
  dwex::spawn_dwex_desk();
  dwex::spawn_trenches();
  (void)rhc::route::route_tokens_api("");
}

void close_browser() { deliver_window_event(win::CloseRequested{}); }

Browser& browser() {
  static Browser b;
  return b;
}

Options parse_options(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (!core::valid_utf8(a)) OMBRIX_PANIC("command-line argument is not valid UTF-8");
    o.args.push_back(a);
  }
  if (auto exe = install::current_exe_path()) o.exe = *exe;
  for (size_t i = 0; i + 1 < o.args.size(); ++i)
    if (o.args[i] == "--screenshot") o.screenshot = o.args[i + 1];
  return o;
}

void start_browser(const Options& options, int argc, char** argv) {
  auto& b = browser();
  b.screenshot = options.screenshot;
  mark("main");

  // GTK sizes are logical pixels already, so there is no DPI step. Crash hooks first.
  (void)core::crash_dir();
  core::install_crash_hooks();
  core::log_line("crash hooks installed");

  // The web-process extension beside the executable (may relaunch from a temporary copy).
  auto ext_dir = install::ensure_web_extension(options.exe);
  mark("extension file");

  // Command-line modes.
  settle_command_line_modes(options);

  // Application id, the first log line, a stale staged update.
  platform::set_app_id(kAppId);
  core::log_line("ombrix starting");
  install::clear_stale_next(options.exe);
  clear_leftover_temp_files();

  // Structured logging; the endpoints table (a bad override file is a start-up error).
  core::init_logging();
  if (auto e = core::load_endpoint_overrides(); !e) core::fatal("endpoints", e.error());

  // The event loop and its wake-up.
  auto ui = platform::init(argc, argv);
  core::set_fatal_show(show_fatal);
  mark("toolkit");

  // The window (its icon comes after the views: their web processes start first).
  if (!ui) core::fatal("window", ui.error());
  platform::WindowSpec ws{kWindowTitle, kWindowWidth, kWindowHeight, kWindowMinWidth, kWindowMinHeight, true};
  if (auto w = platform::create_window(ws); !w) core::fatal("window", w.error());
  platform::set_dark_theme(true);
  core::log_line("window created");
  mark("window");
  // On a software renderer the pages' decorative motion takes its still form.
  apply_motion();
  mark("renderer");
  // Every command that spends, signs or reveals a secret asks the person in the native dialog.
  set_authorize_window(platform_authorize);

  // The views' rectangles for the window's size and the docked, open radio.
  auto [w, h] = platform::window_size();
  ViewRects rects = view_layout(w, h, b.radio);

  // The shared web environment and the scheme handler.
  platform::WebEnvironment env;
  env.data_dir = webview_data_dir();
  env.extension_dir = ext_dir ? *ext_dir : std::filesystem::path();
  // The Shield's engine forms are read by the page view's web processes from their own folder.
  if (auto forms = shield_form_dir(); !forms.empty()) env.read_only_dirs.push_back(forms);
  if (auto e = platform::create_web_environment(env); !e) core::fatal("sidebar", e.error());
  host::set_api_handlers(api_handlers());
  host::set_shell_links({.request_trusted = request_trusted,
                         .wallet_unlocked = wallet_unlocked,
                         .authorize = authorize_dialog});
  platform::SchemeHandler entry = host::api_entry;
  platform::set_scheme_handler(g_hooks.wrap_scheme ? g_hooks.wrap_scheme(std::move(entry)) : std::move(entry));
  platform::Callbacks cb = loop_callbacks();
  cb.load_finished = [loop_finished = std::move(cb.load_finished)](ViewId v, const std::string& url) {
    on_load_finished(v, url);
    loop_finished(v, url);
  };
  platform::set_callbacks(std::move(cb));
  mark("web environment");

  // The four views, in order.
  (void)api_token();
  static constexpr std::pair<ViewId, const char*> kViews[] = {{ViewId::Sidebar, "sidebar ok"},
                                                              {ViewId::Toolbar, "toolbar ok"},
                                                              {ViewId::Page, "page ok"},
                                                              {ViewId::Radio, "radio ok, entering loop"}};
  for (auto [v, line] : kViews) {
    if (auto e = platform::create_view(view_spec(v, rects.of(v))); !e) core::fatal(platform::view_name(v), e.error());
    core::log_line(line);
    mark(std::string(platform::view_name(v)) + " view");
  }

  // The product's mark as the window's icon, before the window is shown when the loop starts.
  install_app_icon(kAppId);
  mark("icon");

  // Cookie, background services, desk, blob vault, theme, workers.
  seed_cookie();
  if (!core::spawn_named("desk-warm", warm_services)) core::log_line("desk-warm: thread could not start");
  std::string first_tab = desk_start();  // also applies the stored theme
  blob_start();
  EventProxy proxy = make_loop_proxy();
  set_wallet_probes(device_wallet_probes());
  WorkerSenders workers = start_workers(proxy, econ_device_backend(), wallet_device_backend());
  workers.mail = start_mail_worker(proxy, mail_host_backend());
  mark("services");

  // The Shield, before the first tab loads: its hand-over reaches the page view's web process
  // ahead of the first page's requests.
  shield_start();
  mark("shield");

  // The first tab: the last page when the person asked for it back, else the home page as typed
  // into the address field; the lock page instead while the wallet needs its passcode. The page
  // view was built on the home page, which is not loaded a second time.
  b.first_url = first_tab;
  if (auto lock = gate_url("home")) b.first_url = *lock;
  if (!is_home_address(b.first_url)) platform::load_url(ViewId::Page, b.first_url);
  init_loop(proxy, b.first_url, std::move(workers));
  set_shield_page(b.first_url);
  b.zoom = clamp_zoom(loop_state().desk.prefs.zoom);
  platform::set_zoom(ViewId::Page, b.zoom);

  // Chain status, the chrome push, then the loop.
  start_chain_status(proxy);
  push_chrome_state();
  mark("loop");
  if (g_hooks.started) g_hooks.started();
}

void set_startup_hooks(StartupHooks hooks) { g_hooks = hooks; }

int run_browser() { return platform::run_loop(); }

void browser_main(int argc, char** argv) {
  auto options = parse_options(argc, argv);
  start_browser(options, argc, argv);
  int code = run_browser();
  shield_detach();  // its form files go with it
  platform::shutdown();
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace ombrix::shell
