// The headless backend: an in-process stand-in for the window system and the web engine.
#include "platform/headless/headless.h"

#include <chrono>
#include <deque>
#include <filesystem>
#include <map>
#include <thread>

#include "core/clock.h"

namespace ombrix::platform {

namespace headless {
namespace {

// `due` is a point on the core::mono_millis() clock, not a delay: 50 ms scheduled at 1000 is
// stored as 1050.
struct Timer {
  uint64_t due;
  std::function<void()> task;
};

// The whole state behind the platform functions. `tasks` is shared between threads and guarded by
// `tasks_m`, with `tasks_cv` signalling new entries; the other fields have no lock and belong to
// the UI thread.
struct Backend {
  Record rec;
  Callbacks cb;
  SchemeHandler scheme;
  std::mutex tasks_m;
  std::deque<std::function<void()>> tasks;
  std::map<uint64_t, Timer> timers;
  // reset() leaves this counter alone, so an id kept from before a reset cannot cancel a timer
  // made after it.
  uint64_t next_timer = 1;
  std::vector<std::function<void()>> frame_tasks;
  std::optional<std::string> window_error;
  std::array<std::optional<std::string>, kViewCount> view_error;
  std::function<std::expected<std::string, std::string>(ViewId, const std::string&)> script_result;
  // A width of 0 means that no size was chosen yet; create_window then takes the one in its spec.
  double width = 0, height = 0;
  bool loop_running = false;
  std::condition_variable tasks_cv;
  std::deque<std::function<void(bool)>> outside_answers;
  std::thread::id ui_thread = std::this_thread::get_id();
  std::function<std::optional<bool>(const std::string&)> authorize_answer;
  int authorize_patience_ms = 5000;
};

Backend& be() {
  static Backend b;
  return b;
}

ViewRecord& vr(ViewId id) { return be().rec.views[static_cast<int>(id)]; }

}  // namespace

Record& record() { return be().rec; }

// Clears the state in place, so a reference got from record() stays valid and shows the emptied
// record. The quit code goes with it, which lets run_loop run again.
void reset() {
  auto& b = be();
  b.rec = Record{};
  b.cb = Callbacks{};
  b.scheme = nullptr;
  {
    std::lock_guard lk(b.tasks_m);
    b.tasks.clear();
  }
  b.timers.clear();
  b.frame_tasks.clear();
  b.window_error.reset();
  for (auto& e : b.view_error) e.reset();
  b.script_result = nullptr;
  // The Shield's state is a separate static in shield.cpp, out of reach of the assignments here.
  shield_reset();
  b.width = b.height = 0;
  b.outside_answers.clear();
  b.ui_thread = std::this_thread::get_id();
  b.authorize_answer = nullptr;
  b.authorize_patience_ms = 5000;
}

void fail_window(std::string error) { be().window_error = std::move(error); }
void fail_view(ViewId id, std::string error) { be().view_error[static_cast<int>(id)] = std::move(error); }
void set_script_result(std::function<std::expected<std::string, std::string>(ViewId, const std::string&)> fn) {
  be().script_result = std::move(fn);
}
void set_authorize_answer(std::function<std::optional<bool>(const std::string&)> answer, int patience_ms) {
  be().authorize_answer = std::move(answer);
  be().authorize_patience_ms = patience_ms;
}
// Sets the size silently, where resize() also calls the shell. Called before create_window with a
// nonzero width, it overrides the size in the spec.
void set_window_size(double w, double h) {
  be().width = w;
  be().height = h;
}

// Each turn runs one posted task, or else one due timer, or else a whole frame, then starts again
// from the top. A task posted by a timer therefore runs before the next timer. It returns once a
// turn finds nothing, so work that keeps queuing itself anew keeps it from returning.
size_t pump() {
  auto& b = be();
  size_t ran = 0;
  for (;;) {
    std::function<void()> task;
    {
      // The lock covers only the taking. The task runs without it, because it may call post_to_ui,
      // which locks the same non-recursive mutex.
      std::lock_guard lk(b.tasks_m);
      if (!b.tasks.empty()) {
        task = std::move(b.tasks.front());
        b.tasks.pop_front();
      }
    }
    if (!task) {
      uint64_t now = core::mono_millis();
      // The map is ordered by id, so among due timers the one scheduled first runs first, even if
      // its time is later: at 250, timer 1 due at 200 goes before timer 2 due at 100.
      for (auto it = b.timers.begin(); it != b.timers.end(); ++it) {
        if (it->second.due <= now) {
          // Moved out and erased before it runs, so the task may schedule or cancel timers;
          // cancelling its own id then does nothing.
          task = std::move(it->second.task);
          b.timers.erase(it);
          break;
        }
      }
    }
    if (!task && !b.frame_tasks.empty()) {
      // Nothing else is due: a frame is drawn, and what waited for it runs.
      ++b.rec.frames;
      // Taken into a local first: a frame task that calls at_next_frame adds to the next frame
      // instead of growing the vector being walked.
      auto frame = std::move(b.frame_tasks);
      b.frame_tasks.clear();
      for (auto& t : frame) t();
      ran += frame.size();
      continue;
    }
    if (!task) return ran;
    task();
    ++ran;
  }
}

void post_message(ViewId view, const std::string& sender_url, const std::string& text) {
  if (be().cb.message) be().cb.message(view, sender_url, text);
}
// The number moves on before the callbacks, so view_document called from document_gone already
// gives the new one. `committed` stays set until finish_load, which then does not commit again.
void commit_load(ViewId view, const std::string& url) {
  auto& v = vr(view);
  v.url = url;
  ++v.document;
  v.committed = true;
  if (be().cb.document_gone) be().cb.document_gone(view);
  if (be().cb.load_committed) be().cb.load_committed(view, url);
}
void finish_load(ViewId view, const std::string& url) {
  if (!vr(view).committed) commit_load(view, url);
  // Cleared before load_finished is called, so a load played from that callback commits for
  // itself. From document 3, finish_load alone leads to 4; commit_load followed by finish_load
  // also ends at 4, not 5.
  vr(view).committed = false;
  vr(view).url = url;
  if (be().cb.load_finished) be().cb.load_finished(view, url);
}
// The document number moves on although no new document arrives, so work tied to the old number
// can tell that its document is gone. The address is kept.
void end_web_process(ViewId view, const std::string& reason) {
  ++vr(view).document;
  if (be().cb.document_gone) be().cb.document_gone(view);
  if (be().cb.web_process_ended) be().cb.web_process_ended(view, reason);
}
void start_load(ViewId view, const std::string& url) {
  if (be().cb.load_started) be().cb.load_started(view, url);
}
void change_title(ViewId view, const std::string& title) {
  if (be().cb.title_changed) be().cb.title_changed(view, title);
}
void resize(double w, double h) {
  be().width = w;
  be().height = h;
  if (be().cb.resized) be().cb.resized(w, h);
}
void focus(bool focused) {
  if (be().cb.focus_changed) be().cb.focus_changed(focused);
}
void request_close() {
  if (be().cb.close_requested) be().cb.close_requested();
}
void copy_to_clipboard(const std::string& text) {
  // Stored before the callback, so a shell that reads the clipboard in response gets the new text.
  be().rec.clipboard = text;
  if (be().cb.clipboard_changed) be().cb.clipboard_changed();
}
void clipboard_from_elsewhere(const std::string& text) { be().rec.clipboard = text; }

bool navigate(const NavigationRequest& request) {
  return be().cb.page_navigation ? be().cb.page_navigation(request) : true;
}
bool press_key(const KeyPress& key) { return be().cb.key_pressed ? be().cb.key_pressed(key) : false; }
bool request_popup(const std::string& url) {
  const bool open = be().cb.popup ? be().cb.popup(url) : true;
  if (open) be().rec.popups.push_back(url);
  return open;
}
void close_popups() { be().rec.popups.clear(); }
std::optional<std::filesystem::path> start_download(const std::string& url) {
  if (!be().cb.download_destination) return std::nullopt;
  return be().cb.download_destination(url);
}
void end_download(const std::filesystem::path& file, const std::string& error) {
  if (be().cb.download_ended) be().cb.download_ended(file, error);
}
bool fail_load(ViewId view, const std::string& url, const std::string& error) {
  return be().cb.load_failed && be().cb.load_failed(view, url, error);
}
bool answer_outside(bool open) {
  auto& q = be().outside_answers;
  if (q.empty()) return false;
  auto done = std::move(q.front());
  // Removed before it is called, since `done` may ask the next question or answer another one.
  q.pop_front();
  done(open);
  return true;
}

bool Exchange::wait(int ms) {
  std::unique_lock lk(m);
  // The predicate is tested under the lock before sleeping, so an answer that came before the wait
  // is not missed, and a spurious wake-up does not end it.
  return cv.wait_for(lk, std::chrono::milliseconds(ms), [this] { return done(); });
}

}  // namespace headless

using headless::be;

// The exchange is shared with the test, so either side may go first: dropping the responder leaves
// the result readable.
struct Responder::Impl {
  std::shared_ptr<headless::Exchange> ex;
};

namespace {
// Ends an exchange once: a response answers it, nullopt marks it failed. The first call wins,
// which matters because ~Responder settles with nullopt even after respond().
void settle(const std::shared_ptr<headless::Exchange>& ex, std::optional<SchemeResponse> r) {
  std::lock_guard lk(ex->m);
  if (ex->done()) return;
  if (r) ex->response = std::move(r);
  else ex->failed = true;
  ex->cv.notify_all();
}
}  // namespace

Responder::Responder(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Responder::Responder(Responder&&) noexcept = default;
// The exchange held so far is failed first, as this was its responder and nothing could answer it
// afterwards. The self-check keeps a self-move from failing its own exchange.
Responder& Responder::operator=(Responder&& o) noexcept {
  if (this != &o) {
    if (impl_) settle(impl_->ex, std::nullopt);
    impl_ = std::move(o.impl_);
  }
  return *this;
}
Responder::~Responder() {
  // `impl_` is null after a move, so the moved-from object leaves the exchange to its new owner.
  if (impl_) settle(impl_->ex, std::nullopt);
}
void Responder::respond(SchemeResponse response) {
  if (impl_) settle(impl_->ex, std::move(response));
}

namespace headless {
// Without a handler, `r` dies on return and the exchange comes back failed. A handler may answer
// within the call or keep the responder and answer later, also from another thread, since settle()
// locks.
std::shared_ptr<Exchange> send_request(SchemeRequest request) {
  auto ex = std::make_shared<Exchange>();
  auto impl = std::make_unique<Responder::Impl>();
  impl->ex = ex;
  Responder r(std::move(impl));
  if (be().scheme) be().scheme(std::move(request), std::move(r));
  return ex;
}
}  // namespace headless

void set_callbacks(Callbacks callbacks) { be().cb = std::move(callbacks); }

std::expected<void, std::string> init(int, char**) {
  be().rec.initialised = true;
  return {};
}
void set_app_id(std::string_view id) { be().rec.app_id = std::string(id); }
void add_icon_folder(const std::filesystem::path& dir) { be().rec.icon_folders.push_back(dir); }
// Needs create_window and set_app_id to have run. Folders are tried in the order they were added
// and the first with the icon wins; the error_code keeps an unreadable folder from throwing, so it
// counts as having none.
std::expected<std::filesystem::path, std::string> window_icon_file() {
  auto& r = be().rec;
  if (!r.window) return std::unexpected(std::string("no window"));
  if (r.app_id.empty()) return std::unexpected(std::string("the window has no icon name"));
  for (const auto& dir : r.icon_folders) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(icon_file_in(dir, r.app_id), ec)) return icon_file_in(dir, r.app_id);
  }
  return std::unexpected("the icon theme has no icon " + r.app_id);
}
bool has_display() { return false; }
void show_error_dialog(const std::string& caption, const std::string& text) {
  be().rec.dialogs.emplace_back(caption, text);
}

// May be called from any thread. The notification wakes run_loop or an open Authorize dialog,
// whichever waits for tasks.
bool post_to_ui(std::function<void()> task) {
  auto& b = be();
  {
    std::lock_guard lk(b.tasks_m);
    b.tasks.push_back(std::move(task));
  }
  b.tasks_cv.notify_all();
  return true;
}

uint64_t schedule(uint64_t delay_ms, std::function<void()> task) {
  auto& b = be();
  uint64_t id = b.next_timer++;
  // A delay of 0 is due at once, but still runs only from pump(), never inside this call.
  b.timers[id] = {core::mono_millis() + delay_ms, std::move(task)};
  return id;
}
void cancel(uint64_t id) { be().timers.erase(id); }
void at_next_frame(std::function<void()> task) { be().frame_tasks.push_back(std::move(task)); }

int run_loop() {
  auto& b = be();
  // The quit code is looked at between pumps, so work already due still runs after a task calls
  // quit().
  while (!b.rec.quit_code) {
    if (headless::pump() == 0) {
      std::unique_lock lk(b.tasks_m);
      // A posted task ends the wait early, but a timer signals nothing, so the 5 ms limit is what
      // gets timers noticed: one due in 12 ms is found after about three waits.
      b.tasks_cv.wait_for(lk, std::chrono::milliseconds(5), [&] { return !b.tasks.empty(); });
    }
  }
  return *b.rec.quit_code;
}
void quit(int code) { be().rec.quit_code = code; }
void shutdown() {}

std::expected<void, std::string> create_window(const WindowSpec& spec) {
  auto& b = be();
  // The exchange empties the stored error, so only one call fails and a retry goes through.
  // Nothing is recorded for the failed call.
  if (b.window_error) return std::unexpected(*std::exchange(b.window_error, std::nullopt));
  b.rec.window = spec;
  if (b.width == 0) {
    b.width = spec.width;
    b.height = spec.height;
  }
  b.rec.dark_theme_calls.push_back(spec.dark);
  return {};
}
std::pair<double, double> window_size() { return {be().width, be().height}; }
double window_scale() { return 1.0; }
void set_dark_theme(bool dark) { be().rec.dark_theme_calls.push_back(dark); }
std::string gl_renderer() { return be().rec.gl_renderer; }
void set_animations(bool on) { be().rec.animation_calls.push_back(on); }
bool draw_window_on_cpu() {
  be().rec.cpu_window = true;
  return true;
}
bool paint_pages_on_cpu() {
  be().rec.cpu_pages = true;
  return true;
}

std::expected<void, std::string> create_web_environment(const WebEnvironment& env) {
  be().rec.environment = env;
  return {};
}
void set_scheme_handler(SchemeHandler handler) { be().scheme = std::move(handler); }

std::expected<void, std::string> create_view(const ViewSpec& spec) {
  auto& b = be();
  auto& err = b.view_error[static_cast<int>(spec.id)];
  if (err) return std::unexpected(*std::exchange(err, std::nullopt));
  auto& v = headless::vr(spec.id);
  v.created = true;
  v.spec = spec;
  // A refused start address does not fail the creation: the view exists with its address
  // unchanged. An admitted one is not added to `loads`.
  if (admit_load(spec.id, spec.start_url)) v.url = spec.start_url;
  v.bounds = spec.bounds;
  b.rec.view_order.push_back(spec.id);
  return {};
}
void set_view_bounds(ViewId view, const Rect& r) { headless::vr(view).bounds = r; }
// A refused load leaves no trace in the record. An admitted one changes the address only; no
// callback runs and the document number stays until commit_load or finish_load is played.
void load_url(ViewId view, const std::string& url) {
  if (!admit_load(view, url)) return;
  auto& v = headless::vr(view);
  v.loads.push_back(url);
  v.url = url;
}
uint64_t view_document(ViewId view) { return headless::vr(view).document; }
std::expected<std::string, std::string> view_url(ViewId view) {
  auto& v = headless::vr(view);
  if (!v.created) return std::unexpected(std::string("no such view"));
  return v.url;
}

// `done` runs before this returns, so callers must be ready for the answer inside the call. The
// script is recorded first, so `script_result` already finds it in the record.
void run_script(ViewId view, const std::string& script, ScriptDone done) {
  headless::vr(view).scripts.push_back(script);
  std::expected<std::string, std::string> r = std::string("undefined");
  if (be().script_result) r = be().script_result(view, script);
  if (done) done(std::move(r));
}
void run_async_function(ViewId view, const std::string& body, ScriptDone done) { run_script(view, body, std::move(done)); }

void set_zoom(ViewId view, double factor) {
  auto& v = headless::vr(view);
  v.zoom = factor;
  v.zoom_calls.push_back(factor);
}
double zoom(ViewId view) { return headless::vr(view).zoom; }

namespace {
// Drops one leading dot: ".example.org" and "example.org" both give "example.org".
std::string_view without_dot(std::string_view d) { return d.starts_with('.') ? d.substr(1) : d; }
}  // namespace

void add_cookie(const Cookie& cookie, CookieDone done) {
  // Like the engine: a cookie replaces one with the same name, domain and path.
  auto& jar = be().rec.cookies;
  std::erase_if(jar, [&](const Cookie& c) {
    return c.name == cookie.name && c.domain == cookie.domain && c.path == cookie.path;
  });
  Cookie c = cookie;
  // A max age of 0 or more overrides the expiry: 3600 at 1700000000 gives 1700003600. A negative
  // one leaves `expires_unix` as passed in.
  if (c.max_age_secs >= 0) c.expires_unix = static_cast<int64_t>(core::unix_secs()) + c.max_age_secs;
  jar.push_back(std::move(c));
  if (done) done({});
}
void all_cookies(std::function<void(std::expected<std::vector<Cookie>, std::string>)> done) { done(be().rec.cookies); }
// Domains are compared without the leading dot, unlike in add_cookie, so one call can remove both
// the ".example.org" and the "example.org" cookie. Matching nothing still counts as success.
void delete_cookies(const std::string& name, const std::string& domain, const std::string& path, CookieDone done) {
  std::erase_if(be().rec.cookies, [&](const Cookie& c) {
    return c.name == name && without_dot(c.domain) == without_dot(domain) && c.path == path;
  });
  if (done) done({});
}
void clear_cookies(CookieDone done) {
  be().rec.cookies.clear();
  if (done) done({});
}

void snapshot_window(const std::filesystem::path&, std::function<void(std::expected<void, std::string>)> done) {
  done(std::unexpected(std::string("no display")));
}

// Starts no process; the call is recorded with the program first and its arguments after it, and
// `cwd` is not kept.
std::expected<void, std::string> spawn_detached(const std::filesystem::path& exe, const std::vector<std::string>& args,
                                                const std::filesystem::path& cwd) {
  std::vector<std::string> call{exe.string()};
  call.insert(call.end(), args.begin(), args.end());
  be().rec.spawns.push_back(std::move(call));
  return {};
}

void focus_view(ViewId view) { be().rec.focus_calls.push_back(view); }

size_t popup_count() { return be().rec.popups.size(); }

void read_clipboard(std::function<void(std::optional<std::string>)> done) { done(be().rec.clipboard); }
void clear_clipboard() {
  be().rec.clipboard.reset();
  ++be().rec.clipboard_clears;
  if (be().cb.clipboard_changed) be().cb.clipboard_changed();
}

// `done` is held until answer_outside takes it, oldest first, while the address stays in the
// record after the answer.
void ask_open_outside(const std::string& uri, std::function<void(bool)> done) {
  be().rec.outside_questions.push_back(uri);
  be().outside_answers.push_back(std::move(done));
}

std::string_view web_extension_name() { return "libombrix-web.so"; }
std::string_view web_extension_bytes() { return "headless extension"; }

bool on_ui_thread() { return std::this_thread::get_id() == be().ui_thread; }

// Blocks in a nested loop until there is a decision, a quit, a close or no time left; only an
// explicit true from the answer function, with the dialog not closed, gives true. The prompt is
// recorded even when no answer function is set.
bool authorize_window(const std::string& prompt) {
  auto& b = be();
  if (!on_ui_thread()) return false;  // a window belongs to the UI thread
  b.rec.authorize_prompts.push_back(prompt);
  if (!b.authorize_answer) return false;
  b.rec.authorize_open = true;
  b.rec.authorize_closed = false;
  // Counted once from the opening, so tasks that run meanwhile do not extend it.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(b.authorize_patience_ms);
  std::optional<bool> decision;
  // The dialog's own loop: tasks and timers keep running while it is open.
  for (;;) {
    const size_t ran = headless::pump();
    // A task run by the pump may have closed the dialog, and then the answer function is not asked
    // again.
    if (b.rec.authorize_closed) break;
    decision = b.authorize_answer(prompt);
    if (decision || b.rec.quit_code || b.rec.authorize_closed) break;
    // The work just done may change the answer, so it is asked again before any waiting.
    if (ran > 0) continue;
    std::unique_lock lk(b.tasks_m);
    if (!b.tasks_cv.wait_until(lk, give_up, [&] { return !b.tasks.empty(); })) break;
  }
  b.rec.authorize_open = false;
  // Closing outranks a decision: if the answer function closes the dialog and returns true, the
  // result is still a refusal.
  if (b.rec.authorize_closed) return false;
  return decision.value_or(false);
}

void close_authorize_window() {
  auto& r = be().rec;
  // Only raises a flag that the loop in authorize_window acts on. With no dialog open it does
  // nothing, so a late close does not refuse the next dialog.
  if (r.authorize_open) r.authorize_closed = true;
}

}  // namespace ombrix::platform
