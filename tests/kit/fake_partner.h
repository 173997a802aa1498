// A loopback fake of the two partner services: the trenches API (paths under "/api") and the
// token-feed API ("/v2/..."). Answers are scripted per path, or per path and query where one path
// is asked with different queries (the two alert requests); anything unscripted gets a 404 whose
// body is not JSON. The journal keeps every request with its headers (Authorization included).
//
//   testkit::FakePartner partner;
//   partner.trenches("/tape", testkit::FakePartner::json(R"({"fills":[...]})"));
//   partner.feed("/v2/alerts?limit=50", testkit::FakePartner::error500(R"({"alerts":[]})"));
#pragma once
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "kit/fake_http.h"
#include "kit/fake_rpc.h"

namespace ombrix::testkit {

class FakePartner {
 public:
  FakePartner();
  ~FakePartner();

  std::string url() const { return http_.url(); }

  // A trenches endpoint ("/status", "/tape", "/trader/x", ...), served at "/api" + endpoint.
  void trenches(const std::string& endpoint, FakeResponse answer);
  // A token-feed request: its path, or its path with "?" and the query (which then matches only
  // that query and wins over the bare path).
  void feed(const std::string& target, FakeResponse answer);

  static FakeResponse json(std::string body);
  static FakeResponse error500(std::string json_body);  // status 500 with a JSON body
  static FakeResponse html();                            // status 200, an HTML page
  static FakeResponse hang();                            // no answer for a minute

  // Requests to a path (without the query), or to a path with its exact query.
  size_t count(const std::string& path) const;
  size_t count(const std::string& path, const std::string& query) const;
  size_t requests() const { return http_.journal().size(); }
  std::vector<FakeRequest> journal() const { return http_.journal(); }
  void clear_journal() { http_.clear_journal(); }

 private:
  mutable std::mutex mu_;
  std::map<std::string, FakeResponse> scripts_;
  FakeHttp http_;  // last: stopped first
};

// Points the partner entries of the endpoints table (trenches site, token-feed API) at a fake,
// and the chain's own endpoints at a closed port, for as long as it lives.
class PartnerEndpoints {
 public:
  PartnerEndpoints(const std::filesystem::path& dir, const std::string& url);

 private:
  EndpointOverrides overrides_;
};

}  // namespace ombrix::testkit
