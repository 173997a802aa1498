#include "kit/fake_rpc.h"

#include <cstdlib>
#include <functional>
#include <fstream>

#include "core/endpoints.h"

namespace ombrix::testkit {

FakeRpcNode::FakeRpcNode() {
  http_.on("POST", "/", [this](const FakeRequest& r) { return serve(r); });
}

void FakeRpcNode::result(const std::string& method, json value) {
  handle(method, [value](const json&) { return value; });
}

void FakeRpcNode::error(const std::string& method, json error_member) {
  std::lock_guard lk(mu_);
  methods_.erase(method);
  errors_[method] = std::move(error_member);
}

void FakeRpcNode::handle(const std::string& method, Method fn) {
  std::lock_guard lk(mu_);
  errors_.erase(method);
  methods_[method] = std::move(fn);
}

void FakeRpcNode::raw(std::optional<FakeResponse> answer) {
  std::lock_guard lk(mu_);
  raw_ = std::move(answer);
}

size_t FakeRpcNode::calls(const std::string& method) const { return params(method).size(); }

std::vector<nlohmann::json> FakeRpcNode::params(const std::string& method) const {
  std::lock_guard lk(mu_);
  auto it = seen_.find(method);
  return it == seen_.end() ? std::vector<json>{} : it->second;
}

nlohmann::json FakeRpcNode::answer(const json& req) {
  json id = req.is_object() && req.contains("id") ? req["id"] : json(nullptr);
  std::string method = req.is_object() ? req.value("method", "") : "";
  json params = req.is_object() ? req.value("params", json::array()) : json::array();
  Method fn;
  std::optional<json> err;
  {
    std::lock_guard lk(mu_);
    seen_[method].push_back(params);
    if (auto e = errors_.find(method); e != errors_.end()) err = e->second;
    else if (auto m = methods_.find(method); m != methods_.end()) fn = m->second;
  }
  if (!err && !fn) err = json{{"code", -32601}, {"message", "method not found"}};
  if (err) return {{"jsonrpc", "2.0"}, {"id", id}, {"error", *err}};
  return {{"jsonrpc", "2.0"}, {"id", id}, {"result", fn(params)}};
}

FakeResponse FakeRpcNode::serve(const FakeRequest& r) {
  {
    std::lock_guard lk(mu_);
    if (raw_) return *raw_;
  }
  json body = json::parse(r.body, nullptr, false);
  if (body.is_discarded()) return {.status = 400, .body = R"({"error":"not JSON"})"};
  json out;
  if (body.is_array()) {
    out = json::array();
    for (auto& req : body) out.push_back(answer(req));
  } else {
    out = answer(body);
  }
  return {.status = 200, .body = out.dump()};
}

namespace {

// Writes an endpoints file in `dir` with the entries `pick` gives a new value, points
// OMBRIX_ENDPOINTS at it and gives back the variable's earlier value.
std::optional<std::string> use_endpoints(
    const std::filesystem::path& dir,
    const std::function<std::optional<std::string>(const std::string&, const std::string&)>& pick) {
  std::optional<std::string> saved;
  if (const char* v = std::getenv("OMBRIX_ENDPOINTS")) saved = v;
  nlohmann::json o = nlohmann::json::object();
  for (auto& [name, value] : core::all_endpoints())
    if (auto v = pick(name, value)) o[name] = *v;
  auto file = dir / "endpoints.json";
  std::ofstream(file) << o.dump();
  ::setenv("OMBRIX_ENDPOINTS", file.c_str(), 1);
  core::reset_endpoints_for_tests();
  return saved;
}

void restore_endpoints(const std::optional<std::string>& saved) {
  if (saved) ::setenv("OMBRIX_ENDPOINTS", saved->c_str(), 1);
  else ::unsetenv("OMBRIX_ENDPOINTS");
  core::reset_endpoints_for_tests();
}

}  // namespace

ChainEndpoints::ChainEndpoints(const std::filesystem::path& dir, const std::string& url) {
  saved_ = use_endpoints(dir, [&](const std::string& name, const std::string&) -> std::optional<std::string> {
    if (!name.starts_with("rpc.")) return std::nullopt;
    return url;
  });
}

ChainEndpoints::~ChainEndpoints() { restore_endpoints(saved_); }

ClosedEndpoints::ClosedEndpoints(const std::filesystem::path& dir) {
  saved_ = use_endpoints(dir, [](const std::string& name, const std::string& value) -> std::optional<std::string> {
    if (!value.starts_with("http://") && !value.starts_with("https://")) return std::nullopt;
    return "http://127.0.0.1:1/" + name;
  });
}

ClosedEndpoints::~ClosedEndpoints() { restore_endpoints(saved_); }

}  // namespace ombrix::testkit
