#include "rhc/route/sim.h"

#include <mutex>
#include <optional>
#include <thread>

#include "core/clock.h"
#include "core/endpoints.h"
#include "core/fresh_state.h"
#include "core/text.h"
#include "core/url.h"
#include "rhc/abi.h"
#include "rhc/calls.h"
#include "rhc/route/catalog.h"

namespace ombrix::rhc::route {

namespace {

struct GasPriceSlot {
  bool filled = false;
  uint64_t fetched_at = 0;  // monotonic ms
  uint64_t chain_id = 0;
  u128 price = 0;
};
std::mutex& g_gas_mu = *new std::mutex;
GasPriceSlot g_gas;
[[maybe_unused]] const bool g_gas_fresh = core::register_fresh_state([] {
  std::lock_guard lk(g_gas_mu);
  g_gas = {};
});

std::optional<uint64_t> tx_chain(const json& tx) {
  auto it = tx.find("chainId");
  if (it == tx.end()) return std::nullopt;
  if (it->is_number_integer()) return json_uint(*it);
  if (it->is_string()) return parse_chain_id(it->get_ref<const std::string&>());
  return std::nullopt;
}

// The estimate's value: hex after "0x"/"0X", else decimal, one optional "+"; 0 when unreadable.
u128 value_number(std::string_view s) {
  s = core::trim_space(s);
  if (s.starts_with("0x") || s.starts_with("0X")) return parse_hex_u128(s.substr(2)).value_or(0);
  return parse_dec_u128(s).value_or(0);
}

u128 gas_price_for(uint64_t chain, const std::string& url) {
  {
    std::lock_guard lk(g_gas_mu);
    if (g_gas.filled && g_gas.chain_id == chain && (core::mono_millis() - g_gas.fetched_at) / 1000 <= 11)
      return g_gas.price;
  }
  RpcClient c = rpc_client_new(url, 4);
  auto r = rpc_call(c, "eth_gasPrice", json::array());
  u128 price = r ? hex_u128(*r) : 0;
  if (price != 0) {
    std::lock_guard lk(g_gas_mu);
    g_gas = {true, core::mono_millis(), chain, price};
  }
  return price;
}

}  // namespace

std::string route_rpc(uint64_t chain) { return core::chain_rpc(chain); }

std::string endpoint_label(std::string_view url) {
  auto u = core::parse_url(url);
  if (!u || !u->host) return "";
  return u->scheme + "://" + *u->host;
}

SimResult simulate_step(const RouteCandidate& c, const std::string& from) {
  SimResult r;
  r.source = "rpc";
  r.from = from;
  std::optional<uint64_t> chain = c.tx.is_object() ? tx_chain(c.tx) : std::nullopt;
  if (!chain) {
    r.note = "tx has no chainId";
    return r;
  }
  r.chain_id = *chain;
  std::string url = route_rpc(*chain);
  if (url.empty()) {
    r.note = "no rpc for chain " + std::to_string(*chain);
    return r;
  }
  CallArgs call;
  call.from = from;
  if (auto it = c.tx.find("to"); it != c.tx.end() && it->is_string()) {
    call.to = it->get<std::string>();
    r.to = *call.to;
  }
  call.data = "0x";
  if (auto it = c.tx.find("data"); it != c.tx.end() && it->is_string()) call.data = it->get<std::string>();
  std::optional<std::string> value;
  if (auto it = c.tx.find("value"); it != c.tx.end() && it->is_string()) value = it->get<std::string>();
  u128 estimate_value = value ? value_number(*value) : 0;

  std::expected<std::string, RpcError> a = std::unexpected(RpcError{});
  std::expected<uint64_t, RpcError> b = std::unexpected(RpcError{});
  std::thread ta([&] {
    RpcClient client = rpc_client_new(url, 6);
    a = eth_call(client, call, value);
  });
  std::thread tb([&] {
    RpcClient client = rpc_client_new(url, 6);
    b = eth_estimateGas(client, call, estimate_value);
  });
  ta.join();
  tb.join();
  r.ran = true;
  r.rpc = endpoint_label(url);
  if (!a) {
    r.note = decode_revert(rpc_error_text(a.error()));
    return r;
  }
  r.ret = *a;
  if (b && *b != 0) {
    r.ok = true;
    r.gas = *b;
  } else {
    r.note = "gas estimation failed";
  }
  r.gas_price = gas_price_for(*chain, url);
  return r;
}

std::string decode_revert(std::string_view text) {
  if (size_t at = text.find("08c379a0"); at != std::string_view::npos) {
    std::string h;
    for (char c : text.substr(at))
      if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) h += c;
    if (h.size() >= 136) {
      std::optional<uint64_t> len;
      std::string_view word = std::string_view(h).substr(72, 64);
      size_t nz = word.find_first_not_of('0');
      if (nz == std::string_view::npos) len = 0;
      else if (word.size() - nz <= 16) len = std::stoull(std::string(word.substr(nz)), nullptr, 16);
      if (len && *len >= 1 && *len <= 256 && h.size() >= 136 + 2 * *len) {
        std::vector<uint8_t> bytes;
        for (size_t i = 0; i < *len; ++i) bytes.push_back(static_cast<uint8_t>(std::stoul(h.substr(136 + 2 * i, 2), nullptr, 16)));
        std::string msg(core::trim_space(utf8_lossy(bytes)));
        if (!msg.empty()) return msg;
      }
    }
  }
  std::string s(text);
  for (std::string_view needle : {std::string_view("execution reverted: "), std::string_view("execution reverted")})
    for (size_t p; (p = s.find(needle)) != std::string::npos;) s.erase(p, needle.size());
  std::string_view t = core::trim_space(s);
  while (t.starts_with('"')) t.remove_prefix(1);
  while (t.ends_with('"')) t.remove_suffix(1);
  t = core::trim_space(t);
  std::string out = t.empty() ? std::string(text) : std::string(t);
  return core::first_chars(out, 160);
}

}  // namespace ombrix::rhc::route
