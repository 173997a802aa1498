// A fake JSON-RPC node on the loopback fake HTTP server: POST "/" answers single calls and batches
// from per-method scripts, and counts the calls it got.
//
//   testkit::FakeRpcNode node;
//   node.result("eth_blockNumber", "0x10");
//   node.error("eth_gasPrice", {{"code", -32005}, {"message", "Too Many Requests"}});
//   node.handle("eth_getTransactionReceipt", [](const json& params) { return json(nullptr); });
//
// A method without a script answers the error {"code":-32601,"message":"method not found"}.
// `raw` replaces every answer with a scripted HTTP response until `raw(std::nullopt)`.
#pragma once
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kit/fake_http.h"

namespace ombrix::testkit {

class FakeRpcNode {
 public:
  using json = nlohmann::json;
  // Gets the params of one call; returns its result.
  using Method = std::function<json(const json& params)>;

  FakeRpcNode();
  std::string url() const { return http_.url() + "/"; }
  FakeHttp& http() { return http_; }

  void result(const std::string& method, json value);
  void error(const std::string& method, json error_member);
  void handle(const std::string& method, Method fn);
  void raw(std::optional<FakeResponse> answer);

  // Calls of `method` so far (batched calls included), and their params in arrival order.
  size_t calls(const std::string& method) const;
  std::vector<json> params(const std::string& method) const;

 private:
  json answer(const json& req);
  FakeResponse serve(const FakeRequest& r);

  mutable std::mutex mu_;
  std::map<std::string, Method> methods_;
  std::map<std::string, json> errors_;
  std::map<std::string, std::vector<json>> seen_;
  std::optional<FakeResponse> raw_;
  FakeHttp http_;  // last: stopped first, before the scripts it calls go
};

// Points every chain endpoint (rpc.<chain id>) at `url` through an OMBRIX_ENDPOINTS file in `dir`
// for as long as it lives.
class ChainEndpoints {
 public:
  ChainEndpoints(const std::filesystem::path& dir, const std::string& url);
  ~ChainEndpoints();

 private:
  std::optional<std::string> saved_;
};

// Points every outside web address of the endpoints table (filter lists, search, feeds, chain
// nodes, ...) at a closed loopback port for as long as it lives, for tests that start services
// which would otherwise reach the internet.
class ClosedEndpoints {
 public:
  explicit ClosedEndpoints(const std::filesystem::path& dir);
  ~ClosedEndpoints();

 private:
  std::optional<std::string> saved_;
};

}  // namespace ombrix::testkit
