#include "kit/fake_partner.h"

namespace ombrix::testkit {

FakePartner::FakePartner() {
  http_.fallback([this](const FakeRequest& r) -> FakeResponse {
    std::lock_guard lk(mu_);
    if (!r.query.empty())
      if (auto it = scripts_.find(r.path + "?" + r.query); it != scripts_.end()) return it->second;
    if (auto it = scripts_.find(r.path); it != scripts_.end()) return it->second;
    return {.status = 404, .headers = {{"Content-Type", "text/plain"}}, .body = "no script"};
  });
}

FakePartner::~FakePartner() { http_.stop(); }

void FakePartner::trenches(const std::string& endpoint, FakeResponse answer) {
  std::lock_guard lk(mu_);
  scripts_["/api" + endpoint] = std::move(answer);
}

void FakePartner::feed(const std::string& target, FakeResponse answer) {
  std::lock_guard lk(mu_);
  scripts_[target] = std::move(answer);
}

FakeResponse FakePartner::json(std::string body) { return {.status = 200, .body = std::move(body)}; }
FakeResponse FakePartner::error500(std::string body) { return {.status = 500, .body = std::move(body)}; }
FakeResponse FakePartner::html() {
  return {.status = 200, .headers = {{"Content-Type", "text/html"}}, .body = "<!doctype html><p>busy</p>"};
}
FakeResponse FakePartner::hang() { return {.status = 200, .body = "{}", .head_delay = std::chrono::seconds(60)}; }

size_t FakePartner::count(const std::string& path) const {
  size_t n = 0;
  for (const auto& r : http_.journal()) n += r.path == path;
  return n;
}

size_t FakePartner::count(const std::string& path, const std::string& query) const {
  size_t n = 0;
  for (const auto& r : http_.journal()) n += r.path == path && r.query == query;
  return n;
}

PartnerEndpoints::PartnerEndpoints(const std::filesystem::path& dir, const std::string& url)
    : overrides_(dir, {{"trenches.site", url},
                       {"dwex.api", url},
                       {"rpc.4663", "http://127.0.0.1:1/rpc"},
                       {"rpc.46630", "http://127.0.0.1:1/rpc"}}) {}

}  // namespace ombrix::testkit
