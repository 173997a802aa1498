// The installer window: its protocol, the rules of its loop, and the window.
#include "install/window.h"

#include <functional>
#include <memory>
#include <utility>

#include "core/atomic_file.h"
#include "core/log.h"
#include "core/text.h"
#include "core/thread.h"
#include "install/installation.h"
#include "install/places.h"
#include "install/web_extension.h"

namespace ombrix::install {

namespace fs = std::filesystem;

// The table follows the order of the alternatives in SetupEvent, since index() picks the name: an
// Install event has index 1 and gives "Install". A new or moved alternative needs the same change
// here.
std::string_view setup_event_name(const SetupEvent& e) {
  static constexpr std::string_view kNames[] = {"Info", "Install", "Failed", "Launch", "Portable", "Quit", "Uninstall"};
  return kNames[e.index()];
}

namespace {

// The page learns only that the command was understood. handle_setup_event runs later and may
// still drop the event, for instance while busy is set.
core::json accepted() { return core::json{{"ok", true}}; }
core::json unknown() { return core::json{{"error", "unknown"}, {"ok", false}}; }

// The desktop choice defaults to true: a body that does not parse, is no object, lacks "desktop"
// or holds a non-boolean there all count as yes. Only a real JSON false turns it off, so
// {"desktop": "false"} still gives true.
bool desktop_from_body(std::string_view body) {
  auto v = core::parse_lenient(body);
  if (v && v->is_object())
    if (auto it = v->find("desktop"); it != v->end() && it->is_boolean()) return it->get<bool>();
  return true;
}

// Removes every leading or trailing `c`, not just one, so "//setup" becomes "setup". The result is
// a view into the caller's text and must not outlive it.
std::string_view strip(std::string_view s, char c, bool lead, bool trail) {
  while (lead && s.starts_with(c)) s.remove_prefix(1);
  while (trail && s.ends_with(c)) s.remove_suffix(1);
  return s;
}

}  // namespace

// Works on views of `uri` and touches nothing but the log; the caller posts the event. For example
// "/setup/api/install/nodesk?x=1" loses its slash and query, leaves the command "install/nodesk"
// and so yields Install{false}.
SetupRoute setup_route(std::string_view uri, std::string_view body) {
  std::string_view path = strip(uri, '/', true, false);
  if (size_t q = path.find('?'); q != std::string_view::npos) path = path.substr(0, q);
  if (size_t h = path.find('#'); h != std::string_view::npos) path = path.substr(0, h);
  // An address outside the prefix gets neither reply nor event. serve_setup_request tests the same
  // prefix before it calls here.
  if (!path.starts_with("setup/api/")) return {};
  // 10 is the length of "setup/api/". Trailing slashes go too, so "quit/" is the same command as
  // "quit".
  const std::string_view cmd = strip(path.substr(10), '/', false, true);
  core::log_line("setup http " + std::string(cmd));
  using namespace setup_event;
  if (cmd == "info") {
    auto v = core::parse_lenient(install_info());
    // The reply must be JSON, so the text is parsed again here, and an empty object stands in if
    // that fails. Nothing is posted: the answer is already complete.
    return {v ? *v : core::json::object(), std::nullopt};
  }
  if (cmd == "quit") return {accepted(), Quit{}};
  if (cmd == "launch") return {accepted(), Launch{}};
  if (cmd == "portable") return {accepted(), Portable{}};
  if (cmd == "uninstall") return {accepted(), Uninstall{}};
  if (cmd == "install" || cmd.starts_with("install/")) {
    // 7 is the length of "install", so the bare command leaves an empty choice. A choice in the
    // address wins over the body, which is read only when the address names none of the four known
    // words.
    const std::string choice(strip(cmd.substr(7), '/', true, true));
    bool desktop;
    if (core::ascii_iequal(choice, "desk") || choice == "1") desktop = true;
    else if (core::ascii_iequal(choice, "nodesk") || choice == "0") desktop = false;
    else desktop = desktop_from_body(body);
    return {accepted(), Install{desktop}};
  }
  return {unknown(), std::nullopt};
}

// The message counterpart of setup_route: the commands carry a "setup-" prefix and there is no
// direct reply, so even a request for information becomes an event that handle_setup_event answers
// with a script.
std::optional<SetupEvent> setup_message(std::string_view text) {
  auto v = core::parse_lenient(text);
  if (!v || !v->is_object()) return std::nullopt;
  auto cmd = v->find("cmd");
  if (cmd == v->end() || !cmd->is_string()) return std::nullopt;
  const std::string c = cmd->get<std::string>();
  using namespace setup_event;
  if (c == "setup-info") return Info{};
  if (c == "setup-install") {
    auto d = v->find("desktop");
    // Same default as desktop_from_body: a missing or non-boolean "desktop" means true.
    return Install{d != v->end() && d->is_boolean() ? d->get<bool>() : true};
  }
  if (c == "setup-launch") return Launch{};
  if (c == "setup-portable") return Portable{};
  if (c == "setup-quit") return Quit{};
  if (c == "setup-uninstall") return Uninstall{};
  return std::nullopt;
}

bool setup_caller_trusted(const platform::SchemeRequest& r, std::string_view view_url) {
  // Query and fragment are cut first, because the removal question is the same page opened with
  // "#remove". Without either, find_first_of gives npos and the whole address is compared.
  std::string_view shown = view_url.substr(0, view_url.find_first_of("?#"));
  if (shown != kSetupPage) return false;
  // A missing header passes, here and for the next one; a header that is present must match
  // exactly.
  if (auto o = r.header("origin"); o && *o != platform::kLocalOrigin) return false;
  if (auto s = r.header("sec-fetch-site"); s && *s != "none" && *s != "same-origin") return false;
  return true;
}

// Dumping the message as a JSON string makes it a quoted script literal, so quotes and line breaks
// in it cannot end the statement early. The replace handler substitutes invalid UTF-8, where the
// default one would throw.
std::string setup_failure_script(std::string_view message) {
  std::string text = core::json(std::string(message)).dump(-1, ' ', false, core::json::error_handler_t::replace);
  return "(() => { const m = " + text +
         ";"
         " const err = document.getElementById('err'); if (err) err.textContent = m;"
         " const go = document.getElementById('go'); if (go) { go.disabled = false; go.textContent = 'Install on this PC'; }"
         " const track = document.getElementById('track'); if (track) track.hidden = true;"
         " window.dispatchEvent(new CustomEvent('setup-idle')); })()";
}

// The page calls __ombrixPost with an object, which goes out as JSON text, the form setup_message
// parses. Whichever of the two message channels exists is used, and a failure to post is
// swallowed.
std::string_view setup_bridge_script() {
  return R"JS((() => {
  addEventListener("contextmenu", (e) => e.preventDefault(), true);
  addEventListener("dragstart", (e) => e.preventDefault(), true);
  document.documentElement.setAttribute("data-theme", "dark");
  window.__ombrixPost = (msg) => {
    try {
      const text = JSON.stringify(msg);
      if (window.ipc && window.ipc.postMessage) window.ipc.postMessage(text);
      else if (window.chrome && window.chrome.webview) window.chrome.webview.postMessage(text);
    } catch (_) {}
  };
})();)JS";
}

// `busy` lets one action run at a time: Install, Launch, Portable and Uninstall set it and are
// ignored while it is set, and only Failed clears it. Quit must work while busy, because
// install_worker ends a successful installation by posting it.
void handle_setup_event(const SetupEvent& e, SetupState& st, const SetupActions& act) {
  using namespace setup_event;
  if (std::holds_alternative<Info>(e)) {
    // The JSON text is pasted in as a script expression. The leading test makes the call do
    // nothing when the page has not defined __setup.
    act.run_script("window.__setup && window.__setup(" + install_info() + ")");
  } else if (auto* i = std::get_if<Install>(&e)) {
    if (st.busy) return;
    st.busy = true;
    (void)act.start_install(i->desktop);  // a thread that cannot start leaves busy set
  } else if (auto* f = std::get_if<Failed>(&e)) {
    // Cleared before the page is told, since the script enables its button again and the next
    // Install must not be ignored.
    st.busy = false;
    core::log_line("install failed: " + f->message);
    act.run_script(setup_failure_script(f->message));
  } else if (std::holds_alternative<Launch>(e)) {
    if (st.busy) return;
    const fs::path exe = install_dir() / kExeName;
    // Checked before busy is set, so a launch with nothing installed leaves the window usable.
    if (!core::is_regular_file(exe)) return;
    st.busy = true;
    act.launch(exe);
    act.quit(0);
  } else if (std::holds_alternative<Portable>(e)) {
    if (st.busy) return;
    st.busy = true;
    // An executable of that name beside the running one is preferred; otherwise the running one
    // starts itself as the application.
    if (const fs::path beside = exe_dir() / kExeName; core::is_regular_file(beside)) act.launch(beside);
    else act.start_self_app();
    act.quit(0);
  } else if (std::holds_alternative<Quit>(e)) {
    act.quit(0);
  } else if (std::holds_alternative<Uninstall>(e)) {
    // Only the removal question removes; the installer's page never does.
    if (!st.removal || st.busy) return;
    st.busy = true;
    act.uninstall();
    act.quit(0);
  }
}

// ---- the installer window

// The installer window's own application id, also its icon's name.
constexpr std::string_view kSetupAppId = "ombrix.Setup";

namespace {

void post_setup(SetupEvent e);

// What the window was opened with, kept for its events and its scheme's requests.
Surroundings& window_around() {
  // Filled by run_setup_window before it creates the window or starts a worker, so the scheme
  // handler and install_worker find it set.
  static Surroundings s;
  return s;
}

// Runs on the "setup-install" thread, so it touches neither the page nor SetupState: each outcome
// goes back as a posted event. A launch that fails also counts as Failed, which keeps the window
// open for another attempt.
void install_worker(bool desktop) {
  auto r = install_for_user(desktop, window_around());
  if (!r) return post_setup(setup_event::Failed{r.error()});
  if (auto l = launch_exe(*r); !l) return post_setup(setup_event::Failed{"could not open"});
  post_setup(setup_event::Quit{});
}

// Kept in one static object because real_actions is built anew for each event, while busy has to
// last from one event to the next.
SetupState& setup_state() {
  static SetupState s;
  return s;
}

SetupActions real_actions() {
  SetupActions a;
  // `desktop` is captured by value, as the thread outlives this call.
  a.start_install = [](bool desktop) { return core::spawn_named("setup-install", [desktop] { install_worker(desktop); }); };
  a.run_script = [](const std::string& s) { platform::run_script(platform::ViewId::Page, s); };
  a.launch = [](const fs::path& exe) { (void)launch_exe(exe); };
  a.start_self_app = [] {
    if (auto exe = current_exe_path()) (void)platform::spawn_detached(*exe, {"--app"}, exe_dir());
  };
  a.quit = [](int code) { platform::quit(code); };
  a.uninstall = [] { uninstall(); };
  return a;
}

// The event moves into the closure and is handled on the UI loop. That lets the worker thread post
// as well as the callbacks, and keeps SetupState to one thread without a lock.
void post_setup(SetupEvent e) {
  (void)platform::post_to_ui([e = std::move(e)] { handle_setup_event(e, setup_state(), real_actions()); });
}

// With no address to report, the empty string differs from kSetupPage, so setup_caller_trusted
// refuses the request.
std::string current_view_url() {
  auto u = platform::view_url(platform::ViewId::Page);
  return u ? *u : "";
}

void serve_setup_request(platform::SchemeRequest req, platform::Responder reply) {
  std::string_view path = strip(req.uri, '/', true, false);
  if (!path.starts_with("setup/api/")) {
    // Everything else is the router's: the page, its style sheet, font and image. The installer's
    // view carries no client token, so the browser's JSON APIs refuse it.
    const auto& route = window_around().route;
    if (route) {
      reply.respond(route(req));
    } else {
      platform::SchemeResponse missing;
      missing.status = 404;
      missing.headers = {{"Content-Type", "text/plain; charset=utf-8"}};
      missing.body = "not found";
      reply.respond(std::move(missing));
    }
    return;
  }
  platform::SchemeResponse resp;
  resp.headers = {{"Content-Type", "application/json; charset=utf-8"},
                  {"Cache-Control", "no-store"},
                  {"Access-Control-Allow-Origin", std::string(platform::kLocalOrigin)}};
  // Checked before setup_route runs, so a refused caller causes no event and learns nothing from
  // install_info.
  if (!setup_caller_trusted(req, current_view_url())) {
    resp.status = 403;
    resp.body = core::dump_compact(core::json{{"error", "Untrusted setup caller"}, {"ok", false}});
    reply.respond(std::move(resp));
    return;
  }
  SetupRoute r = setup_route(req.uri, req.body);
  resp.body = core::dump_compact(r.reply ? *r.reply : unknown());
  reply.respond(std::move(resp));
  // Posted after the reply has been handed over, because Quit, Launch and others end the loop.
  if (r.event) post_setup(std::move(*r.event));
}

}  // namespace

int run_setup_window(int argc, char** argv, const Surroundings& around, bool removal) {
  core::log_line(removal ? "setup remove" : "setup");
  window_around() = around;
  setup_state().removal = removal;
  platform::set_app_id(kSetupAppId);
  if (auto ui = platform::init(argc, argv); !ui) core::fatal("window", ui.error());
  platform::WindowSpec ws{removal ? "Remove ombrix" : "Install ombrix", 420, 508, 420, 508, true, false};
  if (auto w = platform::create_window(ws); !w) core::fatal("window", w.error());
  platform::set_dark_theme(true);
  if (around.window_icon) around.window_icon(kSetupAppId);
  if (auto icon = platform::window_icon_file()) core::log_line("setup icon " + icon->string());
  else core::log_line("setup icon: " + icon.error());

  // An unknown executable path becomes an empty one, which ensure_web_extension reports as an
  // error; the window then opens with no extension folder.
  auto ext = ensure_web_extension(current_exe_path().value_or(fs::path()));
  platform::WebEnvironment env;
  env.data_dir = around.web_data_dir ? around.web_data_dir() : fs::path();
  env.extension_dir = ext ? *ext : fs::path();
  if (auto e = platform::create_web_environment(env); !e) core::fatal("page", e.error());
  platform::set_scheme_handler(serve_setup_request);

  platform::Callbacks cb;
  cb.message = [](platform::ViewId v, const std::string& sender, const std::string& text) {
    // Messages from another view or another document are dropped. The fragment is cut so that the
    // "#remove" form of the page is heard too.
    if (v != platform::ViewId::Page || sender.substr(0, sender.find_first_of("?#")) != kSetupPage) return;
    if (auto e = setup_message(text)) post_setup(std::move(*e));
  };
  // The view stays on the installer's page: every other top-level address and every pop-up is refused.
  cb.page_navigation = [](const platform::NavigationRequest& n) {
    return std::string_view(n.url).substr(0, n.url.find_first_of("?#")) == kSetupPage;
  };
  cb.popup = [](const std::string&) { return false; };
  cb.download_destination = [](const std::string&) { return std::optional<fs::path>(); };
  cb.close_requested = [] { platform::quit(0); };
  // `--screenshot PATH`, as in the browser: a picture of the window once the page has painted.
  std::optional<fs::path> shot;
  // The bound leaves room for the value, so a trailing "--screenshot" without a path is ignored.
  // If it is given twice, the last path wins.
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string_view(argv[i]) == "--screenshot") shot = argv[i + 1];
  if (shot)
    cb.load_finished = [shot = *shot](platform::ViewId, const std::string& url) {
      if (std::string_view(url).substr(0, url.find_first_of("?#")) != kSetupPage) return;
      // On a loaded machine the view may not have handed GTK its first frame yet: ask again a few
      // times, a little later each, before giving up.
      auto attempt = std::make_shared<std::function<void(int)>>();
      *attempt = [shot, attempt](int left) {
        platform::run_async_function(
            platform::ViewId::Page,
            "await new Promise(r => setTimeout(r, 300)); await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r))); return true;",
            [shot, attempt, left](std::expected<std::string, std::string>) {
              platform::snapshot_window(shot, [shot, attempt, left](std::expected<void, std::string> r) {
                // Counting down from 10 allows eleven snapshots in all. The exit code tells the
                // caller whether a picture was written: 0 if so, 1 after the last failure.
                if (!r && left > 0) return (*attempt)(left - 1);
                core::log_line(r ? "screenshot " + shot.string() : "screenshot: " + r.error());
                platform::quit(r ? 0 : 1);
              });
            });
      };
      (*attempt)(10);
    };
  // Set before the view is created, so its first navigation, message and finished load already
  // find their handlers.
  platform::set_callbacks(std::move(cb));

  platform::ViewSpec spec;
  spec.id = platform::ViewId::Page;
  // The fragment only tells the page what to ask; whether Uninstall is obeyed depends on
  // SetupState::removal, set above.
  spec.start_url = std::string(kSetupPage) + (removal ? "#remove" : "");
  spec.background = {14, 14, 14, 255};
  spec.document_start_scripts = {std::string(setup_bridge_script())};
  spec.bounds = {0, 0, 420, 508};
  spec.take_focus = true;
  if (auto v = platform::create_view(spec); !v) core::fatal("page", v.error());
  return platform::run_loop();
}

}  // namespace ombrix::install
