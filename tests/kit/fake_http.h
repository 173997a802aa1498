// A loopback HTTP server for fakes of outside services. It listens on 127.0.0.1 on a port the
// system picks, serves from its own threads (one per connection), answers each request from a
// script keyed by method and path, and keeps a journal of what it received.
//
//   testkit::FakeHttp fake;
//   fake.on("POST", "/rpc", {.status = 200, .body = R"({"result":"0x1"})"});
//   client.post(fake.url() + "/rpc", ...);
//   EXPECT_EQ(fake.journal().at(0).body, ...);
//
// Unscripted requests get 404 with the body "no script" (or the fallback handler's answer).
// Delays and stalls wake early when the server stops, so the destructor never hangs on them.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ombrix::testkit {

using FakeHeaders = std::vector<std::pair<std::string, std::string>>;

// One request as the server received it.
struct FakeRequest {
  std::string method;
  std::string path;    // percent-decoded, without the query; absolute-form (proxy) requests keep
                       // their whole address here, e.g. "http://origin.test/x"
  std::string query;   // raw text after '?', "" when none
  std::string target;  // the raw request target of the request line
  FakeHeaders headers; // names in lower case, sorted by name
  std::string body;
  int remote_port = 0;     // the client's port: one value per connection
  uint64_t connection = 0; // 1, 2, ... in the order connections were accepted
  std::string header(std::string_view name) const;  // first value (any case), "" when absent
};

// One scripted answer.
struct FakeResponse {
  int status = 200;
  FakeHeaders headers;  // sent as given; Content-Type defaults to "application/json"
  std::string body;
  std::chrono::milliseconds head_delay{0};  // wait this long before sending anything
  // Mid-body stall: send the first `stall_after` body bytes, then wait `stall`, then send the rest
  // (or, with `cut`, close the connection instead). Content-Length always announces the whole body.
  size_t stall_after = npos;
  std::chrono::milliseconds stall{0};
  bool cut = false;

  static constexpr size_t npos = static_cast<size_t>(-1);
};

using FakeHandler = std::function<FakeResponse(const FakeRequest&)>;

// A certificate and key (PEM files) for serving HTTPS.
struct FakeTls {
  std::filesystem::path cert_file;
  std::filesystem::path key_file;
};

// Writes a fresh self-signed certificate valid for 127.0.0.1 and localhost into `dir`:
// "cert.pem", "key.pem", and "<subject hash>.0" (the certificate again, named as a folder of trust
// roots given by SSL_CERT_DIR needs it). Throws std::runtime_error on failure.
FakeTls make_test_certificate(const std::filesystem::path& dir);

class FakeHttp {
 public:
  FakeHttp();   // listening when the constructor returns; throws std::runtime_error otherwise
  explicit FakeHttp(const FakeTls& tls);  // the same, serving HTTPS
  ~FakeHttp();  // stop()
  FakeHttp(const FakeHttp&) = delete;
  FakeHttp& operator=(const FakeHttp&) = delete;

  std::string url() const;  // "http://127.0.0.1:<port>" ("https://..." with TLS), no trailing slash
  uint16_t port() const;

  // Scripts an answer for method + path (exact match, path without query); replaces an earlier one.
  void on(const std::string& method, const std::string& path, FakeResponse answer);
  void on(const std::string& method, const std::string& path, FakeHandler handler);
  // Answers every request that has no script.
  void fallback(FakeHandler handler);

  std::vector<FakeRequest> journal() const;  // a copy, in arrival order
  size_t count(const std::string& method, const std::string& path) const;
  // The latest request to method + path, whatever came after it; nothing when there was none.
  std::optional<FakeRequest> last(const std::string& method, const std::string& path) const;
  size_t connections() const;       // connections accepted so far
  size_t open_connections() const;  // accepted and not yet closed
  // Waits until exactly `n` connections are open; false when `limit` passed first.
  bool wait_open_connections(size_t n, std::chrono::milliseconds limit) const;
  void clear_journal();
  // How long an idle kept-alive connection is held open (120 s unless set). A client that keeps
  // its connections for the life of the process makes stop() wait this long for each one.
  void keep_alive_timeout(std::chrono::seconds limit);

  // Stops listening, wakes every delay and stall, and joins the server's threads. Idempotent.
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Compressed bytes of `data`, for scripting bodies sent with a Content-Encoding.
std::string gzip(std::string_view data);
std::string brotli(std::string_view data);

}  // namespace ombrix::testkit
