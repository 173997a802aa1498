// The headless backend's test surface: what the shell asked of the platform, and ways to play the
// engine's part (messages, loads, titles, window events, scheme requests). For logic tests only.
// Everything runs on the test's thread; the event loop advances only through pump().
#pragma once
#include <array>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace ombrix::platform::headless {

struct ViewRecord {
  bool created = false;
  ViewSpec spec;
  std::string url;                 // the current address (start address, then loads)
  std::vector<std::string> loads;  // the loads admit_load let through, in order
  std::vector<std::string> scripts;
  uint64_t document = 0;  // view_document
  bool committed = false;  // commit_load ran for the load finish_load ends
  double zoom = 1.0;
  std::vector<double> zoom_calls;
  Rect bounds;
};

struct Record {
  bool initialised = false;
  std::string app_id;
  std::optional<WindowSpec> window;
  std::vector<bool> dark_theme_calls;
  std::string gl_renderer = "test renderer";  // what gl_renderer() answers
  std::vector<bool> animation_calls;          // set_animations calls, in order
  bool cpu_window = false;                    // draw_window_on_cpu was called
  bool cpu_pages = false;                     // paint_pages_on_cpu was called
  std::optional<WebEnvironment> environment;
  std::array<ViewRecord, kViewCount> views;
  std::vector<ViewId> view_order;  // creation order
  std::vector<Cookie> cookies;
  std::vector<std::pair<std::string, std::string>> dialogs;  // caption, text
  std::vector<std::vector<std::string>> spawns;              // exe, args...
  std::optional<int> quit_code;
  std::vector<std::string> outside_questions;  // ask_open_outside calls, in order
  std::vector<ViewId> focus_calls;             // focus_view calls, in order
  std::vector<std::string> authorize_prompts;  // every Authorize dialog shown, in order
  bool authorize_open = false;                 // a dialog is open now
  size_t frames = 0;                           // frames drawn for at_next_frame tasks
  bool authorize_closed = false;               // close_authorize_window ended the open dialog
  std::vector<std::filesystem::path> icon_folders;  // add_icon_folder calls, in order
  std::optional<std::string> clipboard;        // its text; none when empty
  size_t clipboard_clears = 0;                 // clear_clipboard calls
  std::vector<std::string> popups;             // pop-up windows opened (their addresses), in order
};

// The record of the current test; reset() clears it, the callbacks, the handler, tasks and timers.
Record& record();
void reset();

// Failure injection: the next create_window / create_view of `id` fails with `error`.
void fail_window(std::string error);
void fail_view(ViewId id, std::string error);
// How run_script answers (default: "undefined").
void set_script_result(std::function<std::expected<std::string, std::string>(ViewId, const std::string&)> fn);
void set_window_size(double w, double h);

// How the Authorize dialog is answered. `answer` is asked with the prompt each time the dialog's
// own loop turns, after the tasks and timers that were due have run; nothing keeps the dialog open
// and the loop waits (real time) for a task from another thread, refusing after `patience_ms`.
// Unset: every dialog is refused at once. The thread that called reset() is the UI thread.
void set_authorize_answer(std::function<std::optional<bool>(const std::string& prompt)> answer,
                          int patience_ms = 5000);

// Runs queued tasks and the timers that are due by core::mono_millis(), then, once nothing else
// is due, draws a frame: the at_next_frame tasks run (and what they queue). Returns how many ran.
size_t pump();

// The engine's side.
void post_message(ViewId view, const std::string& sender_url, const std::string& text);
// A new document commits in the view (its number moves on, document_gone is called).
void commit_load(ViewId view, const std::string& url);
// The load ends; it commits first unless commit_load did already.
void finish_load(ViewId view, const std::string& url);
// The view's web process ends: its document is gone and web_process_ended reports `reason`.
void end_web_process(ViewId view, const std::string& reason);
void start_load(ViewId view, const std::string& url);
void change_title(ViewId view, const std::string& title);
void resize(double w, double h);
void focus(bool focused);
void request_close();
// A key pressed in the window: the shell's answer (true when it took the key); false without a
// callback set.
bool press_key(const KeyPress& key);
// A page of this process copied `text`: the clipboard holds it and the change is reported.
void copy_to_clipboard(const std::string& text);
// Another program put `text` on the clipboard (not reported, as the engine does not).
void clipboard_from_elsewhere(const std::string& text);

// The page view's hooks as the engine would call them. Each returns the shell's answer; without a
// callback set, the engine's default (allow, allow, no destination).
bool navigate(const NavigationRequest& request);
// An allowed pop-up is a window of its own, recorded in Record::popups until close_popups().
bool request_popup(const std::string& url);
void close_popups();
std::optional<std::filesystem::path> start_download(const std::string& url);
void end_download(const std::filesystem::path& file, const std::string& error);
// True when the shell shows a page of its own for the failure.
bool fail_load(ViewId view, const std::string& url, const std::string& error);
// Answers the oldest open ask_open_outside question (its `done` runs at once); false when none is
// open.
bool answer_outside(bool open);

// One scheme request and its answer, as a test sees it.
struct Exchange {
  std::mutex m;
  std::condition_variable cv;
  std::optional<SchemeResponse> response;
  bool failed = false;  // the responder was dropped without an answer
  bool done() const { return response.has_value() || failed; }
  // Waits (real time) up to `ms` for the answer; true when there is one.
  bool wait(int ms);
};
std::shared_ptr<Exchange> send_request(SchemeRequest request);

// The Shield's part of the page view's web process, played in process: it is fed the hand-overs
// the shell sends (set_shield_state) and checks requests with them.
struct ShieldRecord {
  std::vector<std::string> for_new;      // each state handed over for new processes
  std::vector<std::string> for_running;  // each state sent to the running processes
  int refused = 0;                        // forms the web process refused
};
ShieldRecord& shield_record();
// One request of the page view (its page is the view's current address), as the web process
// sees it: the block answer (204 "Blocked", the three block headers, no body) when the Shield
// blocks it, which is also reported to the shell; nothing when it would go to the network.
std::optional<SchemeResponse> page_request(const std::string& url, const std::string& sec_fetch_dest);
// Replaces the page view's web process by a new one, which starts from the last `for_new` state.
void restart_page_process();
void shield_reset();  // part of reset()

}  // namespace ombrix::platform::headless
