// The HTTP client against loopback fakes: what goes on the wire, what comes back, and how
// failures are told apart.
#include <gtest/gtest.h>
#include <zlib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <barrier>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <map>
#include <optional>
#include <thread>

#include "core/endpoints.h"
#include "core/http.h"
#include "kit/fake_http.h"
#include "kit/temp_dir.h"

using namespace ombrix;
using core::HttpClient;
using core::HttpErrorKind;
using core::HttpOptions;
using testkit::FakeHttp;
using testkit::FakeRequest;
using testkit::FakeResponse;
using std::chrono::milliseconds;

namespace {

// Clears every variable the client (or libcurl on its own) could take a proxy or trust roots
// from, and puts them back afterwards; set() changes one for the test.
class ScopedEnv {
 public:
  ScopedEnv() {
    for (const char* n : {"ALL_PROXY", "HTTP_PROXY", "HTTPS_PROXY", "NO_PROXY", "all_proxy", "http_proxy",
                          "https_proxy", "no_proxy", "SSL_CERT_FILE", "SSL_CERT_DIR"}) {
      const char* v = std::getenv(n);
      // The value is copied at once because the pointer from getenv may not outlive the unsetenv
      // that follows. An unset variable is stored as nullopt, which keeps it apart from one that
      // is set but empty.
      saved_[n] = v ? std::optional<std::string>(v) : std::nullopt;
      ::unsetenv(n);
    }
  }
  // Names that were unset before are unset again, so nothing a test added under the listed names
  // remains.
  ~ScopedEnv() {
    for (const auto& [n, v] : saved_) {
      if (v) ::setenv(n.c_str(), v->c_str(), 1);
      else ::unsetenv(n.c_str());
    }
  }
  // Only the names listed in the constructor are put back. A test that sets another one has to
  // restore it itself, as the settings table test does for OMBRIX_ENDPOINTS.
  void set(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// The members are built in order and destroyed in reverse: the environment is already cleared when
// the fake server starts, and it is restored only after the server has gone.
class Http : public ::testing::Test {
 protected:
  ScopedEnv env;
  FakeHttp fake;

  static HttpOptions quick(uint64_t ms) {
    HttpOptions o;
    o.timeout_ms = ms;
    return o;
  }
};

// A loopback server that answers each connection slowly: the status line, then `head_lines`
// header lines and the blank line, then `body_pieces` pieces of body (`piece` bytes each), with
// `gap` before each header line and each piece. kEndless head lines or pieces never stop (an
// endless body is announced by no length). Stops (and closes what it holds) when destroyed.
constexpr int kEndless = -1;
class Trickler {
 public:
  // The socket is listening before the constructor returns, so a client may connect at once and
  // waits in the queue until the thread accepts it. The thread starts last because it uses the
  // members set up before it.
  Trickler(int head_lines, int body_pieces, milliseconds gap, size_t piece = 1)
      : head_lines_(head_lines), body_pieces_(body_pieces), piece_(piece), gap_(gap) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port is left at zero, which asks the system for a free one; getsockname then reads back
    // which one it chose.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 4) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      throw std::runtime_error("trickler: cannot listen");
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  // The order matters. The flag and the notify end a pause, the shutdown ends a waiting accept,
  // and the descriptor is closed only after the join, so the thread never works on a number that
  // has been given to something else. Neither signal ends a recv or send on an accepted
  // connection, so the client should be gone first; the tests declare it after the server for
  // that.
  ~Trickler() {
    {
      std::lock_guard lk(mu_);
      stopping_ = true;
    }
    wake_.notify_all();
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Connections it has finished with (the client closed them or it sent all it had).
  int served() const { return served_; }

 private:
  // Waits `gap_` or until stopped; false when stopped.
  bool pause() {
    std::unique_lock lk(mu_);
    // wait_for returns the value of the condition, so it gives true when stopped and the negation
    // makes that false. With a gap of zero it still looks at the flag, which lets an endless
    // answer be stopped.
    return !wake_.wait_for(lk, gap_, [&] { return stopping_; });
  }
  // MSG_NOSIGNAL turns a write to a closed connection into an error; without it SIGPIPE would end
  // the whole test program. A partial send counts as failure too, and the caller then gives up on
  // the connection.
  static bool put(int fd, const std::string& s) { return ::send(fd, s.data(), s.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(s.size()); }

  // Connections are served one after another on a single thread, so a second client waits until
  // the first has its answer. From the status line on, `ok` carries the first failed send or stop
  // through the later steps and skips them.
  void serve() {
    for (;;) {
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) return;  // shut down
      std::string req;
      char buf[1024];
      // Reads to the blank line that ends the request head. A body is not waited for, which is
      // enough for the GET requests sent here.
      while (req.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        req.append(buf, static_cast<size_t>(n));
      }
      // With a fixed number of pieces the length is announced as pieces times piece size, 3 for
      // three pieces of one byte. An endless body has no length to give, so only the closing of
      // the connection could end it.
      bool ok = put(c, body_pieces_ == kEndless ? std::string("HTTP/1.1 200 OK\r\nConnection: close\r\n")
                                                : "HTTP/1.1 200 OK\r\nContent-Length: " +
                                                      std::to_string(body_pieces_ * piece_) + "\r\n");
      for (int i = 0; ok && (head_lines_ == kEndless || i < head_lines_); ++i)
        ok = pause() && put(c, "X-Line-" + std::to_string(i) + ": " + std::to_string(i) + "\r\n");
      // An endless head never gets here: its loop ends only by a failed send or a stop, and then
      // `ok` is false.
      ok = ok && put(c, "\r\n");
      const std::string piece(piece_, 'x');
      for (int i = 0; ok && (body_pieces_ == kEndless || i < body_pieces_); ++i) ok = pause() && put(c, piece);
      ::close(c);
      // Counted after the close and also when the client hung up midway, which is how a test sees
      // that an endless answer was really cut off.
      ++served_;
    }
  }

  int head_lines_, body_pieces_;
  size_t piece_;
  milliseconds gap_;
  // Raised by the server thread and read by the test thread without the mutex, hence atomic.
  std::atomic<int> served_{0};
  int fd_ = -1;
  uint16_t port_ = 0;
  std::mutex mu_;
  std::condition_variable wake_;
  // Guarded by mu_, so a stop cannot slip in between the check of the flag and the start of the
  // wait.
  bool stopping_ = false;
  std::thread thread_;
};

// The "deflate" encoding of HTTP is the zlib format, which compress2 writes. compressBound gives
// the worst-case size for the buffer; compress2 then stores the real size in n, and the rest is
// cut off.
std::string zlib_deflate(const std::string& s) {
  uLongf n = compressBound(s.size());
  std::string out(n, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(s.data()), s.size(), 9);
  out.resize(n);
  return out;
}

}  // namespace

TEST_F(Http, GetAndPostCarryMethodPathQueryHeadersAndBody) {
  fake.on("GET", "/v1/items", FakeResponse{.status = 200, .headers = {}, .body = "list"});
  fake.on("POST", "/rpc", [](const FakeRequest& r) { return FakeResponse{.body = "echo:" + r.body}; });
  fake.on("PUT", "/thing", FakeResponse{.status = 201});
  HttpClient c;

  // The query has an escaped space in it, and the journal below must show it as written, neither
  // decoded nor escaped twice.
  auto g = c.get(fake.url() + "/v1/items?page=2&q=a%20b", {{"X-Trace", "t1"}});
  ASSERT_TRUE(g) << g.error().message;
  EXPECT_EQ(g->status, 200);
  EXPECT_EQ(g->body, "list");

  std::string json = R"({"id":1,"jsonrpc":"2.0","method":"eth_chainId","params":[]})";
  auto p = c.post(fake.url() + "/rpc", json, {{"Content-Type", "application/json"}});
  ASSERT_TRUE(p) << p.error().message;
  EXPECT_EQ(p->body, "echo:" + json);

  auto u = c.request("PUT", fake.url() + "/thing", {}, "x=1");
  ASSERT_TRUE(u) << u.error().message;
  EXPECT_EQ(u->status, 201);

  auto j = fake.journal();
  // An assertion that ends the test, because the lines below index the journal. The entries are in
  // the order of the three calls.
  ASSERT_EQ(j.size(), 3u);
  EXPECT_EQ(j[0].method, "GET");
  EXPECT_EQ(j[0].path, "/v1/items");
  EXPECT_EQ(j[0].query, "page=2&q=a%20b");
  EXPECT_EQ(j[0].header("x-trace"), "t1");
  EXPECT_EQ(j[0].header("user-agent"), "ombrix/0.1");
  EXPECT_NE(j[0].header("accept-encoding").find("gzip"), std::string::npos);
  EXPECT_NE(j[0].header("accept-encoding").find("br"), std::string::npos);
  EXPECT_EQ(j[1].method, "POST");
  EXPECT_EQ(j[1].body, json);
  EXPECT_EQ(j[1].header("content-type"), "application/json");
  // A header that was not sent reads as empty text. Expect is one libcurl can add on its own to a
  // request with a body, and it would make the client wait for a go-ahead first.
  EXPECT_EQ(j[1].header("expect"), "");
  EXPECT_EQ(j[2].method, "PUT");
  EXPECT_EQ(j[2].body, "x=1");
  EXPECT_EQ(j[2].header("content-type"), "");  // nothing invented for the caller
}

TEST_F(Http, UserAgentComesFromOptions) {
  fake.on("GET", "/", FakeResponse{});
  HttpOptions o;
  o.user_agent = "probe/2";
  HttpClient c(o);
  ASSERT_TRUE(c.get(fake.url() + "/"));
  EXPECT_EQ(fake.journal().at(0).header("user-agent"), "probe/2");
}

TEST_F(Http, StatusCodesAndBodiesPassThrough) {
  HttpClient c;
  // An error status is still an answer: 404 or 503 must arrive as a result with its body, not as a
  // client error. 204 is given no body because HTTP does not allow one there.
  for (int status : {200, 201, 202, 204, 400, 401, 403, 404, 409, 429, 500, 502, 503}) {
    std::string body = status == 204 ? "" : "body " + std::to_string(status);
    fake.on("GET", "/s", FakeResponse{.status = status, .headers = {}, .body = body});
    auto r = c.get(fake.url() + "/s");
    ASSERT_TRUE(r) << status << ": " << r.error().message;
    EXPECT_EQ(r->status, status);
    EXPECT_EQ(r->body, body);
  }
}

TEST_F(Http, ResponseHeaderNamesAreLowerCase) {
  fake.on("GET", "/h", FakeResponse{.headers = {{"X-Rate-Limit-Remaining", "7"}, {"ETag", "\"abc\""},
                                                {"Set-Cookie", "a=1"}, {"Set-Cookie", "b=2"}}});
  HttpClient c;
  auto r = c.get(fake.url() + "/h");
  ASSERT_TRUE(r);
  for (const auto& [k, v] : r->headers)
    EXPECT_EQ(std::find_if(k.begin(), k.end(), [](char ch) { return ch >= 'A' && ch <= 'Z'; }), k.end()) << k;
  // Names are stored in lower case, and the lookup ignores case as well: "ETAG" below finds what
  // the server sent as "ETag".
  EXPECT_EQ(r->header("x-rate-limit-remaining"), "7");
  EXPECT_EQ(r->header("ETAG"), "\"abc\"");
  EXPECT_EQ(r->header("content-type"), "application/json");
  EXPECT_EQ(r->header("x-absent"), "");
  int cookies = 0;
  // A repeated header stays as separate entries. The comparison adds 1 for each match, so the two
  // cookies must give 2.
  for (const auto& [k, v] : r->headers) cookies += k == "set-cookie";
  EXPECT_EQ(cookies, 2);
}

TEST_F(Http, CompressedBodiesAreDecoded) {
  std::string text;
  // Regular text compresses well, which the size check in the loop depends on.
  for (int i = 0; i < 2000; ++i) text += "{\"block\":" + std::to_string(i) + "},";
  struct Case {
    const char* encoding;
    std::string wire;
  } cases[] = {{"gzip", testkit::gzip(text)}, {"deflate", zlib_deflate(text)}, {"br", testkit::brotli(text)}};
  HttpClient c;
  for (const auto& k : cases) {
    // Makes sure that the wire form is far smaller than the text, so a body handed on without
    // decoding could not pass for the right one.
    ASSERT_LT(k.wire.size(), text.size() / 4);
    fake.on("GET", "/z", FakeResponse{.headers = {{"Content-Encoding", k.encoding}}, .body = k.wire});
    auto r = c.get(fake.url() + "/z");
    ASSERT_TRUE(r) << k.encoding << ": " << r.error().message;
    EXPECT_EQ(r->body, text) << k.encoding;
  }
  // A body that claims gzip but is not: the body is broken, the head was fine.
  fake.on("GET", "/bad", FakeResponse{.headers = {{"Content-Encoding", "gzip"}}, .body = "not gzip at all"});
  auto r = c.get(fake.url() + "/bad");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, HttpErrorKind::Body);
}

TEST_F(Http, BodiesStopAtTheLimitCountedDecoded) {
  constexpr size_t kLimit = 64 * 1024;
  // At about 16 KiB on the wire the bomb is under the 65536-byte limit, so a client that counted
  // the bytes received would let it through. Only counting after decoding catches it.
  const std::string zeros(16u << 20, '0');  // 16 MiB once decoded, some 16 KiB on the wire
  const std::string bomb_gz = testkit::gzip(zeros), bomb_br = testkit::brotli(zeros);
  ASSERT_LT(bomb_gz.size(), 200u * 1024);
  // The limit itself is still allowed: 65536 bytes pass, 65537 do not, and 65536 bytes that arrive
  // compressed pass as well. The gzip in gzip case needs both layers undone before its real size
  // shows.
  struct Case {
    const char* name;
    FakeResponse answer;
    bool ok;
  } cases[] = {
      {"exactly the limit", {.body = std::string(kLimit, 'a')}, true},
      {"one byte over", {.body = std::string(kLimit + 1, 'a')}, false},
      {"small on the wire, at the limit decoded",
       {.headers = {{"Content-Encoding", "gzip"}}, .body = testkit::gzip(std::string(kLimit, 'b'))}, true},
      {"gzip bomb", {.headers = {{"Content-Encoding", "gzip"}}, .body = bomb_gz}, false},
      {"brotli bomb", {.headers = {{"Content-Encoding", "br"}}, .body = bomb_br}, false},
      {"gzip inside gzip", {.headers = {{"Content-Encoding", "gzip, gzip"}}, .body = testkit::gzip(bomb_gz)}, false},
      // Encodings libcurl cannot decode are broken bodies, never raw bytes handed on.
      {"unknown encoding", {.headers = {{"Content-Encoding", "x-squeeze"}}, .body = "abc"}, false},
      {"compress", {.headers = {{"Content-Encoding", "compress"}}, .body = "abc"}, false},
  };
  // The timeout is four times the 5 seconds checked in the loop, so a refusal that came from the
  // timeout would not pass as a quick stop at the limit.
  HttpOptions o = quick(20000);
  o.max_body_bytes = kLimit;
  HttpClient c(o);
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    fake.on("GET", "/big", k.answer);
    auto t0 = std::chrono::steady_clock::now();
    auto r = c.get(fake.url() + "/big");
    EXPECT_LT(std::chrono::steady_clock::now() - t0, milliseconds(5000));
    if (k.ok) {
      ASSERT_TRUE(r) << r.error().message;
      EXPECT_EQ(r->body.size(), kLimit);
      continue;
    }
    // Going over the limit is an error and not a shortened body, so a caller cannot mistake the
    // first part for the whole.
    ASSERT_FALSE(r) << r->body.size() << " bytes";
    EXPECT_EQ(r.error().kind, HttpErrorKind::Body) << r.error().message;
  }
}

TEST_F(Http, EndlessBodiesAndHeadsAreCutOffQuickly) {
  // A server that sends as fast as it can and never ends: the call must stop at the limit, long
  // before its timeout, and close the connection.
  struct Case {
    const char* name;
    int head_lines, body_pieces;
    HttpErrorKind kind;
    const char* says;
  } cases[] = {
      {"endless body", 1, kEndless, HttpErrorKind::Body, "body larger than 1048576 bytes"},
      {"endless head", kEndless, 0, HttpErrorKind::Transport, "response head larger than"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // There is no pause, and the body comes in pieces of 16 KiB: 64 of them make exactly 1 MiB, so
    // the 65th takes it over the limit. The head lines do not depend on the piece size.
    Trickler server(k.head_lines, k.body_pieces, milliseconds(0), 16 * 1024);
    HttpOptions o = quick(20000);
    o.max_body_bytes = 1 << 20;
    HttpClient c(o);
    auto t0 = std::chrono::steady_clock::now();
    auto r = c.get(server.url() + "/flood");
    EXPECT_LT(std::chrono::steady_clock::now() - t0, milliseconds(5000));
    ASSERT_FALSE(r);
    // The part that overflows decides the kind: Body once the head was complete, Transport while
    // there was no complete head to work with.
    EXPECT_EQ(r.error().kind, k.kind);
    EXPECT_NE(r.error().message.find(k.says), std::string::npos) << r.error().message;
    // The server notices the closed connection only at a later send, so the count is polled for up
    // to 500 times 10 ms, 5 seconds in all.
    for (int i = 0; i < 500 && server.served() == 0; ++i) std::this_thread::sleep_for(milliseconds(10));
    EXPECT_EQ(server.served(), 1) << "the connection was not closed";
  }
}

TEST_F(Http, TheDefaultBodyLimitComesFromTheSettingsTable) {
  testkit::TempDir dir;
  std::optional<std::string> saved;
  if (const char* v = std::getenv("OMBRIX_ENDPOINTS")) saved = v;
  // The fixture does not save this variable, so it is put back here. Reloading afterwards matters
  // as much, since the loaded limits would otherwise stay in force for later tests. It is declared
  // after `dir` and so runs before the folder is removed.
  struct Restore {
    std::optional<std::string>& saved;
    ~Restore() {
      if (saved) ::setenv("OMBRIX_ENDPOINTS", saved->c_str(), 1);
      else ::unsetenv("OMBRIX_ENDPOINTS");
      (void)core::load_endpoint_overrides();
    }
  } restore{saved};
  // The stream is a temporary that closes at the end of its statement, so the file is complete
  // before the loader reads it. The loader's result is returned for the caller to check.
  auto use = [&](const std::string& text) {
    std::ofstream(dir.path() / "endpoints.json") << text;
    env.set("OMBRIX_ENDPOINTS", (dir.path() / "endpoints.json").string());
    return core::load_endpoint_overrides();
  };
  fake.on("GET", "/b", FakeResponse{.body = std::string(1001, 'c')});
  ASSERT_TRUE(use("{}"));
  // 8 << 20 is 8388608 bytes, the limit that holds when the file overrides nothing; the 1001-byte
  // body passes easily.
  EXPECT_EQ(core::limit("limit.body"), 8u << 20);
  EXPECT_TRUE(HttpClient().get(fake.url() + "/b"));
  ASSERT_TRUE(use(R"({"limit.body": "1000"})"));
  // A new client is made after each load, so the test does not depend on when a client looks up
  // the limit. The body is 1001 bytes, one over the 1000 just set.
  auto r = HttpClient().get(fake.url() + "/b");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, HttpErrorKind::Body);
  HttpOptions o;
  o.max_body_bytes = 1001;  // a client's own limit wins
  EXPECT_TRUE(HttpClient(o).get(fake.url() + "/b"));
  // Each of these must be refused when the file is loaded: zero, a number with a unit, no digits,
  // and a number too large for its key.
  for (const char* bad : {R"({"limit.body": "0"})", R"({"limit.body": "8 MiB"})", R"({"limit.body": ""})",
                          R"({"limit.body.shield": "99999999999999"})"}) {
    auto loaded = use(bad);
    ASSERT_FALSE(loaded) << bad;
    EXPECT_NE(loaded.error().find("is not a count"), std::string::npos) << loaded.error();
  }
}

TEST_F(Http, RedirectsAreFollowed) {
  // A Location without scheme and host, to be resolved against the address of the request; /form
  // below gives a full address instead.
  fake.on("GET", "/old", FakeResponse{.status = 301, .headers = {{"Location", "/new?x=1"}}});
  fake.on("GET", "/new", FakeResponse{.body = "moved here"});
  fake.on("POST", "/form", FakeResponse{.status = 303, .headers = {{"Location", fake.url() + "/done"}}});
  fake.on("GET", "/done", FakeResponse{.body = "done"});
  fake.on("POST", "/keep", FakeResponse{.status = 307, .headers = {{"Location", "/kept"}}});
  fake.on("POST", "/kept", [](const FakeRequest& r) { return FakeResponse{.body = "kept " + r.body}; });
  HttpClient c;

  auto a = c.get(fake.url() + "/old");
  ASSERT_TRUE(a) << a.error().message;
  EXPECT_EQ(a->status, 200);
  EXPECT_EQ(a->body, "moved here");
  EXPECT_EQ(fake.journal().back().query, "x=1");

  // A 303 asks for the result with a GET. The body is dropped, and the Content-Type that described
  // it has to go too.
  auto b = c.post(fake.url() + "/form", "a=1", {{"Content-Type", "application/x-www-form-urlencoded"}});
  ASSERT_TRUE(b) << b.error().message;
  EXPECT_EQ(b->body, "done");
  EXPECT_EQ(fake.journal().back().method, "GET");
  EXPECT_EQ(fake.journal().back().header("content-type"), "");

  // A 307 keeps the method and the body. /kept echoes what it got, so the answer shows that the
  // payload was sent a second time.
  auto k = c.post(fake.url() + "/keep", "payload");
  ASSERT_TRUE(k) << k.error().message;
  EXPECT_EQ(k->body, "kept payload");

  HttpOptions no_follow;
  no_follow.follow_redirects = false;
  HttpClient d(no_follow);
  // Without following, the 301 itself is the result, and its Location is handed over as the server
  // wrote it.
  auto n = d.get(fake.url() + "/old");
  ASSERT_TRUE(n);
  EXPECT_EQ(n->status, 301);
  EXPECT_EQ(n->header("location"), "/new?x=1");
}

TEST_F(Http, RedirectChainsStopAfterTen) {
  // /r/N redirects to /r/N+1; ten hops succeed, eleven are refused.
  for (int i = 0; i < 12; ++i)
    fake.on("GET", "/r/" + std::to_string(i),
            FakeResponse{.status = 302, .headers = {{"Location", "/r/" + std::to_string(i + 1)}}});
  // Replaces the redirect set for /r/10 by the loop. From /r/0 to /r/10 is ten hops, the most that
  // is allowed.
  fake.on("GET", "/r/10", FakeResponse{.body = "ten"});
  HttpClient c;
  auto ok = c.get(fake.url() + "/r/0");
  ASSERT_TRUE(ok) << ok.error().message;
  EXPECT_EQ(ok->body, "ten");

  fake.on("GET", "/r/10", FakeResponse{.status = 302, .headers = {{"Location", "/r/11"}}});
  // The eleventh hop has a page that would answer, so the failure can come only from the count of
  // redirects.
  fake.on("GET", "/r/11", FakeResponse{.body = "eleven"});
  auto too_many = c.get(fake.url() + "/r/0");
  ASSERT_FALSE(too_many);
  EXPECT_EQ(too_many.error().kind, HttpErrorKind::Transport);
}

TEST_F(Http, CredentialsDoNotFollowARedirectToAnotherOrigin) {
  // A second server on the same address but another port, which is enough to make it a different
  // origin.
  FakeHttp other;
  other.on("GET", "/there", FakeResponse{.body = "there"});
  fake.on("GET", "/here", FakeResponse{.status = 302, .headers = {{"Location", other.url() + "/there"}}});
  fake.on("GET", "/same", FakeResponse{.status = 302, .headers = {{"Location", "/here2"}}});
  fake.on("GET", "/here2", FakeResponse{.body = "here2"});
  HttpClient c;
  core::Headers h = {{"Authorization", "Bearer secret"}, {"Cookie", "s=1"}, {"X-Keep", "1"}};
  ASSERT_TRUE(c.get(fake.url() + "/here", h));
  auto o = other.journal().at(0);
  EXPECT_EQ(o.header("authorization"), "");
  EXPECT_EQ(o.header("cookie"), "");
  // An ordinary header does cross over, which shows that the credentials were left out by name and
  // the headers not dropped as a whole.
  EXPECT_EQ(o.header("x-keep"), "1");
  ASSERT_TRUE(c.get(fake.url() + "/same", h));
  // The redirect from /same stays on one origin, so the last request, the one for /here2, still
  // carries the credentials.
  EXPECT_EQ(fake.journal().back().header("authorization"), "Bearer secret");
}

TEST_F(Http, SlowHeadIsATimeout) {
  // The server holds its head back for 5 seconds against a limit of 300 ms, so no part of an
  // answer is there when the time is up.
  fake.on("GET", "/slow", FakeResponse{.body = "late", .head_delay = milliseconds(5000)});
  HttpClient c(quick(300));
  auto t0 = std::chrono::steady_clock::now();
  auto r = c.get(fake.url() + "/slow");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, HttpErrorKind::Timeout);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, milliseconds(5000));  // did not wait for the server
}

TEST_F(Http, BrokenOrStalledBodyIsABodyError) {
  std::string body(4000, 'b');
  // In both cases the head and 100 of 4000 bytes arrive. /stall then rests beyond the 300 ms
  // limit, while /cut breaks off after 10 ms, long before it. The kind is Body for both: once the
  // head is in, running out of time counts as a body error and not as Timeout.
  fake.on("GET", "/stall", FakeResponse{.body = body, .stall_after = 100, .stall = milliseconds(5000)});
  fake.on("GET", "/cut", FakeResponse{.body = body, .stall_after = 100, .stall = milliseconds(10), .cut = true});
  HttpClient c(quick(300));
  for (const char* path : {"/stall", "/cut"}) {
    auto r = c.get(fake.url() + path);
    ASSERT_FALSE(r) << path;
    EXPECT_EQ(r.error().kind, HttpErrorKind::Body) << path << ": " << r.error().message;
  }
}

TEST_F(Http, OneDeadlineCoversHeadAndBodyOfATrickledResponse) {
  // Each case: the server sends the head a line at a time and then the body a piece at a time,
  // `gap` apart. Every pause is far under the 1600 ms limit; what counts is the whole call. The
  // figures leave a loaded machine's late wake-ups hundreds of milliseconds on either side.
  constexpr auto kLimit = milliseconds(1600);
  // The time a case needs is its number of lines and pieces times the gap. The first takes 6 x 40
  // = 240 ms. The second has 800 ms of head and 1200 of body, 2000 together. The third needs 2400
  // ms for the head alone. In the last the head is in after 1000 ms, and the limit runs out 600 ms
  // into the body.
  struct Case {
    const char* name;
    int head_lines, body_pieces;
    milliseconds gap;
    std::optional<HttpErrorKind> error;  // none: the response arrives whole
  } cases[] = {
      {"quick enough", 3, 3, milliseconds(40), std::nullopt},
      {"head and body each under the limit, together over it", 4, 6, milliseconds(200), HttpErrorKind::Body},
      {"head alone over the limit", 12, 1, milliseconds(200), HttpErrorKind::Timeout},
      // A limit counted afresh from the head would hold this call until about 2600 ms.
      {"half the limit for the head, then a slow body", 5, 12, milliseconds(200), HttpErrorKind::Body},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Trickler server(k.head_lines, k.body_pieces, k.gap);
    HttpClient c(quick(kLimit.count()));
    auto t0 = std::chrono::steady_clock::now();
    auto r = c.get(server.url() + "/drip");
    auto took = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - t0);
    if (!k.error) {
      ASSERT_TRUE(r) << r.error().message;
      EXPECT_EQ(r->body, std::string(k.body_pieces, 'x'));
      EXPECT_EQ(r->header("x-line-0"), "0");
      continue;
    }
    ASSERT_FALSE(r) << "a " << r->body.size() << "-byte body after " << took.count() << " ms";
    EXPECT_EQ(r.error().kind, *k.error) << r.error().message;
    // The call must last about as long as its limit: an earlier error would have another cause.
    // The upper bound of 2300 ms lies below the 2600 ms of a limit counted afresh from the head.
    EXPECT_GE(took, kLimit - milliseconds(100));
    EXPECT_LT(took, kLimit + milliseconds(700)) << "the call outlived its deadline";
  }
}

TEST_F(Http, UnreachableOrInvalidRequestsAreTransportErrors) {
  std::string dead;
  {
    // Starting and destroying a server yields an address on which nothing listens any more, so a
    // connection to it is refused.
    FakeHttp gone;
    dead = gone.url();
  }
  HttpClient c(quick(2000));
  // The first case fails at the connection, the next three on the scheme or the form of the URL.
  // The last three aim at a live server with a line break in a header value, a space in a header
  // name and a line break in the method; sent as they are, the line breaks would put extra lines
  // into the request.
  struct Case {
    std::string method, url;
    core::Headers headers;
  } cases[] = {
      {"GET", dead + "/x", {}},
      {"GET", "ftp://127.0.0.1/x", {}},
      {"GET", "file:///etc/passwd", {}},
      {"GET", "not a url", {}},
      {"GET", fake.url() + "/x", {{"X-Evil", "a\r\nInjected: yes"}}},
      {"GET", fake.url() + "/x", {{"Bad Name", "v"}}},
      {"GET\r\nX", fake.url() + "/x", {}},
  };
  for (const auto& k : cases) {
    auto r = c.request(k.method, k.url, k.headers);
    ASSERT_FALSE(r) << k.url;
    EXPECT_EQ(r.error().kind, HttpErrorKind::Transport) << k.url;
  }
  // The server is running and reachable, so an empty journal means that the bad requests were
  // refused before anything was sent.
  EXPECT_TRUE(fake.journal().empty());
}

TEST_F(Http, SequentialCallsReuseOneConnection) {
  fake.on("GET", "/a", FakeResponse{.body = "a"});
  fake.on("POST", "/b", FakeResponse{.body = "b"});
  HttpClient c;
  for (int i = 0; i < 6; ++i) {
    ASSERT_TRUE(c.get(fake.url() + "/a"));
    ASSERT_TRUE(c.post(fake.url() + "/b", "{}"));
  }
  // Twelve requests, GET and POST in turn, over one connection: an answer has to be read to its
  // end before the connection can serve the next call.
  EXPECT_EQ(fake.connections(), 1u);
  for (const auto& r : fake.journal()) EXPECT_EQ(r.connection, 1u);
}

TEST_F(Http, IdleConnectionsAreCappedPerHost) {
  // Eight requests held open together need eight connections; afterwards four stay pooled, so a
  // second round of eight reuses four and opens four.
  constexpr int kThreads = 8;
  // No handler returns before eight have arrived, so the requests cannot share connections. A
  // client that allowed fewer at a time would leave the handlers waiting here.
  std::barrier arrive(kThreads);
  fake.on("GET", "/hold", [&](const FakeRequest&) {
    arrive.arrive_and_wait();
    return FakeResponse{.body = "ok"};
  });
  HttpClient c;
  auto round = [&] {
    std::vector<std::thread> ts;
    for (int i = 0; i < kThreads; ++i) ts.emplace_back([&] { EXPECT_TRUE(c.get(fake.url() + "/hold")); });
    // Joining ends the round: all eight answers are in before the next round starts, so the pool
    // has settled by then.
    for (auto& t : ts) t.join();
  };
  round();
  EXPECT_EQ(fake.connections(), 8u);
  round();
  // 8 from the first round plus 8 - 4 = 4 new ones, as four connections were kept.
  EXPECT_EQ(fake.connections(), 12u);
}

TEST_F(Http, NoIdleConnectionsKeptWhenCapIsZero) {
  fake.on("GET", "/a", FakeResponse{});
  HttpOptions o;
  o.max_idle_per_host = 0;
  HttpClient c(o);
  // With nothing kept between calls, three calls in a row need three connections.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(c.get(fake.url() + "/a"));
  EXPECT_EQ(fake.connections(), 3u);
}

TEST_F(Http, IdleConnectionsExpire) {
  fake.on("GET", "/a", FakeResponse{});
  HttpOptions o;
  o.idle_secs = 1;
  HttpClient c(o);
  ASSERT_TRUE(c.get(fake.url() + "/a"));
  ASSERT_TRUE(c.get(fake.url() + "/a"));
  // The two calls come well within the second, so the second one finds the connection of the
  // first.
  EXPECT_EQ(fake.connections(), 1u);
  // The pooled connection is closed after a second of rest although the client stays quiet.
  EXPECT_EQ(fake.open_connections(), 1u);
  // No call is made during the wait, so the client has to close the connection by itself and not
  // only on its next use.
  EXPECT_TRUE(fake.wait_open_connections(0, milliseconds(5000)));
  ASSERT_TRUE(c.get(fake.url() + "/a"));
  EXPECT_EQ(fake.connections(), 2u);
}

TEST_F(Http, DroppingAClientClosesItsConnections) {
  fake.on("GET", "/a", FakeResponse{});
  {
    HttpClient c;
    ASSERT_TRUE(c.get(fake.url() + "/a"));
    EXPECT_EQ(fake.open_connections(), 1u);
  }
  // The server learns of the close a moment after the client has gone, hence a wait and not a
  // direct comparison.
  EXPECT_TRUE(fake.wait_open_connections(0, milliseconds(5000)));
}

TEST_F(Http, ProxyComesOnlyFromUpperCaseVariables) {
  // The proxy fake answers whatever it is asked; a request it receives is in absolute form.
  FakeHttp proxy;
  // A request to a proxy names the full address, so the path echoed here is the whole origin URL.
  // That is how the loop tells a proxied answer from a direct one.
  proxy.fallback([](const FakeRequest& r) { return FakeResponse{.body = "via proxy " + r.path}; });
  fake.on("GET", "/x", FakeResponse{.body = "direct"});
  std::string origin = fake.url() + "/x";

  struct Case {
    const char* name;
    std::vector<std::pair<const char*, std::string>> vars;
    bool proxied;
  } cases[] = {
      {"none", {}, false},
      {"HTTP_PROXY", {{"HTTP_PROXY", proxy.url()}}, true},
      {"ALL_PROXY", {{"ALL_PROXY", proxy.url()}}, true},
      {"HTTPS_PROXY is not for http", {{"HTTPS_PROXY", proxy.url()}}, false},
      {"lower-case http_proxy", {{"http_proxy", proxy.url()}}, false},
      {"lower-case all_proxy", {{"all_proxy", proxy.url()}}, false},
      {"NO_PROXY exempts the host", {{"HTTP_PROXY", proxy.url()}, {"NO_PROXY", "example.test,127.0.0.1"}}, false},
      {"NO_PROXY of another host", {{"HTTP_PROXY", proxy.url()}, {"NO_PROXY", "example.test"}}, true},
      {"lower-case no_proxy", {{"HTTP_PROXY", proxy.url()}, {"no_proxy", "127.0.0.1"}}, true},
  };
  for (const auto& k : cases) {
    // A scope for each case, inside the one of the fixture: it starts with all the listed
    // variables cleared and takes this case's settings away before the next.
    ScopedEnv scope;
    for (const auto& [n, v] : k.vars) scope.set(n, v);
    HttpClient c;
    auto r = c.get(origin);
    ASSERT_TRUE(r) << k.name << ": " << r.error().message;
    EXPECT_EQ(r->body, k.proxied ? "via proxy " + origin : "direct") << k.name;
  }
}

TEST_F(Http, HttpsProxyCarriesHttpsRequests) {
  // An https request through a proxy starts with CONNECT; the fake refuses it, but it is the one
  // that was asked.
  FakeHttp proxy;
  env.set("HTTPS_PROXY", proxy.url());
  // A different proxy for plain http, at a port where no server is expected. If the client picked
  // this variable for the https address, the fake would see no connection.
  env.set("HTTP_PROXY", "http://127.0.0.1:1");
  HttpClient c(quick(2000));
  auto r = c.get("https://origin.test/x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, HttpErrorKind::Transport);
  EXPECT_EQ(proxy.connections(), 1u);
}

TEST_F(Http, OneClientServesManyThreads) {
  fake.on("POST", "/echo", [](const FakeRequest& r) { return FakeResponse{.body = r.body}; });
  HttpClient c;
  constexpr int kThreads = 8, kCalls = 25;
  std::atomic<int> good{0};
  std::vector<std::thread> ts;
  for (int t = 0; t < kThreads; ++t)
    ts.emplace_back([&, t] {
      for (int i = 0; i < kCalls; ++i) {
        // The text differs for each thread and call, for example "3:17", so an answer delivered to
        // the wrong caller is noticed.
        std::string body = std::to_string(t) + ":" + std::to_string(i);
        auto r = c.post(fake.url() + "/echo", body);
        if (r && r->status == 200 && r->body == body) ++good;
      }
    });
  for (auto& t : ts) t.join();
  EXPECT_EQ(good.load(), kThreads * kCalls);
  EXPECT_EQ(fake.count("POST", "/echo"), static_cast<size_t>(kThreads * kCalls));
  // Eight threads have at most eight calls under way at once. The bound is double that because
  // connections beyond the idle cap are closed and may have to be opened again.
  EXPECT_LE(fake.connections(), static_cast<size_t>(kThreads) * 2);
}

TEST_F(Http, TrustRootsComeFromTheSystemOrSslCertVariables) {
  testkit::TempDir dir;
  auto tls = testkit::make_test_certificate(dir.path() / "server");
  // A second certificate, unrelated to the server's. Its folder is a valid place for trust roots
  // but does not vouch for this server.
  auto stranger = testkit::make_test_certificate(dir.path() / "stranger");
  std::filesystem::remove(stranger.key_file);
  std::filesystem::remove(stranger.cert_file);  // leaves only the hashed copy: a trust-root folder
  FakeHttp secure(tls);
  secure.on("GET", "/s", FakeResponse{.body = "secret"});
  std::string hashed_dir = (dir.path() / "server").string();

  // The first case shows that the certificate is not trusted by default, so the two that succeed
  // owe it to the variable. The last shows that a folder of roots must hold the right one.
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, std::string>> vars;
    bool trusted;
  } cases[] = {
      {"system roots do not know it", {}, false},
      {"SSL_CERT_FILE", {{"SSL_CERT_FILE", tls.cert_file.string()}}, true},
      {"SSL_CERT_DIR", {{"SSL_CERT_DIR", hashed_dir}}, true},
      {"another SSL_CERT_DIR", {{"SSL_CERT_DIR", (dir.path() / "stranger").string()}}, false},
  };
  for (const auto& k : cases) {
    ScopedEnv scope;
    for (const auto& [n, v] : k.vars) scope.set(n, v);
    HttpClient c(quick(5000));
    auto r = c.get(secure.url() + "/s");
    if (k.trusted) {
      ASSERT_TRUE(r) << k.name << ": " << r.error().message;
      EXPECT_EQ(r->body, "secret");
    } else {
      ASSERT_FALSE(r) << k.name;
      // A failed certificate check ends the call before any HTTP is exchanged, so it has the same
      // kind as a refused connection.
      EXPECT_EQ(r.error().kind, HttpErrorKind::Transport) << k.name;
    }
  }
}
