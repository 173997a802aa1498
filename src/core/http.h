// The blocking HTTP client every subsystem uses (libcurl underneath): per-client timeout and body
// limit, connection reuse, HTTP/2, the content encodings libcurl decodes (gzip, deflate, brotli,
// zstd; any other is a broken body), redirects; proxies only from ALL_PROXY,
// HTTP_PROXY, HTTPS_PROXY and NO_PROXY; trust roots from the system or SSL_CERT_FILE/SSL_CERT_DIR.
// Those variables are read when a client is made (lower-case proxy variables have no effect).
// Only http and https addresses are fetched; header names and values with line breaks are refused.
#pragma once
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ombrix::core {

struct HttpOptions {
  uint64_t timeout_secs = 10;        // bounds the whole call: redirects, head and body
  std::string user_agent = "ombrix/0.1";
  uint32_t max_idle_per_host = 4;
  uint32_t idle_secs = 60;
  bool follow_redirects = true;      // at most 10 hops
  uint64_t timeout_ms = 0;           // when not 0, replaces timeout_secs (same meaning, in ms)
  bool http1_only = false;           // offer HTTP/1.1 alone (also in the TLS negotiation)
  // The most body bytes an answer may carry, counted after decoding; a longer one is stopped there
  // and is a Body error. 0: the settings table's "limit.body".
  uint64_t max_body_bytes = 0;
};

struct HttpResponse {
  long status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  std::string body;
  std::string header(std::string_view name) const;           // first value, "" when absent
};

// Transport: the request could not be made or sent, or no (final) response head arrived.
// Timeout:   no final response head within the timeout (counted from the start of the call).
// Body:      the head arrived but the body was not read in full (broken, undecodable, longer than
//            the body limit, or not done within the same timeout, still counted from the start of
//            the call).
enum class HttpErrorKind { Transport, Timeout, Body };
struct HttpError {
  HttpErrorKind kind;
  std::string message;  // libcurl's text, for logs
  std::string detail;   // libcurl's error-buffer text when it had one (also the tail of `message`)
};

using Headers = std::vector<std::pair<std::string, std::string>>;

// A time budget for all the requests one answer waits on. While a budget lives on a thread, every
// request made on that thread (by any client) ends by the budget's deadline, missing it as a
// Timeout, and one begun once the budget is used up fails at once with a Timeout, sending nothing.
// Budgets nest; an inner one never outlasts the outer. Not shared with other threads.
class RequestBudget {
 public:
  explicit RequestBudget(std::chrono::milliseconds total);
  // A budget that ends at `deadline`: work handed to another thread keeps its caller's budget.
  explicit RequestBudget(std::chrono::steady_clock::time_point deadline);
  ~RequestBudget();
  // The deadline of the innermost budget living on this thread; none when there is none.
  static std::optional<std::chrono::steady_clock::time_point> current();
  RequestBudget(const RequestBudget&) = delete;
  RequestBudget& operator=(const RequestBudget&) = delete;
  // Whether a request on this thread was cut short or refused because this budget ran out.
  bool spent() const;

 private:
  std::chrono::steady_clock::time_point deadline_;
  std::optional<std::chrono::steady_clock::time_point> outer_;
  bool outer_spent_;
};

// `f` wrapped so that it runs under the request budget of the thread that wrapped it (if any),
// whichever thread then calls it.
template <class F>
auto under_current_budget(F f) {
  return [until = RequestBudget::current(), f = std::move(f)]() mutable {
    std::optional<RequestBudget> budget;
    if (until) budget.emplace(*until);
    return f();
  };
}

// Thread-safe: several threads may send on one client at once (each call takes a pooled
// connection). A call blocks for at most about the timeout, head and body together. Idle
// connections are closed after idle_secs, and when the client is dropped.
class HttpClient {
 public:
  explicit HttpClient(HttpOptions opts = {});
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  [[nodiscard]] std::expected<HttpResponse, HttpError> request(const std::string& method, const std::string& url,
                                                 const Headers& headers = {}, const std::string& body = {});
  [[nodiscard]] std::expected<HttpResponse, HttpError> get(const std::string& url, const Headers& headers = {}) {
    return request("GET", url, headers);
  }
  [[nodiscard]] std::expected<HttpResponse, HttpError> post(const std::string& url, const std::string& body,
                                              const Headers& headers = {}) {
    return request("POST", url, headers, body);
  }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ombrix::core
