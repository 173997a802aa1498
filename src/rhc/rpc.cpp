#include "rhc/rpc.h"

#include <limits>
#include <map>
#include <mutex>

#include "core/endpoints.h"
#include "core/log.h"
#include "core/text.h"
#include "rhc/address.h"

namespace ombrix::rhc {

namespace {

std::expected<json, RpcError> post(const RpcClient& c, const std::string& body) {
  auto r = c.web_client->post(c.url, body, {{"Content-Type", "application/json"}});
  if (!r) {
    if (r.error().kind == core::HttpErrorKind::Body) return std::unexpected(RpcError{RpcErrorKind::Decode, {}});
    return std::unexpected(RpcError{RpcErrorKind::Transport, {}});
  }
  // Endpoints answer with duplicate keys now and then; the last one wins, as in most clients.
  auto v = core::parse_lenient(r->body);
  if (!v) return std::unexpected(RpcError{RpcErrorKind::Decode, {}});
  return std::move(*v);
}

// A non-negative integer that fits in 64 bits, written without fraction or exponent.
std::optional<uint64_t> id_of(const json& obj) {
  auto it = obj.find("id");
  if (it == obj.end()) return std::nullopt;
  if (it->is_number_unsigned()) return it->get<uint64_t>();
  if (it->is_number_integer()) {
    int64_t v = it->get<int64_t>();
    if (v >= 0) return static_cast<uint64_t>(v);
  }
  return std::nullopt;
}

}  // namespace

std::string rpc_error_text(const RpcError& e) {
  switch (e.kind) {
    case RpcErrorKind::Transport: return "transport";
    case RpcErrorKind::Decode: return "decode";
    case RpcErrorKind::Rpc: return e.message;
  }
  return "transport";
}

std::string node_failure_text(std::string_view text, std::string_view service) {
  const std::string who(service.empty() ? std::string_view("The chain node") : service);
  if (text == "transport") return who + " could not be reached (transport).";
  if (text == "decode") return who + " answered badly: its answer could not be read (decode).";
  return std::string(text);
}

std::string rpc_error_sentence(const RpcError& e, std::string_view service) {
  if (e.kind == RpcErrorKind::Rpc) return e.message;
  return node_failure_text(rpc_error_text(e), service);
}

RpcClient rpc_client_new(std::string url, uint64_t timeout_secs) {
  core::HttpOptions o;
  o.timeout_secs = timeout_secs;
  o.user_agent = "ombrix/0.1";
  o.max_idle_per_host = 4;
  o.idle_secs = 60;
  RpcClient c;
  c.url = std::move(url);
  try {
    c.web_client = std::make_unique<core::HttpClient>(o);
  } catch (...) {
    OMBRIX_PANIC("rhc rpc client");
  }
  if (!c.web_client) OMBRIX_PANIC("rhc rpc client");
  return c;
}

std::expected<json, RpcError> rpc_call(const RpcClient& c, const std::string& method, const json& params) {
  json req = {{"id", 1}, {"jsonrpc", "2.0"}, {"method", method}, {"params", params}};
  auto v = post(c, core::dump_compact(req));
  if (!v) return std::unexpected(v.error());
  if (!v->is_object()) return json(nullptr);
  if (auto e = v->find("error"); e != v->end()) {
    std::string message = "rpc", data;
    if (e->is_object()) {
      if (auto m = e->find("message"); m != e->end() && m->is_string()) message = m->get<std::string>();
      if (auto d = e->find("data"); d != e->end() && d->is_string()) data = d->get<std::string>();
    }
    return std::unexpected(RpcError{RpcErrorKind::Rpc, std::string(core::trim_space(message + " " + data))});
  }
  if (auto r = v->find("result"); r != v->end()) return *r;
  return json(nullptr);
}

std::expected<std::vector<json>, RpcError> rpc_batch(const RpcClient& c, const std::vector<json>& requests) {
  if (requests.empty()) return std::vector<json>{};
  json arr = json::array();
  for (auto& r : requests) arr.push_back(r);
  auto v = post(c, core::dump_compact(arr));
  if (!v) return std::unexpected(v.error());
  if (!v->is_array()) return std::unexpected(RpcError{RpcErrorKind::Decode, {}});

  std::map<uint64_t, json> answers;
  for (auto& el : *v) {
    if (!el.is_object()) continue;
    uint64_t key = id_of(el).value_or(0);
    json value = nullptr;
    if (!el.contains("error")) {
      if (auto r = el.find("result"); r != el.end()) value = *r;
    }
    answers[key] = std::move(value);
  }
  std::vector<json> out;
  out.reserve(requests.size());
  for (size_t i = 0; i < requests.size(); ++i) {
    uint64_t key = i;
    if (requests[i].is_object()) key = id_of(requests[i]).value_or(i);
    auto it = answers.find(key);
    out.push_back(it == answers.end() ? json(nullptr) : it->second);
  }
  return out;
}

const RpcClient& shared_mainnet_client() {
  // One client per address the endpoint table gives: a reloaded table with another mainnet address
  // gets a client of its own. Clients are never destroyed (callers on other threads may hold one).
  static auto* mu = new std::mutex;
  static auto* clients = new std::map<std::string, RpcClient*>;
  const std::string url = core::chain_rpc(4663);
  std::lock_guard lk(*mu);
  auto& c = (*clients)[url];
  if (!c) c = new RpcClient(rpc_client_new(url, 12));
  return *c;
}

}  // namespace ombrix::rhc
