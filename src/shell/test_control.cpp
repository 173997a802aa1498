/*
 * Lets a test program drive the browser through a Unix socket and read back what happened in it.
 * install_test_control registers the hooks; the started hook opens the socket once start-up is
 * done. Each connection has its own thread, which cuts the input into lines, posts each request to
 * the UI thread and blocks on a future until handle replies, so one connection's requests are
 * answered in order. The scheme handler, the Authorize window and the page error handler fill the
 * records that handle reads.
 */
#include "shell/test_control.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <future>
#include <map>
#include <mutex>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "core/json.h"
#include "core/log.h"
#include "core/thread.h"
#include "shell/confirm.h"
#include "shell/startup.h"

namespace ombrix::shell {

namespace {

using core::json;

// Held for every access to the four containers below, since they are reached from more than one
// callback. Keep slow work outside it.
std::mutex g_journal_m;
json g_journal = json::array();
std::map<std::string, std::string> g_served;  // path -> HTML, under g_journal_m
json g_prompts = json::array();               // the Authorize windows' questions, under g_journal_m
json g_errors = json::array();                // the views' documents' errors, under g_journal_m

std::optional<platform::ViewId> view_of(const json& req) {
  std::string v = req.value("view", "page");
  for (int i = 0; i < platform::kViewCount; ++i)
    if (platform::view_name(static_cast<platform::ViewId>(i)) == v) return static_cast<platform::ViewId>(i);
  return std::nullopt;
}

json ok(json v) { return json{{"ok", true}, {"value", std::move(v)}}; }
json err(std::string e) { return json{{"ok", false}, {"error", std::move(e)}}; }

// Runs on the UI thread; `reply` may be called later, once.
void handle(const json& req, std::function<void(json)> reply) {
  const std::string op = req.value("op", "");
  // Resolved before the operation is looked at, so a wrong view name is refused even for
  // operations that use no view; a missing one means the page view.
  auto view = view_of(req);
  if (!view) return reply(err("unknown view"));
  if (op == "loaded") {
    json a = json::array();
    for (bool l : browser().start_loaded) a.push_back(l);
    return reply(ok(a));
  }
  if (op == "phases") {
    json a = json::array();
    for (const auto& [name, ms] : browser().phases) a.push_back(json{{"name", name}, {"ms", ms}});
    return reply(ok(a));
  }
  if (op == "url") {
    auto u = platform::view_url(*view);
    return reply(u ? ok(*u) : err(u.error()));
  }
  if (op == "load") {
    platform::load_url(*view, req.value("url", ""));
    return reply(ok(true));
  }
  if (op == "zoom") return reply(ok(platform::zoom(*view)));
  if (op == "icon") {
    auto f = platform::window_icon_file();
    return reply(f ? ok(f->string()) : err(f.error()));
  }
  if (op == "eval") {
    // A script can go unanswered when the view's document goes away under it (a navigation that
    // moves the view to another web process): answer with an error after a while, so a polling
    // test asks again instead of waiting on an answer that never comes. The late result is dropped.
    auto once = std::make_shared<bool>(false);
    // The timer and the script callback each hold a copy and share the flag, so the first to
    // finish replies. A script done after 200 ms answers, and the timer firing at 15000 ms finds
    // the flag set and does nothing.
    auto answer = [once, reply](json v) {
      if (*once) return;
      *once = true;
      reply(std::move(v));
    };
    const uint64_t limit = req.value("timeout_ms", uint64_t{15000});
    platform::schedule(limit, [answer] { answer(err("script gave no answer in time")); });
    platform::run_async_function(*view, req.value("body", ""), [answer](std::expected<std::string, std::string> r) {
      if (!r) return answer(err(r.error()));
      // The result arrives as JSON text; text that does not parse is answered as null, not as an
      // error.
      auto v = core::parse_lenient(*r);
      answer(ok(v ? *v : json(nullptr)));
    });
    return;
  }
  if (op == "screenshot") {
    platform::snapshot_window(req.value("path", ""), [reply](std::expected<void, std::string> r) {
      reply(r ? ok(true) : err(r.error()));
    });
    return;
  }
  if (op == "requests") {
    std::lock_guard lk(g_journal_m);
    return reply(ok(g_journal));
  }
  if (op == "prompts") {
    std::lock_guard lk(g_journal_m);
    return reply(ok(g_prompts));
  }
  if (op == "errors") {
    std::lock_guard lk(g_journal_m);
    // Clamped so that the iterator below stays in range: "from" 10 with three errors kept gives an
    // empty list.
    const size_t from = std::min(req.value("from", size_t{0}), g_errors.size());
    return reply(ok(json(g_errors.begin() + static_cast<std::ptrdiff_t>(from), g_errors.end())));
  }
  if (op == "serve") {
    std::string path = req.value("path", "");
    if (!path.starts_with("/")) return reply(err("path must begin with /"));
    std::lock_guard lk(g_journal_m);
    g_served[path] = req.value("body", "");
    return reply(ok(true));
  }
  if (op == "close") {
    // Answered before the close is posted, so the waiting client thread has its result before the
    // loop is told to end.
    reply(ok(true));
    platform::post_to_ui(close_browser);  // the same path as the window's close request
    return;
  }
  reply(err("unknown op"));
}

// A single write may take only part of the data, so this goes on from where the last one stopped.
// False means the peer can no longer be written to.
bool write_all(int fd, const std::string& s) {
  size_t off = 0;
  while (off < s.size()) {
    ssize_t n = ::write(fd, s.data() + off, s.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    off += static_cast<size_t>(n);
  }
  return true;
}

// Owns `fd` and closes it on both ways out. A read may bring half a line or several, so whole
// lines are taken from buf and the rest waits for the next read; an unfinished last line is
// dropped when the peer closes.
void serve_client(int fd) {
  std::string buf;
  char chunk[4096];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    buf.append(chunk, static_cast<size_t>(n));
    for (size_t nl; (nl = buf.find('\n')) != std::string::npos;) {
      std::string line = buf.substr(0, nl);
      buf.erase(0, nl + 1);
      auto req = core::parse_lenient(line);
      json answer;
      if (!req || !req->is_object()) {
        answer = err("bad request");
      } else {
        auto done = std::make_shared<std::promise<json>>();
        auto fut = done->get_future();
        json r = *req;
        // When the loop has ended the task is not queued and nobody would fulfil the promise, so
        // waiting on the future would block forever.
        if (!platform::post_to_ui([r, done] {
              auto once = std::make_shared<std::once_flag>();
              // Setting a promise twice throws, so a second reply is swallowed here.
              handle(r, [done, once](json v) { std::call_once(*once, [&] { done->set_value(std::move(v)); }); });
            })) {
          answer = err("loop ended");
        } else {
          answer = fut.get();
        }
      }
      if (!write_all(fd, core::dump_compact(answer) + "\n")) {
        ::close(fd);
        return;
      }
    }
  }
  ::close(fd);
}

const char* control_path() {
  const char* p = std::getenv("OMBRIX_TEST_CONTROL");
  return p && *p ? p : nullptr;
}

void start_test_control() {
  // Building the string from a null pointer would be undefined; this runs only as the started
  // hook, which is installed only when the path is set.
  std::string path = control_path();
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The terminating zero must fit as well, hence >=: with Linux's 108-byte field the longest
  // usable path has 107 bytes.
  if (fd < 0 || path.size() >= sizeof addr.sun_path) {
    core::log_line("test control: cannot listen");
    return;
  }
  // The size + 1 copies the terminating zero. The file at the path is removed next, because bind
  // fails when a socket left by an earlier run is still there.
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  ::unlink(path.c_str());
  // bind creates the socket file, so the mask must be in place before it: 0777 without 0177 leaves
  // 0600. The mask belongs to the whole process, so it is put back straight after.
  mode_t old = ::umask(0177);
  int b = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::umask(old);
  if (b != 0 || ::listen(fd, 4) != 0) {
    core::log_line("test control: cannot listen");
    ::close(fd);
    return;
  }
  core::log_line("test control listening");
  core::spawn_named("test-control", [fd] {
    for (;;) {
      int c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) {
        if (errno == EINTR) continue;
        return;
      }
      // One thread per connection, so a client waiting on a long script does not hold up the
      // others.
      core::spawn_named("test-control-c", [c] { serve_client(c); });
    }
  });
}

// The scheme handler, journalled, with the served test pages ahead of `entry`.
platform::SchemeHandler wrap_scheme(platform::SchemeHandler entry) {
  return [entry = std::move(entry)](platform::SchemeRequest r, platform::Responder resp) {
    {
      std::lock_guard lk(g_journal_m);
      auto origin = r.header("origin");
      g_journal.push_back(json{{"method", r.method},
                               {"uri", r.uri},
                               {"origin", origin ? json(std::string(*origin)) : json(nullptr)}});
    }
    std::optional<std::string> served;
    {
      std::lock_guard lk(g_journal_m);
      // The query is cut off before the lookup, so a page served at /pay.html also answers
      // /pay.html?id=1.
      auto it = g_served.find(r.uri.substr(0, r.uri.find('?')));
      // Copied out so that the response is built, or `entry` called, after the lock is released.
      if (it != g_served.end()) served = it->second;
    }
    if (served) {
      platform::SchemeResponse page;
      page.headers = {{"Content-Type", "text/html; charset=utf-8"},
                      {"Cache-Control", "no-store"},
                      {"Content-Security-Policy", "frame-ancestors 'self'; object-src 'none'; base-uri 'self'"}};
      page.body = std::move(*served);
      resp.respond(std::move(page));
      return;
    }
    entry(std::move(r), std::move(resp));
  };
}

}  // namespace

// Every question the Authorize window is asked is kept for the "prompts" request.
void start_with_prompt_record() {
  // The question is recorded first and the lock released before the window is asked, so a slow
  // answer does not hold up the other users of the records.
  set_authorize_window([](const std::string& prompt) {
    {
      std::lock_guard lk(g_journal_m);
      g_prompts.push_back(prompt);
    }
    return platform_authorize(prompt);
  });
  // Started last, so the recorder is already in place when the first client connects.
  start_test_control();
}

void install_test_control() {
  if (!control_path()) return;
  platform::set_page_error_handler([](platform::ViewId view, const std::string& url, const std::string& text) {
    // A page that floods its console is not let grow the journal without end: past the limit
    // only the count of the dropped ones is kept, in the last entry.
    constexpr size_t kMaxErrors = 5000;
    std::lock_guard lk(g_journal_m);
    // Error 5001 adds the marker entry and sets its count to 1, error 5002 makes it 2, and the
    // list stays at 5001 entries.
    if (g_errors.size() >= kMaxErrors) {
      json& last = g_errors.back();
      if (!last.contains("dropped")) g_errors.push_back(json{{"view", ""}, {"url", ""}, {"text", "more errors dropped"}, {"dropped", 0}});
      // Reads back() again because the push may have moved the elements, which leaves `last`
      // dangling.
      g_errors.back()["dropped"] = g_errors.back()["dropped"].get<uint64_t>() + 1;
      return;
    }
    g_errors.push_back(json{{"view", std::string(platform::view_name(view))}, {"url", url}, {"text", text}});
  });
  set_startup_hooks({.driven = true, .wrap_scheme = wrap_scheme, .started = start_with_prompt_record});
}

}  // namespace ombrix::shell
