#include "kit/fake_relay.h"

#include <nlohmann/json.hpp>

namespace ombrix::testkit {

std::string base64_decode(const std::string& in) {
  auto val = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  if (in.size() % 4) return "";
  std::string out;
  for (size_t i = 0; i < in.size(); i += 4) {
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      char c = in[i + k];
      if (c == '=' && i + 4 == in.size() && k >= 2) {
        v[k] = 0;
        ++pad;
      } else if ((v[k] = val(c)) < 0 || pad) {
        return "";
      }
    }
    uint32_t n = uint32_t(v[0]) << 18 | uint32_t(v[1]) << 12 | uint32_t(v[2]) << 6 | uint32_t(v[3]);
    out.push_back(char(n >> 16));
    if (pad < 2) out.push_back(char(n >> 8 & 0xff));
    if (pad < 1) out.push_back(char(n & 0xff));
  }
  return out;
}

FakeRelay::FakeRelay() {
  http_.fallback([this](const FakeRequest& r) { return answer(r); });
}

void FakeRelay::set_mode(Mode m) {
  std::lock_guard lk(mu_);
  mode_ = m;
}

std::vector<std::string> FakeRelay::journal_lines() const {
  std::vector<std::string> out;
  for (const auto& r : http_.journal()) out.push_back(r.method + " " + r.path);
  return out;
}

std::map<std::string, std::string> FakeRelay::pins() const {
  std::lock_guard lk(mu_);
  return pins_;
}

void FakeRelay::deliver(const std::string& key, const std::string& cid) {
  std::lock_guard lk(mu_);
  inbox_[key].push_back(cid);
}

void FakeRelay::keep(const std::string& cid, const std::string& bytes) {
  std::lock_guard lk(mu_);
  pins_[cid] = bytes;
}

FakeResponse FakeRelay::answer(const FakeRequest& r) {
  std::lock_guard lk(mu_);
  switch (mode_) {
    case Mode::Status500: return {.status = 500, .body = "relay down"};
    case Mode::Hang: return {.status = 200, .body = "{}", .head_delay = std::chrono::minutes(5)};
    default: break;
  }
  using nlohmann::json;
  if (r.method == "POST" && (r.path == "/pin" || r.path == "/inbox")) {
    auto v = json::parse(r.body, nullptr, false);
    if (!v.is_object()) return {.status = 400, .body = "bad json"};
    if (r.path == "/pin") {
      if (!v["bytes"].is_string() || !v["cid"].is_string()) return {.status = 400, .body = "bad pin"};
      pins_[v["cid"].get<std::string>()] = base64_decode(v["bytes"].get<std::string>());
      return {.status = 201, .body = R"({"ok":true})"};
    }
    if (!v["to"].is_string() || !v["cid"].is_string()) return {.status = 400, .body = "bad notice"};
    std::string to = v["to"].get<std::string>();
    while (!to.empty() && to.front() == '@') to.erase(0, 1);
    inbox_[to].push_back(v["cid"].get<std::string>());
    return {.status = 200, .body = R"({"ok":true})"};
  }
  if (r.method == "GET" && r.path.starts_with("/inbox/")) {
    if (mode_ == Mode::NonJson) return {.status = 200, .body = "<html>not json</html>"};
    if (mode_ == Mode::OtherBytes) return {.status = 200, .body = R"({"cids":[7,null,"nope"]})"};
    json ids = json::array();
    for (const auto& c : inbox_[r.path.substr(7)]) ids.push_back(c);
    return {.status = 200, .body = json{{"cids", ids}}.dump()};
  }
  if (r.method == "GET" && r.path.starts_with("/ipfs/")) {
    if (mode_ == Mode::OtherBytes) return {.status = 200, .body = "other bytes"};
    auto it = pins_.find(r.path.substr(6));
    if (it == pins_.end()) return {.status = 404, .body = "not pinned"};
    return {.status = 200, .headers = {{"Content-Type", "application/octet-stream"}}, .body = it->second};
  }
  return {.status = 404, .body = "no route"};
}

}  // namespace ombrix::testkit
