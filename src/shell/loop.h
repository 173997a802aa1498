// The event loop on the UI thread: every window event, every posted UserEvent and the auto-lock's
// wake-up go through on_event, one at a time and never re-entered (events that arrive while the
// Authorize dialog is open wait in the queue). The loop state below is owned by this thread.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "deskstore/desk.h"
#include "platform/platform.h"
#include "shell/event.h"
#include "shell/post.h"
#include "shell/tabs.h"
#include "shell/throttle.h"
#include "shell/workers.h"

namespace ombrix::shell {

struct LoopState {
  // The desk store's record: preferences, bookmarks, history, earn visits and receipts.
  desk::Desk desk = desk::new_desk();
  Tabs tabs = Tabs::create("");
  EventProxy proxy;
  WorkerSenders workers;
  uint64_t last_activity_ms = 0;  // monotonic
  // The last results of their kind, pushed to a page that loads later.
  std::string last_chain_status;
  nlohmann::json econ_state_cell = nlohmann::json::object();
  nlohmann::json outbid_state_cell = nlohmann::json::object();
  nlohmann::json quzlist_state_cell = nlohmann::json::object();
  nlohmann::json wallet_state_cell = nlohmann::json::object();  // never holds "seed" or "hex_key"
  // The auto-lock's wake-up.
  uint64_t lock_timer = 0;
  uint64_t lock_deadline_ms = 0;
  // What outside pages may still send.
  OutsideLimiter outside;
  // The toolbar's tab list waits for the next frame: one push however many changes came first.
  bool tab_push_asked = false;
  // By view (in ViewId order: sidebar, toolbar, page, radio): a chrome view whose next load of
  // its start page brings it the chrome state (its first one, and the one after each end of its
  // web process).
  std::array<bool, platform::kViewCount> awaits_chrome_state{true, true, false, true};
};
LoopState& loop_state();

// The chain status poller reads two flags this thread writes (rhc/poller.h): the window's focus
// (window events) and whether the active tab shows a built-in page (push_chrome_state).

// Window events as the platform reports them.
namespace win {
struct Resized { double w, h; };
struct CloseRequested {};
struct Focus { bool focused; };
struct Input {};
// The web process behind a view ended.
struct ProcessEnded { platform::ViewId view; std::string reason; };
// A chrome view has loaded its start page for the first time, or again after its web process ended.
struct ChromeBack { platform::ViewId view; };
struct Shortcut { UserEvent command; };  // a key the window took for the browser
}  // namespace win
using WindowEvent =
    std::variant<win::Resized, win::CloseRequested, win::Focus, win::Input, win::ProcessEnded, win::ChromeBack,
                 win::Shortcut>;

// The browser's keys that the window itself handles while the page view shows an outside page
// (a site may not send their commands: the gate drops them): Ctrl+D stars the page, Ctrl+H opens
// the history, Ctrl+, the settings. Nothing for other keys, while a chrome view has the keyboard,
// or while the page view (at `page_url`) shows a built-in page, whose own script handles them.
std::optional<UserEvent> window_shortcut(const platform::KeyPress& key, std::string_view page_url);

// Sets up the loop state: the queue's proxy, the first tab (loaded by the shell, so the navigating
// mark is set), the start of the activity clock, the workers' senders, and no secret noted for the
// clipboard.
void init_loop(EventProxy proxy, std::string first_url, WorkerSenders workers);
// A queue whose wake-ups run the loop through the platform's UI-thread tasks.
EventProxy make_loop_proxy();

// The platform callbacks that feed the loop: page messages through the gate, the page view's
// load and title notifications, and the window events.
platform::Callbacks loop_callbacks();
// The web-message handler of every view: size limit, parse, rights, document token, the stamp of
// the document `view` shows now, then post.
void page_ipc_handler(const EventProxy& proxy, platform::ViewId view, const std::string& sender,
                      const std::string& text);

// Hands a window event to the loop (UI thread).
void deliver_window_event(WindowEvent e);
// Runs every queued event now (UI thread); does nothing while an event is being handled.
void run_pending_events();

// last_activity = now.
void mark_activity();

// The full push of the chrome state: tabs, address, star, desk, Boost, theme, cached worker states
// and zoom, to the chrome views and (guarded) the page. The tab list goes to the toolbar at the
// next frame, once for every push asked for until then.
void push_chrome_state();
// The loop's zoom into the page view, and the zoom push.
void apply_zoom();

// ---- internal seams between the loop's files (UI thread)

// The command gate and the command's own handling, for a command from a built-in page; the
// sender's page is pinned already. `shown` is the sending document's stamp: a prompted command is
// dropped once that document is no longer the one its view shows.
void handle_page_command(const UserEvent& command, const std::optional<ShownDocument>& shown);
// A view's document went away: an Authorize dialog open for a command of that document closes
// as a refusal. Called at once, also while the dialog is open.
void page_document_gone(platform::ViewId view);
// One unwrapped event of any kind.
void dispatch_event(const UserEvent& e);
// Loads `url` into the page view as a shell load: navigating mark, Shield page slot, load, chrome
// push. The tab list has been updated by the caller.
void show_address(const std::string& url);
// Runs a script in a view: guarded (pinned to the current page) for the page view.
void run_in_page(const std::string& script);
void run_in_view(platform::ViewId v, const std::string& script);
// Logs `line` the first time it is asked for in this process, and never again.
void log_once(const std::string& line);
// Logs "<feature>: service not running" once per process (its worker takes no jobs).
void missing(std::string_view feature);

// The web process behind `view` ended (process_end.cpp): logged, and the view loaded again.
void on_process_ended(platform::ViewId view, const std::string& reason);
// A view finished loading `url`: true when it is a chrome view back on its start page after its
// process ended (it then wants on_chrome_back).
bool note_view_loaded(platform::ViewId view, const std::string& url);
void on_chrome_back(platform::ViewId view);

// Worker replies, web-view notifications and the chain status; false for any other variant.
bool handle_notification(const UserEvent& e);

// The timeout rule of the "lock_timeout_secs" preference (exposed for tests).
uint64_t lock_timeout_from(const nlohmann::json& value);

}  // namespace ombrix::shell
