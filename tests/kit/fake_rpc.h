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
//
// A small chain can be scripted instead of whole methods:
//   node.head(5000, [](uint64_t n) { return 1'700'000'000 + 2 * n; });  // eth_blockNumber, block times
//   node.call("0xtoken", "0x313ce567", "0x...12");      // eth_call by (to, data), case-insensitive
//   node.add_log({{"address", pool}, {"topics", {...}}, {"blockNumber", "0x10"}, {"data", "0x"}});
//   node.log_range_limit(10000);                         // eth_getLogs over more blocks fails
//   node.fail_first("eth_getLogs", 2, "429 Too Many Requests");
//   node.batch_mode(FakeRpcNode::Batch::Reversed);
//   node.latency(std::chrono::milliseconds(20));         // before every HTTP answer
// and every call is kept in a journal with its id.
//
// The system's own contracts answer only what they were compiled with:
//   node.own(house, "House");   // the functions and events of contracts/abi.json's "House"
// after which scripting a call to `house` whose selector the compiled House lacks, or a log from it
// whose first topic is not one of its events, throws (failing the case with the contract, the
// selector and the reason), and an eth_call to it with such a selector reverts as the real one
// would, whatever a handler would have answered.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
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

  // The scripted chain (see above). Setting any of these installs the matching method.
  void head(uint64_t block, std::function<uint64_t(uint64_t)> timestamp_of);
  void call(const std::string& to, const std::string& data, json result);
  void call_error(const std::string& to, const std::string& data, std::string message);
  // eth_call for a (to, data) that has no script: this result (default: the unknown-method error).
  void call_default(std::optional<json> result);
  void add_log(json log);
  // `address` holds the compiled contract `contract` (a name in contracts/abi.json).
  void own(const std::string& address, const std::string& contract);
  void log_range_limit(uint64_t blocks);  // 0: none
  // The next `n` calls of `method` answer the error {"code":-32005,"message":message}.
  void fail_first(const std::string& method, size_t n, std::string message);

  enum class Batch { Normal, Reversed, Short, NotArray };
  void batch_mode(Batch mode);
  void latency(std::chrono::milliseconds each);

  struct Entry {
    std::string method;
    json id;
    json params;
    bool batched = false;
  };
  std::vector<Entry> journal() const;
  void clear_journal();
  // The [from, to] block ranges of the eth_getLogs calls whose address filter names `address`
  // (case-insensitive), in arrival order.
  std::vector<std::pair<uint64_t, uint64_t>> log_ranges(const std::string& address) const;

 private:
  json answer(const json& req, bool batched);
  std::optional<json> scripted_error(const std::string& method);
  json chain_call(const json& params, std::optional<json>& err);
  json chain_logs(const json& params, std::optional<json>& err);
  FakeResponse serve(const FakeRequest& r);

  mutable std::mutex mu_;
  std::map<std::string, Method> methods_;
  std::map<std::string, json> errors_;
  std::map<std::string, std::vector<json>> seen_;
  std::optional<FakeResponse> raw_;
  std::map<std::string, size_t> fail_left_;
  std::map<std::string, std::string> fail_text_;
  std::map<std::pair<std::string, std::string>, std::pair<bool, json>> calls_;  // (to, data) -> (error?, value)
  std::optional<json> call_default_;
  struct Own {
    std::string contract;
    json abi;  // {"selectors": {...}, "topics": {...}}
  };
  std::map<std::string, Own> own_;  // lower-case address -> its compiled interface
  // Throws when `address` is owned and `key` ("selectors" or "topics") lacks `id`.
  void require_compiled(const std::string& address, const char* key, const std::string& id) const;
  std::vector<json> logs_;
  uint64_t range_limit_ = 0;
  Batch batch_ = Batch::Normal;
  std::chrono::milliseconds latency_{0};
  std::vector<Entry> journal_;
  FakeHttp http_;  // last: stopped first, before the scripts it calls go
};

// Reads the endpoints table again from the file OMBRIX_ENDPOINTS names now (a bad file fails the
// case).
void reload_endpoints();

// Points every chain endpoint (rpc.<chain id>) at `url` through an OMBRIX_ENDPOINTS file in `dir`
// for as long as it lives.
class ChainEndpoints {
 public:
  ChainEndpoints(const std::filesystem::path& dir, const std::string& url);
  ~ChainEndpoints();

 private:
  std::optional<std::string> saved_;
};

// Sets the named entries of the endpoints table through an OMBRIX_ENDPOINTS file in `dir` for as
// long as it lives.
class EndpointOverrides {
 public:
  EndpointOverrides(const std::filesystem::path& dir, const std::map<std::string, std::string>& values);
  ~EndpointOverrides();

 private:
  std::optional<std::string> saved_;
};

// Points the chain endpoints (rpc.<chain id>) at `rpc`, the block explorers (explorer.<chain id>)
// at `explorer`, and every other outside web address at a closed loopback port, for as long as it
// lives. The explorer's own threads (the index poll, background refetches) outlive a case: where no
// endpoints file was in force before, the process keeps every outside address closed afterwards
// rather than going back to the built-in ones (and so does ClosedEndpoints).
class ScanEndpoints {
 public:
  ScanEndpoints(const std::filesystem::path& dir, const std::string& rpc, const std::string& explorer);
  ~ScanEndpoints();

 private:
  std::filesystem::path dir_;
  std::optional<std::string> saved_;
};

// Points every outside web address of the endpoints table (filter lists, search, feeds, chain
// nodes, ...) at a closed loopback port for as long as it lives, for tests that start services
// which would otherwise reach the internet; `also` sets further entries (a release key, ...).
// The built-in values of the named entries, for ClosedEndpoints' `also`: cases about the addresses
// typed text and links turn into read the built-in table whatever an earlier case left in force.
std::map<std::string, std::string> builtin_values(std::initializer_list<std::string> names);

// The built-in search, web-site and partner-site addresses (where typed text and links lead), the
// rest of the outside closed, for a case's life.
class BuiltInSiteAddresses {
 public:
  BuiltInSiteAddresses();
  ~BuiltInSiteAddresses();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

class ClosedEndpoints {
 public:
  explicit ClosedEndpoints(const std::filesystem::path& dir, std::map<std::string, std::string> also = {});
  ~ClosedEndpoints();

 private:
  std::filesystem::path dir_;
  std::optional<std::string> saved_;
};

}  // namespace ombrix::testkit
