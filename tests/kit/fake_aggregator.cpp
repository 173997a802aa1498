#include "kit/fake_aggregator.h"

namespace ombrix::testkit {

FakeAggregator::FakeAggregator() {
  http_.fallback([this](const FakeRequest& r) { return serve(r); });
}

void FakeAggregator::answer(const std::string& path, std::vector<FakeResponse> answers) {
  std::lock_guard lk(mu_);
  scripts_[path] = std::move(answers);
  served_[path] = 0;
}

void FakeAggregator::answer_json(const std::string& path, const nlohmann::json& body, int status) {
  answer(path, {FakeResponse{.status = status, .body = body.dump()}});
}

void FakeAggregator::delay(const std::string& path, std::chrono::milliseconds ms) {
  std::lock_guard lk(mu_);
  delays_[path] = ms;
}

void FakeAggregator::delay_all(std::chrono::milliseconds ms) {
  std::lock_guard lk(mu_);
  delay_all_ = ms;
}

size_t FakeAggregator::count(const std::string& path) const {
  size_t n = 0;
  for (const auto& r : http_.journal()) n += r.path == path;
  return n;
}

std::vector<nlohmann::json> FakeAggregator::bodies(const std::string& path) const {
  std::vector<nlohmann::json> out;
  for (const auto& r : http_.journal())
    if (r.path == path && r.method == "POST") out.push_back(nlohmann::json::parse(r.body, nullptr, false));
  return out;
}

FakeResponse FakeAggregator::serve(const FakeRequest& r) {
  std::lock_guard lk(mu_);
  FakeResponse out{.status = 404, .body = R"({"message":"no script"})"};
  if (auto it = scripts_.find(r.path); it != scripts_.end() && !it->second.empty()) {
    size_t i = std::min(served_[r.path]++, it->second.size() - 1);
    out = it->second[i];
  }
  auto d = delays_.find(r.path);
  out.head_delay += (d != delays_.end() ? d->second : std::chrono::milliseconds(0)) + delay_all_;
  return out;
}

}  // namespace ombrix::testkit
