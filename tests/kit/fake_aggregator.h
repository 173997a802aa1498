// A fake route aggregator on the loopback fake HTTP server: each operation path under "/v1"
// answers from a list of scripted responses in call order (the last one repeats), with statuses,
// delays and hangs as FakeResponse gives them, and the server's journal of what it received.
//
//   testkit::FakeAggregator agg;
//   agg.answer("/v1/quote", {{.status = 200, .body = step.dump()}});
//   agg.answer("/v1/advanced/routes", {{.body = R"({"routes":[]})"}, {.status = 500, .body = "{}"}});
//   agg.hang("/v1/advanced/stepTransaction");   // never answers before the client gives up
#pragma once
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kit/fake_http.h"

namespace ombrix::testkit {

class FakeAggregator {
 public:
  FakeAggregator();
  std::string url() const { return http_.url(); }
  FakeHttp& http() { return http_; }

  // Answers for the path in call order; the last repeats. An unscripted path answers 404.
  void answer(const std::string& path, std::vector<FakeResponse> answers);
  void answer_json(const std::string& path, const nlohmann::json& body, int status = 200);
  // Holds every answer of the path for `ms` (a hang when longer than the client's time-out).
  void delay(const std::string& path, std::chrono::milliseconds ms);
  void hang(const std::string& path) { delay(path, std::chrono::milliseconds(60000)); }
  // Every path: the same delay before its answer.
  void delay_all(std::chrono::milliseconds ms);

  std::vector<FakeRequest> journal() const { return http_.journal(); }
  size_t count(const std::string& path) const;
  // The bodies of the POST requests to the path, parsed.
  std::vector<nlohmann::json> bodies(const std::string& path) const;

 private:
  FakeResponse serve(const FakeRequest& r);

  mutable std::mutex mu_;
  std::map<std::string, std::vector<FakeResponse>> scripts_;
  std::map<std::string, size_t> served_;
  std::map<std::string, std::chrono::milliseconds> delays_;
  std::chrono::milliseconds delay_all_{0};
  FakeHttp http_;  // last: stopped first
};

}  // namespace ombrix::testkit
