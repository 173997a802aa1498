#include "kit/fake_rpc.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "core/endpoints.h"
#include "core/text.h"
#include "kit/temp_dir.h"

namespace ombrix::testkit {

namespace {

// contracts/abi.json: per contract, its function selectors and event topics.
const nlohmann::json& compiled_abi() {
  static const nlohmann::json abi = [] {
    std::ifstream f(source_dir() / "contracts/abi.json");
    nlohmann::json v = nlohmann::json::parse(f, nullptr, false);
    if (!v.is_object()) throw std::runtime_error("contracts/abi.json does not read as a JSON object");
    return v;
  }();
  return abi;
}

std::string selector_of(const std::string& data) { return core::ascii_lower(data.substr(0, 10)); }

}  // namespace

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

nlohmann::json FakeRpcNode::answer(const json& req, bool batched) {
  json id = req.is_object() && req.contains("id") ? req["id"] : json(nullptr);
  std::string method = req.is_object() ? req.value("method", "") : "";
  json params = req.is_object() ? req.value("params", json::array()) : json::array();
  Method fn;
  std::optional<json> err;
  {
    std::lock_guard lk(mu_);
    seen_[method].push_back(params);
    journal_.push_back({method, id, params, batched});
    if (auto left = fail_left_.find(method); left != fail_left_.end() && left->second > 0) {
      --left->second;
      err = json{{"code", -32005}, {"message", fail_text_[method]}};
    } else if (auto e = errors_.find(method); e != errors_.end()) {
      err = e->second;
    } else if (auto m = methods_.find(method); m != methods_.end()) {
      fn = m->second;
    }
    // A call the compiled contract has no function for reverts, as on a real node.
    if (!err && method == "eth_call" && params.is_array() && !params.empty() && params[0].is_object()) {
      const json& c = params[0];
      auto to = c.find("to");
      auto data = c.contains("data") ? c.find("data") : c.find("input");
      if (to != c.end() && to->is_string()) {
        if (auto o = own_.find(core::ascii_lower(to->get<std::string>())); o != own_.end()) {
          std::string d = data != c.end() && data->is_string() ? data->get<std::string>() : "";
          if (!o->second.abi["selectors"].contains(selector_of(d)))
            err = json{{"code", 3}, {"message", "execution reverted"}, {"data", "0x"}};
        }
      }
    }
  }
  if (!err && !fn) err = json{{"code", -32601}, {"message", "method not found"}};
  if (err) return {{"jsonrpc", "2.0"}, {"id", id}, {"error", *err}};
  json result = fn(params);
  // A scripted chain method reports its own error as {"__error": message}.
  if (result.is_object() && result.contains("__error"))
    return {{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", -32000}, {"message", result["__error"]}}}};
  return {{"jsonrpc", "2.0"}, {"id", id}, {"result", result}};
}

namespace {

uint64_t quantity(const nlohmann::json& v) {
  if (!v.is_string()) return 0;
  return std::stoull(v.get<std::string>(), nullptr, 16);
}

bool names(const nlohmann::json& filter, const std::string& address) {
  if (filter.is_string()) return core::ascii_lower(filter.get<std::string>()) == core::ascii_lower(address);
  if (filter.is_array())
    for (auto& a : filter)
      if (a.is_string() && core::ascii_lower(a.get<std::string>()) == core::ascii_lower(address)) return true;
  return false;
}

}  // namespace

void FakeRpcNode::head(uint64_t block, std::function<uint64_t(uint64_t)> timestamp_of) {
  result("eth_blockNumber", "0x" + [&] {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(block));
    return std::string(buf);
  }());
  handle("eth_getBlockByNumber", [timestamp_of](const json& params) -> json {
    uint64_t n = quantity(params.at(0));
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(timestamp_of(n)));
    return {{"number", params.at(0)}, {"timestamp", buf}};
  });
}


void FakeRpcNode::own(const std::string& address, const std::string& contract) {
  const nlohmann::json& abi = compiled_abi();
  if (!abi.contains(contract)) throw std::logic_error("no compiled contract named " + contract + " in contracts/abi.json");
  std::lock_guard lk(mu_);
  own_[core::ascii_lower(address)] = {contract, abi[contract]};
}

void FakeRpcNode::require_compiled(const std::string& address, const char* key, const std::string& id) const {
  std::lock_guard lk(mu_);
  auto it = own_.find(core::ascii_lower(address));
  if (it == own_.end()) return;
  if (it->second.abi[key].contains(core::ascii_lower(id))) return;
  throw std::logic_error("scripted " + std::string(key == std::string("topics") ? "event " : "call ") + id + " on " +
                         it->second.contract + ": the compiled " + it->second.contract + " has no such " +
                         (key == std::string("topics") ? "event" : "function"));
}

void FakeRpcNode::call(const std::string& to, const std::string& data, json result) {
  require_compiled(to, "selectors", selector_of(data));
  {
    std::lock_guard lk(mu_);
    calls_[{core::ascii_lower(to), core::ascii_lower(data)}] = {false, std::move(result)};
  }
  handle("eth_call", [this](const json& params) {
    std::optional<json> err;
    json r = chain_call(params, err);
    return err ? json{{"__error", *err}} : r;
  });
}

void FakeRpcNode::call_error(const std::string& to, const std::string& data, std::string message) {
  require_compiled(to, "selectors", selector_of(data));
  {
    std::lock_guard lk(mu_);
    calls_[{core::ascii_lower(to), core::ascii_lower(data)}] = {true, std::move(message)};
  }
  call_default(call_default_);
}

void FakeRpcNode::call_default(std::optional<json> result) {
  {
    std::lock_guard lk(mu_);
    call_default_ = std::move(result);
  }
  handle("eth_call", [this](const json& params) {
    std::optional<json> err;
    json r = chain_call(params, err);
    return err ? json{{"__error", *err}} : r;
  });
}

nlohmann::json FakeRpcNode::chain_call(const json& params, std::optional<json>& err) {
  std::lock_guard lk(mu_);
  const json& c = params.at(0);
  auto it = calls_.find({core::ascii_lower(c.value("to", "")), core::ascii_lower(c.value("data", ""))});
  if (it != calls_.end()) {
    if (it->second.first) err = it->second.second;
    return it->second.first ? json(nullptr) : it->second.second;
  }
  if (call_default_) return *call_default_;
  err = "execution reverted";
  return nullptr;
}

void FakeRpcNode::add_log(json log) {
  if (log.contains("topics") && log["topics"].is_array() && !log["topics"].empty() && log["topics"][0].is_string())
    require_compiled(log.value("address", ""), "topics", log["topics"][0].get<std::string>());
  {
    std::lock_guard lk(mu_);
    logs_.push_back(std::move(log));
  }
  handle("eth_getLogs", [this](const json& params) {
    std::optional<json> err;
    json r = chain_logs(params, err);
    return err ? json{{"__error", *err}} : r;
  });
}

void FakeRpcNode::log_range_limit(uint64_t blocks) {
  {
    std::lock_guard lk(mu_);
    range_limit_ = blocks;
  }
  handle("eth_getLogs", [this](const json& params) {
    std::optional<json> err;
    json r = chain_logs(params, err);
    return err ? json{{"__error", *err}} : r;
  });
}

nlohmann::json FakeRpcNode::chain_logs(const json& params, std::optional<json>& err) {
  std::lock_guard lk(mu_);
  const json& f = params.at(0);
  uint64_t from = quantity(f.value("fromBlock", json("0x0"))), to = quantity(f.value("toBlock", json("0x0")));
  if (range_limit_ && to - from + 1 > range_limit_) {
    err = "query exceeds max block range " + std::to_string(range_limit_);
    return nullptr;
  }
  std::string topic = f.contains("topics") && f["topics"].is_array() && !f["topics"].empty() ? core::ascii_lower(f["topics"][0].get<std::string>()) : "";
  json out = json::array();
  for (auto& l : logs_) {
    uint64_t b = quantity(l.value("blockNumber", json("0x0")));
    if (b < from || b > to) continue;
    if (!names(f.value("address", json(nullptr)), l.value("address", ""))) continue;
    if (!topic.empty() && (!l.contains("topics") || l["topics"].empty() || core::ascii_lower(l["topics"][0].get<std::string>()) != topic))
      continue;
    out.push_back(l);
  }
  return out;
}

void FakeRpcNode::fail_first(const std::string& method, size_t n, std::string message) {
  std::lock_guard lk(mu_);
  fail_left_[method] = n;
  fail_text_[method] = std::move(message);
}

void FakeRpcNode::batch_mode(Batch mode) {
  std::lock_guard lk(mu_);
  batch_ = mode;
}

void FakeRpcNode::latency(std::chrono::milliseconds each) {
  std::lock_guard lk(mu_);
  latency_ = each;
}

std::vector<FakeRpcNode::Entry> FakeRpcNode::journal() const {
  std::lock_guard lk(mu_);
  return journal_;
}

void FakeRpcNode::clear_journal() {
  std::lock_guard lk(mu_);
  journal_.clear();
  seen_.clear();
}

std::vector<std::pair<uint64_t, uint64_t>> FakeRpcNode::log_ranges(const std::string& address) const {
  std::vector<std::pair<uint64_t, uint64_t>> out;
  std::lock_guard lk(mu_);
  for (auto& e : journal_) {
    if (e.method != "eth_getLogs" || !e.params.is_array() || e.params.empty()) continue;
    const json& f = e.params[0];
    if (!names(f.value("address", json(nullptr)), address)) continue;
    out.emplace_back(quantity(f.value("fromBlock", json("0x0"))), quantity(f.value("toBlock", json("0x0"))));
  }
  return out;
}

FakeResponse FakeRpcNode::serve(const FakeRequest& r) {
  Batch mode;
  std::chrono::milliseconds delay;
  {
    std::lock_guard lk(mu_);
    if (raw_) return *raw_;
    mode = batch_;
    delay = latency_;
  }
  json body = json::parse(r.body, nullptr, false);
  if (body.is_discarded()) return {.status = 400, .body = R"({"error":"not JSON"})", .head_delay = delay};
  json out;
  if (body.is_array()) {
    out = json::array();
    for (auto& req : body) out.push_back(answer(req, true));
    if (mode == Batch::Reversed) std::reverse(out.begin(), out.end());
    if (mode == Batch::Short && !out.empty()) out.erase(out.end() - 1);
    if (mode == Batch::NotArray) out = json{{"jsonrpc", "2.0"}, {"error", {{"code", -32600}, {"message", "batch refused"}}}};
  } else {
    out = answer(body, false);
  }
  return {.status = 200, .body = out.dump(), .head_delay = delay};
}

void reload_endpoints() {
  if (auto r = core::load_endpoint_overrides(); !r) ADD_FAILURE() << r.error();
}

namespace {

// Writes an endpoints file in `dir` (named `file_name`) with the entries `pick` gives a new value,
// points OMBRIX_ENDPOINTS at it and gives back the variable's earlier value.
std::optional<std::string> use_endpoints(
    const std::filesystem::path& dir,
    const std::function<std::optional<std::string>(const std::string&, const std::string&)>& pick,
    const char* file_name = "endpoints.json") {
  std::optional<std::string> saved;
  if (const char* v = std::getenv("OMBRIX_ENDPOINTS")) saved = v;
  nlohmann::json o = nlohmann::json::object();
  for (auto& [name, value] : core::all_endpoints())
    if (auto v = pick(name, value)) o[name] = *v;
  auto file = dir / file_name;
  std::ofstream(file) << o.dump();
  ::setenv("OMBRIX_ENDPOINTS", file.c_str(), 1);
  reload_endpoints();
  return saved;
}

void restore_endpoints(const std::optional<std::string>& saved) {
  if (saved) ::setenv("OMBRIX_ENDPOINTS", saved->c_str(), 1);
  else ::unsetenv("OMBRIX_ENDPOINTS");
  reload_endpoints();
}

}  // namespace

ChainEndpoints::ChainEndpoints(const std::filesystem::path& dir, const std::string& url) {
  saved_ = use_endpoints(dir, [&](const std::string& name, const std::string&) -> std::optional<std::string> {
    if (!name.starts_with("rpc.")) return std::nullopt;
    return url;
  });
}

ChainEndpoints::~ChainEndpoints() { restore_endpoints(saved_); }

EndpointOverrides::EndpointOverrides(const std::filesystem::path& dir,
                                     const std::map<std::string, std::string>& values) {
  saved_ = use_endpoints(dir, [&](const std::string& name, const std::string&) -> std::optional<std::string> {
    auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
  });
}

EndpointOverrides::~EndpointOverrides() { restore_endpoints(saved_); }

namespace {

// An outside web address (the value is an http or https one) at a closed loopback port; nothing
// for any other entry.
std::optional<std::string> closed(const std::string& name, const std::string& value) {
  if (!value.starts_with("http://") && !value.starts_with("https://")) return std::nullopt;
  return "http://127.0.0.1:1/" + name;
}

// The end of a table that kept the outside closed. Threads the case started may still be at work:
// where no endpoints file was in force before, the process keeps the table with every outside
// address in it closed, rather than going back to the built-in addresses. That table is written
// beside the case's own file (which the case may still hand to a program it starts) and read in
// now, while the case's folder exists; the variable goes, so the next table set up starts from
// its own.
void restore_closed(const std::optional<std::string>& saved, const std::filesystem::path& dir) {
  if (saved) {
    restore_endpoints(saved);
    return;
  }
  (void)use_endpoints(
      dir, [](const std::string& name, const std::string& value) { return closed(name, value).value_or(value); },
      "endpoints-after.json");
  (void)core::load_endpoint_overrides();
  ::unsetenv("OMBRIX_ENDPOINTS");
}

}  // namespace

ScanEndpoints::ScanEndpoints(const std::filesystem::path& dir, const std::string& rpc, const std::string& explorer)
    : dir_(dir) {
  saved_ = use_endpoints(dir, [&](const std::string& name, const std::string& value) -> std::optional<std::string> {
    if (name.starts_with("rpc.")) return rpc;
    if (name.starts_with("explorer.")) return explorer;
    return closed(name, value);
  });
}

ScanEndpoints::~ScanEndpoints() { restore_closed(saved_, dir_); }

ClosedEndpoints::ClosedEndpoints(const std::filesystem::path& dir, std::map<std::string, std::string> also)
    : dir_(dir) {
  saved_ = use_endpoints(dir, [&also](const std::string& name, const std::string& value) -> std::optional<std::string> {
    if (auto it = also.find(name); it != also.end()) return it->second;
    return closed(name, value);
  });
}

ClosedEndpoints::~ClosedEndpoints() { restore_closed(saved_, dir_); }

std::map<std::string, std::string> builtin_values(std::initializer_list<std::string> names) {
  const auto table = core::builtin_endpoints();
  std::map<std::string, std::string> out;
  for (const auto& n : names) out[n] = table.at(n);
  return out;
}

struct BuiltInSiteAddresses::Impl {
  TempDir dir;
  ClosedEndpoints table{dir.path(), builtin_values({"search", "site", "trenches.site"})};
};
BuiltInSiteAddresses::BuiltInSiteAddresses() : impl_(std::make_unique<Impl>()) {}
BuiltInSiteAddresses::~BuiltInSiteAddresses() = default;

}  // namespace ombrix::testkit
