// The frame every event goes through: the auto-lock check first, then the current page is reset,
// then the event is routed: window events here, page commands through the command gate, worker
// replies and notifications to their handlers.
#include "shell/loop.h"

#include <deque>
#include <limits>
#include <set>

#include "core/clock.h"
#include "core/log.h"
#include "rhc/poller.h"
#include "shell/address.h"
#include "shell/bridge.h"
#include "shell/desk.h"
#include "shell/error_page.h"
#include "shell/gate.h"
#include "shell/layout.h"
#include "shell/page_hooks.h"
#include "shell/secret_clip.h"
#include "shell/security.h"
#include "shell/startup.h"
#include "shell/wallet_link.h"

namespace ombrix::shell {

using platform::ViewId;

LoopState& loop_state() {
  static LoopState s;
  return s;
}

namespace {

struct Tick {};  // the auto-lock's wake-up
using LoopEvent = std::variant<WindowEvent, UserEvent, Tick>;

std::deque<LoopEvent> g_pending;  // window events and wake-ups (UI thread)
bool g_in_handler = false;

// What the loop does after an event: wait for the next one, wait until a deadline at the latest,
// or end with an exit code.
struct Control {
  enum Kind { Wait, WaitUntil, Exit } kind = Wait;
  uint64_t until_ms = 0;
  int code = 0;
};

// A deadline further away than this is checked again after it rather than scheduled at once.
constexpr uint64_t kMaxTimerMs = 3600 * 1000;

Control auto_lock_check() {
  auto& s = loop_state();
  const uint64_t t = s.desk.prefs.lock_timeout_secs;
  if (t == 0 || !passcode_exists() || !wallet_unlocked()) return {};
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  const uint64_t span = t > kMax / 1000 ? kMax : t * 1000;
  const uint64_t deadline = s.last_activity_ms > kMax - span ? kMax : s.last_activity_ms + span;
  const uint64_t now = core::mono_millis();
  const uint64_t elapsed = now >= s.last_activity_ms ? (now - s.last_activity_ms) / 1000 : 0;
  if (elapsed < t) return {Control::WaitUntil, deadline, 0};

  clear_wallet_unlocked();
  set_current_page(std::nullopt);  // the lock request answers no page
  (void)send_wallet_job(s.workers.wallet, wallet_req::Lock{});
  const std::string target = lock_url("home", "");
  s.tabs.navigate(target);
  show_address(target);
  mark_activity();
  return {};
}

void on_timer();

void apply_control(const Control& c) {
  auto& s = loop_state();
  if (c.kind == Control::WaitUntil) {
    if (s.lock_timer && s.lock_deadline_ms == c.until_ms) return;
    if (s.lock_timer) platform::cancel(s.lock_timer);
    const uint64_t now = core::mono_millis();
    uint64_t delay = c.until_ms > now ? c.until_ms - now : 0;
    if (delay > kMaxTimerMs) delay = kMaxTimerMs;
    s.lock_deadline_ms = c.until_ms;
    s.lock_timer = platform::schedule(delay, on_timer);
    return;
  }
  if (s.lock_timer) {
    platform::cancel(s.lock_timer);
    s.lock_timer = 0;
  }
  if (c.kind == Control::Exit) platform::quit(c.code);
}

void on_timer() {
  auto& s = loop_state();
  s.lock_timer = 0;  // this one has fired
  s.lock_deadline_ms = 0;
  g_pending.emplace_back(Tick{});
  run_pending_events();
}

void layout(double w, double h) {
  ViewRects r = view_layout(w, h, browser().radio);
  for (int i = 0; i < platform::kViewCount; ++i) platform::set_view_bounds(ViewId(i), r.of(ViewId(i)));
}

void handle_window(const WindowEvent& w, Control& c) {
  if (auto* r = std::get_if<win::Resized>(&w)) {
    layout(r->w, r->h);
  } else if (std::holds_alternative<win::CloseRequested>(w)) {
    core::log_line("CloseRequested");
    boost_snapshot();
    c = {Control::Exit, 0, 0};
  } else if (auto* f = std::get_if<win::Focus>(&w)) {
    mark_activity();
    rhc::set_window_focused(f->focused);
  } else if (auto* p = std::get_if<win::ProcessEnded>(&w)) {
    on_process_ended(p->view, p->reason);
  } else if (auto* b = std::get_if<win::ChromeBack>(&w)) {
    on_chrome_back(b->view);
  } else if (auto* k = std::get_if<win::Shortcut>(&w)) {
    mark_activity();
    dispatch_event(k->command);
  } else {
    mark_activity();  // keyboard or pointer input outside the web views
  }
}

void handle_user_event(const UserEvent& e) {
  if (auto* pc = e.as<ev::PageCommand>()) {
    set_current_page(pc->page);
    mark_activity();
    if (!pc->command || pc->command->is<ev::Touch>()) return;
    handle_page_command(*pc->command, pc->shown);
  } else if (auto* pr = e.as<ev::PageReply>()) {
    set_current_page(pr->page);
    if (pr->event) dispatch_event(*pr->event);
  } else {
    dispatch_event(e);
  }
}

void on_event(const LoopEvent& event) {
  Control c = auto_lock_check();
  set_current_page(std::nullopt);
  if (auto* w = std::get_if<WindowEvent>(&event)) handle_window(*w, c);
  else if (auto* u = std::get_if<UserEvent>(&event)) handle_user_event(*u);
  set_current_page(std::nullopt);
  apply_control(c);
}

struct HandlerScope {
  HandlerScope() { g_in_handler = true; }
  ~HandlerScope() { g_in_handler = false; }
};

}  // namespace

void init_loop(EventProxy proxy, std::string first_url, WorkerSenders workers) {
  auto& s = loop_state();
  s.proxy = std::move(proxy);
  s.tabs = Tabs::create(std::move(first_url));
  s.tabs.navigating = true;
  s.workers = std::move(workers);
  reset_secret_clip();
  mark_activity();
}

EventProxy make_loop_proxy() {
  return EventProxy{std::make_shared<EventQueue>([] { return platform::post_to_ui(run_pending_events); })};
}

void run_pending_events() {
  if (g_in_handler) return;  // the dialog's own loop: the events wait for the handler to return
  HandlerScope scope;
  auto& s = loop_state();
  for (;;) {
    if (!g_pending.empty()) {
      LoopEvent e = std::move(g_pending.front());
      g_pending.pop_front();
      on_event(e);
      continue;
    }
    auto u = s.proxy.queue ? s.proxy.queue->pop() : std::nullopt;
    if (!u) break;
    on_event(LoopEvent(std::move(*u)));
  }
}

void deliver_window_event(WindowEvent e) {
  g_pending.emplace_back(std::move(e));
  run_pending_events();
}

void mark_activity() { loop_state().last_activity_ms = core::mono_millis(); }

void page_ipc_handler(const EventProxy& proxy, ViewId view, const std::string& sender, const std::string& text) {
  auto path = internal_path(sender);
  OutsideLimiter& outside = loop_state().outside;
  const uint64_t now = core::mono_millis();
  // An outside page's flood is cut short before its text is even parsed.
  if (!path && !outside.admit_message(now)) {
    log_once("outside page messages held back: more than the page may send");
    return;
  }
  GateOutcome out = gate_message(sender, path ? std::optional<std::string_view>(*path) : std::nullopt, text);
  if (out.verdict == GateVerdict::Drop || !out.event) return;
  if (auto* pc = out.event->as<ev::PageCommand>()) pc->shown = ShownDocument{view, platform::view_document(view)};
  if (out.verdict == GateVerdict::Post && !outside.admit_command(*out.event, now)) {
    log_once(std::string("outside page commands held back: ") + event_name(*out.event));
    return;
  }
  (void)post_event(proxy, std::move(*out.event));  // handed back once the loop has ended: dropped
}

platform::Callbacks loop_callbacks() {
  platform::Callbacks cb;
  cb.message = [](ViewId v, const std::string& sender, const std::string& text) {
    page_ipc_handler(loop_state().proxy, v, sender, text);
  };
  cb.document_gone = page_document_gone;
  cb.web_process_ended = [](ViewId v, const std::string& reason) { deliver_window_event(win::ProcessEnded{v, reason}); };
  cb.load_started = [](ViewId v, const std::string& url) {
    if (v == ViewId::Page) (void)post_event(loop_state().proxy, make_event(ev::PageLoadStarted{url}));
  };
  cb.load_committed = [](ViewId v, const std::string& url) {
    if (v == ViewId::Page) (void)post_event(loop_state().proxy, make_event(ev::PageCommitted{url}));
  };
  cb.load_finished = [](ViewId v, const std::string& url) {
    if (note_view_loaded(v, url)) deliver_window_event(win::ChromeBack{v});
    if (v == ViewId::Page) (void)post_event(loop_state().proxy, make_event(ev::PageLoaded{url}));
  };
  cb.title_changed = [](ViewId v, const std::string& title) {
    if (v == ViewId::Page) (void)post_event(loop_state().proxy, make_event(ev::TitleChanged{title}));
  };
  cb.resized = [](double w, double h) { deliver_window_event(win::Resized{w, h}); };
  cb.focus_changed = [](bool f) { deliver_window_event(win::Focus{f}); };
  cb.input = [] { deliver_window_event(win::Input{}); };
  cb.key_pressed = [](const platform::KeyPress& k) {
    auto url = platform::view_url(ViewId::Page);
    auto command = window_shortcut(k, url ? std::string_view(*url) : std::string_view());
    if (!command) return false;
    deliver_window_event(win::Shortcut{std::move(*command)});
    return true;
  };
  cb.close_requested = [] { deliver_window_event(win::CloseRequested{}); };
  cb.clipboard_changed = secret_clip_changed;
  add_page_hooks(cb);
  return cb;
}

std::optional<UserEvent> window_shortcut(const platform::KeyPress& key, std::string_view page_url) {
  if (!key.ctrl || key.alt || (key.focus && *key.focus != ViewId::Page) || is_internal_url(page_url))
    return std::nullopt;
  switch (key.key) {
    case U'd': return make_event(ev::Star{});
    case U'h': return make_event(ev::Pane{"history"});
    case U',': return make_event(ev::Pane{"settings"});
    default: return std::nullopt;
  }
}

void run_in_page(const std::string& script) { (void)run_page_script(ViewId::Page, script); }
void run_in_view(ViewId v, const std::string& script) { platform::run_script(v, script); }

void log_once(const std::string& line) {
  static std::set<std::string, std::less<>> logged;
  if (!logged.insert(line).second) return;
  core::log_line(line);
}

void missing(std::string_view feature) { log_once(std::string(feature) + ": service not running"); }

void show_address(const std::string& url) {
  if (!platform::admit_load(ViewId::Page, url)) return;
  auto& s = loop_state();
  s.tabs.navigating = true;
  s.tabs.error_page_due = failed_address(url).has_value();
  set_shield_page(url);
  platform::load_url(ViewId::Page, url);
  push_chrome_state();
}

uint64_t lock_timeout_from(const nlohmann::json& v) {
  uint64_t t = 900;
  if (v.is_number_unsigned()) {
    t = v.get<uint64_t>();
  } else if (v.is_number_integer()) {
    int64_t i = v.get<int64_t>();
    t = i < 0 ? 0 : static_cast<uint64_t>(i);
  } else if (v.is_number_float()) {
    double d = v.get<double>();
    if (!(d > 0)) t = 0;  // negative, zero or not a number
    else if (d >= 18446744073709551616.0) t = std::numeric_limits<uint64_t>::max();
    else t = static_cast<uint64_t>(d);
  }
  if (t == 0) return 0;
  return std::clamp<uint64_t>(t, 60, 86400);
}

}  // namespace ombrix::shell
