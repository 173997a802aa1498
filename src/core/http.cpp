// The HTTP client on libcurl.
//
// Each pooled connection is one curl multi handle with one easy handle and a connection cache of
// size one; the pool keeps them per origin (scheme, host, port), at most `max_idle_per_host` idle
// ones, each dropped once idle for `idle_secs`. A request takes one from the pool (or makes one),
// drives it itself with curl_multi_poll and gives it back when the exchange ended cleanly.
//
// Timeouts: driving the transfer ourselves lets us keep one deadline exactly: the limit runs from
// the start of the call and covers everything (connecting, TLS, sending, every redirect hop, the
// final head and its body). Missing it before the final head is HttpErrorKind::Timeout; missing it
// while the body is read, or a broken body, is Body.
//
// Limits: the body is counted as libcurl hands it over, after decoding, and the transfer stops at
// the client's limit (the write callback takes less than it is given), so a compressed bomb or an
// endless body costs at most the limit. A response head is held to kMaxHeadBytes the same way.
//
// Redirects are followed here rather than by libcurl, so that each hop gets the proxy of its own
// scheme, a connection of its own origin, and credentials are not carried to another origin.
//
// Proxies come only from ALL_PROXY, HTTP_PROXY, HTTPS_PROXY and NO_PROXY, read when the client is
// made. Every request sets CURLOPT_PROXY and CURLOPT_NOPROXY explicitly (empty when unset), which
// keeps libcurl from reading the lower-case variables it would otherwise honour.
#include "core/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "core/endpoints.h"
#include "core/text.h"
#include "core/thread.h"

namespace ombrix::core {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kMaxRedirects = 10;
constexpr uint64_t kMaxTimeoutMs = 30ull * 24 * 3600 * 1000;
constexpr size_t kMaxHeadBytes = 256 * 1024;  // all header lines of one exchange together

// libcurl's global state, fenced against process exit. Our threads are detached and end with the
// process, so one may still be in a transfer, or about to start one, while exit() runs libcurl's
// and OpenSSL's exit handlers, which tear that state down under it. Every call into libcurl is
// therefore made inside a CurlUse; the exit handler here runs before the libraries' own, admits
// no new use and waits for those in progress. A transfer in progress is woken and ends as a
// Transport error, later calls fail the same way, and handles still open are left to the OS.
class CurlGate {
 public:
  static CurlGate& get() {
    static CurlGate* g = new CurlGate;  // never destroyed: threads pass it during exit
    return *g;
  }

  CURLcode init_rc() const { return init_rc_; }
  bool closed() const { return closed_.load(std::memory_order_acquire); }

  bool enter() {
    std::lock_guard lk(mu_);
    if (closed_) return false;
    ++users_;
    ++t_uses;
    return true;
  }
  void leave() {
    {
      std::lock_guard lk(mu_);
      --users_;
      --t_uses;
    }
    cv_.notify_all();
  }

  // A multi handle that sits in curl_multi_poll, woken when exit begins.
  void watch(CURLM* m) {
    std::lock_guard lk(mu_);
    polling_.push_back(m);
  }
  void unwatch(CURLM* m) {
    std::lock_guard lk(mu_);
    std::erase(polling_, m);
  }

 private:
  // The global set-up is not safe while other threads run, so it is done once, when the program
  // loads (see below). The handler registered after it runs before the ones it registered.
  CurlGate() : init_rc_(curl_global_init(CURL_GLOBAL_DEFAULT)) {
    std::atexit([] { get().close(); });
  }

  void close() {
    std::unique_lock lk(mu_);
    closed_ = true;
    for (CURLM* m : polling_) curl_multi_wakeup(m);
    // A use of the exiting thread itself (exit called from inside one) is not waited for.
    cv_.wait(lk, [this] { return users_ == t_uses; });
  }

  static inline thread_local int t_uses = 0;
  const CURLcode init_rc_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::atomic<bool> closed_{false};
  int users_ = 0;
  std::vector<CURLM*> polling_;
};

// Made when the program loads, before main starts any thread.
[[maybe_unused]] CurlGate& g_gate_at_load = CurlGate::get();

// Admits one use of libcurl unless the process has begun to exit.
class CurlUse {
 public:
  CurlUse() : in_(CurlGate::get().enter()) {}
  ~CurlUse() {
    if (in_) CurlGate::get().leave();
  }
  CurlUse(const CurlUse&) = delete;
  CurlUse& operator=(const CurlUse&) = delete;
  explicit operator bool() const { return in_; }

 private:
  bool in_;
};

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// A header line the caller asked for must stay one header: no line breaks, a plain name.
bool valid_header(const std::string& name, const std::string& value) {
  if (name.empty()) return false;
  for (char c : name)
    if (c <= ' ' || c == ':' || c == 0x7f) return false;
  for (char c : value)
    if (c == '\r' || c == '\n' || c == '\0') return false;
  return true;
}

struct Origin {
  std::string scheme;  // lower case
  std::string key;     // "scheme://host:port"
};

std::expected<Origin, HttpError> origin_of(const std::string& url) {
  CURLU* u = curl_url();
  if (!u) return std::unexpected(HttpError{HttpErrorKind::Transport, "out of memory", {}});
  Origin o;
  CURLUcode rc = curl_url_set(u, CURLUPART_URL, url.c_str(), 0);
  char *scheme = nullptr, *host = nullptr, *port = nullptr;
  if (rc == CURLUE_OK) rc = curl_url_get(u, CURLUPART_SCHEME, &scheme, 0);
  if (rc == CURLUE_OK) rc = curl_url_get(u, CURLUPART_HOST, &host, 0);
  if (rc == CURLUE_OK) rc = curl_url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT);
  if (rc == CURLUE_OK) {
    o.scheme = ascii_lower(scheme);
    o.key = o.scheme + "://" + ascii_lower(host) + ":" + port;
  }
  curl_free(scheme);
  curl_free(host);
  curl_free(port);
  curl_url_cleanup(u);
  if (rc != CURLUE_OK)
    return std::unexpected(HttpError{HttpErrorKind::Transport, std::string("bad url: ") + curl_url_strerror(rc), {}});
  if (o.scheme != "http" && o.scheme != "https")
    return std::unexpected(HttpError{HttpErrorKind::Transport, "unsupported scheme: " + o.scheme, {}});
  return o;
}

// One pooled connection: a multi handle (which owns the connection cache) and its easy handle.
// Made only inside an exchange's CurlUse; closed inside one of its own.
struct Conn {
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  Clock::time_point last_used{};

  Conn() : multi(curl_multi_init()), easy(curl_easy_init()) {
    if (multi) curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, 1L);
  }
  ~Conn() {
    CurlUse use;
    if (!use) return;  // the process is exiting
    if (easy) curl_easy_cleanup(easy);
    if (multi) curl_multi_cleanup(multi);
  }
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;
  bool ok() const { return multi && easy; }
};

// What one exchange (one request, one response, no redirects) collects.
struct Exchange {
  bool follow = false;
  bool head_done = false;  // the final response's head is complete; the body is being read
  long status = 0;
  bool has_location = false;
  uint64_t max_body = 0;
  size_t head_bytes = 0;
  bool too_large = false;  // the body or the head passed its limit; the transfer was stopped
  HttpResponse resp;
};

size_t on_header(char* data, size_t size, size_t n, void* ud) {
  auto* x = static_cast<Exchange*>(ud);
  size_t len = size * n;
  x->head_bytes += len;
  if (x->head_bytes > kMaxHeadBytes) {
    x->too_large = true;
    return 0;
  }
  std::string_view line(data, len);
  if (line.starts_with("HTTP/")) {
    // A new response begins (an interim 1xx, or the real one): forget the previous head.
    x->resp.headers.clear();
    x->resp.body.clear();
    x->has_location = false;
    x->status = 0;
    auto sp = line.find(' ');
    if (sp != std::string_view::npos) {
      long code = 0;
      for (size_t i = sp + 1; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i)
        code = code * 10 + (line[i] - '0');
      x->status = code;
    }
    return len;
  }
  std::string_view t = trim(line);
  if (t.empty()) {
    if (x->status >= 200 && !(x->follow && is_redirect(x->status) && x->has_location)) x->head_done = true;
    return len;
  }
  if ((line.front() == ' ' || line.front() == '\t') && !x->resp.headers.empty()) {
    auto& v = x->resp.headers.back().second;
    v += ' ';
    v += t;
    return len;
  }
  auto colon = t.find(':');
  if (colon == std::string_view::npos) return len;
  std::string name = ascii_lower(trim(t.substr(0, colon)));
  if (name == "location") x->has_location = true;
  x->resp.headers.emplace_back(std::move(name), std::string(trim(t.substr(colon + 1))));
  return len;
}

size_t on_body(char* data, size_t size, size_t n, void* ud) {
  auto* x = static_cast<Exchange*>(ud);
  size_t len = size * n;
  if (len > x->max_body - x->resp.body.size()) {
    x->too_large = true;
    return 0;  // libcurl ends the transfer with a write error
  }
  x->resp.body.append(data, len);
  return len;
}

// The deadline of the innermost RequestBudget on this thread, and whether a request was cut by it.
thread_local std::optional<Clock::time_point> t_budget;
thread_local bool t_budget_spent = false;

}  // namespace

RequestBudget::RequestBudget(milliseconds total) : RequestBudget(Clock::now() + total) {}

RequestBudget::RequestBudget(Clock::time_point deadline)
    : deadline_(deadline), outer_(t_budget), outer_spent_(t_budget_spent) {
  if (outer_ && *outer_ < deadline_) deadline_ = *outer_;
  t_budget = deadline_;
  t_budget_spent = false;
}

std::optional<Clock::time_point> RequestBudget::current() { return t_budget; }

RequestBudget::~RequestBudget() {
  // A cut inside also used up the outer budget, whose deadline was the same or later.
  bool cut = t_budget_spent;
  t_budget = outer_;
  t_budget_spent = outer_spent_ || (cut && outer_ && *outer_ == deadline_);
}

bool RequestBudget::spent() const { return t_budget_spent; }

std::string HttpResponse::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (ascii_iequal(k, name)) return v;
  return {};
}

namespace {

// Tells the reaper (below) that a pool holds a new idle connection.
void wake_reaper();

// The idle connections of one client, per origin, oldest first.
struct Pool {
  std::chrono::seconds max_idle{60};
  size_t max_per_host = 4;
  std::mutex mu;
  std::map<std::string, std::vector<std::unique_ptr<Conn>>> idle;

  // Moves every connection idle for max_idle or longer into `out` (closed by the caller, outside
  // the lock).
  void expire_locked(Clock::time_point now, std::vector<std::unique_ptr<Conn>>& out) {
    for (auto it = idle.begin(); it != idle.end();) {
      auto& v = it->second;
      auto keep = std::stable_partition(v.begin(), v.end(),
                                        [&](const auto& c) { return now - c->last_used >= max_idle; });
      for (auto i = v.begin(); i != keep; ++i) out.push_back(std::move(*i));
      v.erase(v.begin(), keep);
      it = v.empty() ? idle.erase(it) : std::next(it);
    }
  }

  void expire() {
    std::vector<std::unique_ptr<Conn>> expired;
    std::lock_guard lk(mu);
    expire_locked(Clock::now(), expired);
  }

  // When the first of the idle connections reaches its limit; none while nothing is idle.
  std::optional<Clock::time_point> next_expiry() {
    std::lock_guard lk(mu);
    std::optional<Clock::time_point> first;
    for (const auto& [key, v] : idle)
      for (const auto& c : v)
        if (!first || c->last_used + max_idle < *first) first = c->last_used + max_idle;
    return first;
  }

  std::unique_ptr<Conn> take(const std::string& key) {
    std::vector<std::unique_ptr<Conn>> expired;
    std::unique_ptr<Conn> c;
    {
      std::lock_guard lk(mu);
      expire_locked(Clock::now(), expired);
      auto it = idle.find(key);
      if (it != idle.end() && !it->second.empty()) {
        c = std::move(it->second.back());  // the most recently used one is the warmest
        it->second.pop_back();
        if (it->second.empty()) idle.erase(it);
      }
    }
    if (!c) c = std::make_unique<Conn>();
    return c;
  }

  void give(const std::string& key, std::unique_ptr<Conn> c) {
    std::vector<std::unique_ptr<Conn>> expired;
    c->last_used = Clock::now();
    {
      std::lock_guard lk(mu);
      expire_locked(c->last_used, expired);
      auto& v = idle[key];
      if (v.size() < max_per_host) v.push_back(std::move(c));
      else if (v.empty()) idle.erase(key);
    }
    if (!c) wake_reaper();
    // `c` (when the pool was full) and the expired ones close here, outside the lock.
  }
};

// Closes connections left idle past their limit even when their client makes no further call:
// one process-wide thread sleeps until the first idle connection of any live pool reaches its
// limit, and while no connection is idle it sleeps until a pool takes one back. It holds its lock
// while it closes; once the process has begun to exit, the gate leaves the connections open.
class Reaper {
 public:
  static Reaper& get() {
    static Reaper* r = new Reaper;  // never destroyed: its thread outlives static destruction
    return *r;
  }

  void watch(const std::shared_ptr<Pool>& p) {
    std::lock_guard lk(mu_);
    pools_.push_back(p);
    if (!started_) started_ = spawn_named("http-reaper", [this] { run(); });
  }

  void wake() {
    {
      std::lock_guard lk(mu_);
      woken_ = true;
    }
    cv_.notify_one();
  }

 private:
  void run() {
    std::unique_lock lk(mu_);
    for (;;) {
      std::optional<Clock::time_point> first;
      std::erase_if(pools_, [](const auto& w) { return w.expired(); });
      for (const auto& w : pools_)
        if (auto p = w.lock()) {
          auto t = p->next_expiry();
          if (t && (!first || *t < *first)) first = t;
          p.reset();  // a dropped client's pool closes here, under our lock
        }
      woken_ = false;
      auto ready = [this] { return woken_; };
      if (first) cv_.wait_until(lk, *first, ready);
      else cv_.wait(lk, ready);
      for (const auto& w : pools_)
        if (auto p = w.lock()) {
          p->expire();
          // A client dropped meanwhile leaves its last reference here; its pool closes under our
          // lock.
          p.reset();
        }
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::weak_ptr<Pool>> pools_;
  bool started_ = false;
  bool woken_ = false;
};

void wake_reaper() { Reaper::get().wake(); }

}  // namespace

struct HttpClient::Impl {
  HttpOptions opts;
  milliseconds limit{};
  uint64_t max_body = 0;
  std::string http_proxy, https_proxy, no_proxy;
  bool custom_roots = false;
  std::string ca_file, ca_dir;
  CURLcode init_rc = CURLE_OK;
  std::shared_ptr<Pool> pool = std::make_shared<Pool>();

  std::expected<HttpResponse, HttpError> exchange(const Origin& origin, const std::string& url,
                                                  const std::string& method, const Headers& headers,
                                                  const std::string& body, Clock::time_point deadline,
                                                  std::string& redirect_to);
};

HttpClient::HttpClient(HttpOptions opts) : impl_(std::make_unique<Impl>()) {
  auto& im = *impl_;
  im.opts = std::move(opts);
  im.init_rc = CurlGate::get().init_rc();
  uint64_t ms = im.opts.timeout_ms ? im.opts.timeout_ms
                                    : std::min(im.opts.timeout_secs, kMaxTimeoutMs / 1000) * 1000;
  im.limit = milliseconds(std::min(ms, kMaxTimeoutMs));
  im.max_body = im.opts.max_body_bytes ? im.opts.max_body_bytes : limit("limit.body");
  std::string all = env("ALL_PROXY");
  im.http_proxy = env("HTTP_PROXY");
  if (im.http_proxy.empty()) im.http_proxy = all;
  im.https_proxy = env("HTTPS_PROXY");
  if (im.https_proxy.empty()) im.https_proxy = all;
  im.no_proxy = env("NO_PROXY");
  im.ca_file = env("SSL_CERT_FILE");
  im.ca_dir = env("SSL_CERT_DIR");
  im.custom_roots = !im.ca_file.empty() || !im.ca_dir.empty();
  im.pool->max_idle = std::chrono::seconds(im.opts.idle_secs);
  im.pool->max_per_host = im.opts.max_idle_per_host;
  Reaper::get().watch(im.pool);
}

HttpClient::~HttpClient() = default;

std::expected<HttpResponse, HttpError> HttpClient::Impl::exchange(const Origin& origin, const std::string& url,
                                                                  const std::string& method,
                                                                  const Headers& headers,
                                                                  const std::string& body,
                                                                  Clock::time_point deadline,
                                                                  std::string& redirect_to) {
  auto fail = [](HttpErrorKind k, std::string m) { return std::unexpected(HttpError{k, std::move(m), {}}); };
  CurlUse use;
  if (!use) return fail(HttpErrorKind::Transport, "the process is exiting");
  std::unique_ptr<Conn> c = pool->take(origin.key);
  if (!c->ok()) return fail(HttpErrorKind::Transport, "cannot create a curl handle");
  CURL* e = c->easy;

  Exchange x;
  x.follow = opts.follow_redirects;
  x.max_body = max_body;

  struct curl_slist* hl = nullptr;
  bool has_expect = false, has_type = false;
  for (const auto& [k, v] : headers) {
    std::string line = v.empty() ? k + ";" : k + ": " + v;  // "Name;" is how curl sends an empty value
    if (ascii_iequal(k, "expect")) has_expect = true;
    if (ascii_iequal(k, "content-type")) has_type = true;
    hl = curl_slist_append(hl, line.c_str());
  }
  // No "Expect: 100-continue" round trip on larger bodies, and no invented form content type.
  if (!has_expect) hl = curl_slist_append(hl, "Expect:");
  if (!has_type) hl = curl_slist_append(hl, "Content-Type:");

  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_easy_reset(e);
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(e, CURLOPT_USERAGENT, opts.user_agent.c_str());
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION,
                   static_cast<long>(opts.http1_only ? CURL_HTTP_VERSION_1_1 : CURL_HTTP_VERSION_2TLS));
  curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(e, CURLOPT_TCP_NODELAY, 1L);
  curl_easy_setopt(e, CURLOPT_MAXAGE_CONN, static_cast<long>(opts.idle_secs));
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  auto remaining = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::max<int64_t>(remaining, 1)));
  const std::string& proxy = origin.scheme == "https" ? https_proxy : http_proxy;
  curl_easy_setopt(e, CURLOPT_PROXY, proxy.c_str());
  curl_easy_setopt(e, CURLOPT_NOPROXY, no_proxy.c_str());
  curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  if (custom_roots) {
    for (auto opt : {CURLOPT_CAINFO, CURLOPT_PROXY_CAINFO})
      curl_easy_setopt(e, opt, ca_file.empty() ? nullptr : ca_file.c_str());
    for (auto opt : {CURLOPT_CAPATH, CURLOPT_PROXY_CAPATH})
      curl_easy_setopt(e, opt, ca_dir.empty() ? nullptr : ca_dir.c_str());
  }
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &x);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &x);
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, hl);
  if (method == "GET" && body.empty()) {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  } else if (method == "HEAD") {
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else {
    if (method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
    if (!body.empty() || method == "POST" || method == "PUT" || method == "PATCH") {
      curl_easy_setopt(e, CURLOPT_POST, 1L);
      curl_easy_setopt(e, CURLOPT_POSTFIELDS, body.data());
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    }
  }

  bool timed_out = false, exiting = false;
  CURLcode result = CURLE_OK;
  CurlGate::get().watch(c->multi);
  CURLMcode mc = curl_multi_add_handle(c->multi, e);
  for (int running = 1; mc == CURLM_OK;) {
    mc = curl_multi_perform(c->multi, &running);
    if (mc != CURLM_OK || running == 0) break;
    auto now = Clock::now();
    if (now >= deadline) {
      timed_out = true;
      break;
    }
    if (CurlGate::get().closed()) {
      exiting = true;
      break;
    }
    auto wait = std::chrono::ceil<milliseconds>(deadline - now).count();
    mc = curl_multi_poll(c->multi, nullptr, 0, static_cast<int>(std::min<int64_t>(wait, 1000)), nullptr);
  }
  CurlGate::get().unwatch(c->multi);
  if (mc == CURLM_OK && !timed_out && !exiting) {
    int left = 0;
    while (CURLMsg* m = curl_multi_info_read(c->multi, &left))
      if (m->msg == CURLMSG_DONE && m->easy_handle == e) result = m->data.result;
  }
  // Removing an unfinished transfer aborts it and closes its connection.
  curl_multi_remove_handle(c->multi, e);
  long status = 0;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
  std::string next;
  if (x.follow && is_redirect(status)) {
    char* n = nullptr;
    curl_easy_getinfo(e, CURLINFO_REDIRECT_URL, &n);
    if (n) next = n;
  }
  // The handle keeps its connection but no pointer into this frame (error buffer, header list,
  // callbacks' data).
  curl_easy_reset(e);
  curl_slist_free_all(hl);

  if (mc != CURLM_OK) return fail(HttpErrorKind::Transport, curl_multi_strerror(mc));
  if (exiting) return fail(HttpErrorKind::Transport, "the process is exiting");
  if (timed_out) {
    if (x.head_done)
      return fail(HttpErrorKind::Body, "response not read in full within " + std::to_string(limit.count()) + " ms");
    return fail(HttpErrorKind::Timeout, "no response within " + std::to_string(limit.count()) + " ms");
  }
  if (x.too_large) {
    if (x.head_done)
      return fail(HttpErrorKind::Body, "body larger than " + std::to_string(max_body) + " bytes");
    return fail(HttpErrorKind::Transport, "response head larger than " + std::to_string(kMaxHeadBytes) + " bytes");
  }
  if (result != CURLE_OK) {
    std::string msg = curl_easy_strerror(result);
    std::string detail = errbuf;
    if (!detail.empty()) msg += ": " + detail;
    auto kind = x.head_done ? HttpErrorKind::Body
                            : result == CURLE_OPERATION_TIMEDOUT ? HttpErrorKind::Timeout : HttpErrorKind::Transport;
    auto err = fail(kind, msg);
    err.error().detail = std::move(detail);
    return err;
  }
  x.resp.status = status;
  redirect_to = std::move(next);
  pool->give(origin.key, std::move(c));
  return std::move(x.resp);
}

std::expected<HttpResponse, HttpError> HttpClient::request(const std::string& method, const std::string& url,
                                                           const Headers& headers, const std::string& body) {
  auto& im = *impl_;
  if (im.init_rc != CURLE_OK)
    return std::unexpected(HttpError{HttpErrorKind::Transport, curl_easy_strerror(im.init_rc), {}});
  if (method.empty() || !valid_header(method, ""))
    return std::unexpected(HttpError{HttpErrorKind::Transport, "bad method", {}});
  for (const auto& [k, v] : headers)
    if (!valid_header(k, v)) return std::unexpected(HttpError{HttpErrorKind::Transport, "bad header: " + k, {}});

  const auto now = Clock::now();
  auto deadline = now + im.limit;
  const bool budgeted = t_budget && *t_budget < deadline;
  if (budgeted) {
    deadline = *t_budget;
    if (now >= deadline) {
      t_budget_spent = true;
      return std::unexpected(HttpError{HttpErrorKind::Timeout, "no time left for this answer", {}});
    }
  }
  const auto ended = [&](std::expected<HttpResponse, HttpError> r) {
    if (!r && budgeted && Clock::now() >= deadline &&
        (r.error().kind == HttpErrorKind::Timeout || r.error().kind == HttpErrorKind::Body))
      t_budget_spent = true;
    return r;
  };
  std::string cur_url = url, cur_method = method;
  Headers cur_headers = headers;
  const std::string* cur_body = &body;
  static const std::string kEmpty;
  auto origin = origin_of(cur_url);
  if (!origin) return std::unexpected(origin.error());

  for (int hop = 0;; ++hop) {
    std::string next;
    auto r = im.exchange(*origin, cur_url, cur_method, cur_headers, *cur_body, deadline, next);
    if (!r || next.empty()) return ended(std::move(r));
    if (hop == kMaxRedirects)
      return std::unexpected(HttpError{HttpErrorKind::Transport, "more than 10 redirects", {}});
    auto next_origin = origin_of(next);
    if (!next_origin) return std::unexpected(next_origin.error());
    // The method changes the way browsers change it; the body goes with it.
    long st = r->status;
    if ((st == 303 && cur_method != "HEAD") || ((st == 301 || st == 302) && cur_method == "POST")) {
      cur_method = "GET";
      cur_body = &kEmpty;
      std::erase_if(cur_headers, [](const auto& p) {
        return ascii_iequal(p.first, "content-type") || ascii_iequal(p.first, "content-length") ||
               ascii_iequal(p.first, "content-encoding");
      });
    }
    // Credentials stay with the origin they were meant for.
    if (next_origin->key != origin->key)
      std::erase_if(cur_headers, [](const auto& p) {
        return ascii_iequal(p.first, "authorization") || ascii_iequal(p.first, "cookie") ||
               ascii_iequal(p.first, "proxy-authorization");
      });
    cur_url = std::move(next);
    origin = std::move(next_origin);
  }
}

}  // namespace ombrix::core
