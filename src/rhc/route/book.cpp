#include "rhc/route/book.h"

#include <fmt/format.h>

#include "core/atomic_file.h"
#include "core/data_dir.h"
#include "core/text.h"
#include "rhc/address.h"
#include "rhc/calls.h"
#include "rhc/route/card.h"
#include "rhc/route/catalog.h"
#include "rhc/route/effect.h"
#include "rhc/route/quote.h"
#include "rhc/route/sim.h"

namespace ombrix::rhc::route {

namespace {

std::string getter_data(std::string_view signature) {
  auto sel = abi_selector(signature);
  return hex_0x(std::span<const uint8_t>(sel.data(), sel.size()));
}

RouteCandidate house_candidate(const QuoteRequest& q, const HouseBook& book) {
  RouteCandidate c;
  c.id = "house";
  c.provider = "ombrix";
  c.tool = "house";
  c.hops = {json{{"name", "House v4"}, {"tool", "house"}, {"type", "swap"}}};
  c.tx = json{{"chainId", q.from_chain}, {"data", ""}, {"from", q.from_address}, {"to", book.swap}, {"value", "0x0"}};
  c.duration = 4;
  return c;
}

std::string strip_dollars(std::string s) {
  size_t n = s.find_first_not_of('$');
  return n == std::string::npos ? std::string() : s.substr(n);
}

}  // namespace

std::optional<std::string> json_address_at(const json& v, const char* key) {
  if (!v.is_object()) return std::nullopt;
  auto it = v.find(key);
  if (it == v.end() || !it->is_string() || !is_nonzero_address(it->get_ref<const std::string&>())) return std::nullopt;
  return it->get<std::string>();
}

std::optional<json> load_market_file(uint64_t chain) {
  auto text = core::read_user_file(core::data_dir() / "market.json", "limit.file.market");
  if (!text || !*text) return std::nullopt;
  std::string_view body = **text;
  if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
  auto v = core::parse_lenient(body);
  if (!v || !v->is_object()) return std::nullopt;
  auto net = v->find("net");
  if (net == v->end() || !net->is_string()) return std::nullopt;
  uint64_t net_chain = *net == "testnet" ? 46630 : *net == "mainnet" ? 4663 : 0;
  if (net_chain == 0 || net_chain != chain) return std::nullopt;
  return v;
}

std::optional<HouseBook> load_house_book(uint64_t chain) {
  auto v = load_market_file(chain);
  if (!v) return std::nullopt;
  auto gen = v->find("gen");
  if (gen == v->end() || json_uint(*gen).value_or(0) < 5) return std::nullopt;
  HouseBook b;
  auto wgo = json_address_at(*v, "wgo");
  auto qusd = json_address_at(*v, "qusd");
  auto swap = json_address_at(*v, "swap");
  auto ombrix = json_address_at(*v, "ombrix");
  if (!wgo || !qusd || !swap || !ombrix) return std::nullopt;
  if (eq_ignore_case(*wgo, *qusd) || eq_ignore_case(*wgo, *ombrix)) return std::nullopt;
  return HouseBook{*wgo, *qusd, *swap, *ombrix};
}

std::optional<u128> word_u128(std::string_view text) {
  std::string_view t = core::trim_space(text);
  if (t.size() != 66 || !t.starts_with("0x")) return std::nullopt;
  if (t.substr(2, 32).find_first_not_of('0') != std::string_view::npos) return std::nullopt;
  std::string_view low = t.substr(34);
  for (char c : low)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return std::nullopt;
  return core::u128_from_hex(low);
}

std::array<uint8_t, 32> address_word(std::string_view text) {
  std::array<uint8_t, 32> w{};
  std::string_view t = core::trim_space(text);
  while (t.starts_with("0x")) t.remove_prefix(2);
  while (t.starts_with("0X")) t.remove_prefix(2);
  if (t.size() % 2 != 0 || t.size() > 40) return w;
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < t.size(); i += 2) {
    auto hi = core::u128_from_hex(t.substr(i, 2));
    if (!hi || t[i] == '+' || t[i + 1] == '+') return {};
    bytes.push_back(static_cast<uint8_t>(*hi));
  }
  std::copy(bytes.begin(), bytes.end(), w.begin() + (32 - bytes.size()));
  return w;
}

std::optional<u128> view_u128(const RpcClient& client, const std::string& contract, const std::string& data) {
  CallArgs call{default_quote_sender(), contract, data, std::nullopt};
  auto r = eth_call(client, call);
  if (!r) return std::nullopt;
  return word_u128(*r);
}

std::expected<u128, std::string> verify_house_deployment(const RpcClient& client, const HouseBook& book) {
  for (auto [getter, want] : {std::pair<const char*, const std::string*>{"wgO()", &book.wgo}, {"qusd()", &book.qusd}}) {
    auto r = eth_call(client, CallArgs{default_quote_sender(), book.swap, getter_data(getter), std::nullopt});
    if (!r) return std::unexpected(rpc_error_sentence(r.error()));
    if (!r->starts_with("0x")) return std::unexpected("invalid House token response");
    std::string_view a = *r;
    bool same = a.size() == 66 && a.substr(2, 24).find_first_not_of('0') == std::string_view::npos &&
                eq_ignore_case(a.substr(26), std::string_view(*want).substr(2));
    if (!same) return std::unexpected(fmt::format("House {} differs from the deployment book", getter));
  }
  auto r = eth_call(client, CallArgs{default_quote_sender(), book.swap, getter_data("fee()"), std::nullopt});
  if (!r) return std::unexpected(rpc_error_sentence(r.error()));
  auto fee = word_u128(*r);
  if (!fee || *fee < 1 || *fee > 1000000) return std::unexpected("invalid House fee");
  return *fee;
}

std::expected<json, std::string> house_quote(const QuoteRequest& q, const HouseBook& book) {
  RouteCandidate c = house_candidate(q, book);
  bool sell_wgo = eq_ignore_case(q.from_token, book.wgo);
  RpcClient client = rpc_client_new(route_rpc(q.from_chain), 6);
  auto fee = verify_house_deployment(client, book);
  if (!fee) return std::unexpected(fee.error());
  u128 balance = view_u128(client, q.from_token, balance_data(q.from_address)).value_or(0);
  u128 allowance = view_u128(client, q.from_token, allowance_data(q.from_address, book.swap)).value_or(0);

  set_tx_data(c, swap_exact_data(sell_wgo, q.from_amount, 0));
  c.sim = simulate_step(c, q.from_address);
  std::optional<u128> out = c.sim.ok ? word_u128(c.sim.ret) : std::nullopt;
  if (out && *out >= 2) {
    c.gross_out = c.net_out = *out;
    u128 cut = *out > core::U128_MAX / 50 ? core::U128_MAX / 10000 : *out * 50 / 10000;
    u128 min = *out - cut;
    if (min == 0) min = 1;
    c.to_min = min;
    set_tx_data(c, swap_exact_data(sell_wgo, q.from_amount, min));
    c.sim = simulate_step(c, q.from_address);
  } else {
    c.sim.ok = false;
    c.sim.note = "House returned no valid output";
  }
  // The House pays the caller what swapExact returns, at least the minimum the call carries.
  if (c.sim.ok && c.to_min != 0) c.effect = effect_words(q, c.to_min, "House", book.swap);
  json card = route_card(q, {c}, nullptr);
  bool sim_ok = card["sim"]["ok"] == true;
  bool signer = is_nonzero_address(q.from_address) && !eq_ignore_case(q.from_address, default_quote_sender());
  bool funded = balance >= q.from_amount;
  bool allowed = allowance >= q.from_amount;
  bool payable = signer && funded && sim_ok && allowed;
  card["payable"] = payable;
  card["funded"] = funded;
  card["needs_approve"] = signer && funded && !allowed;
  if (signer && funded && !allowed)
    card["approve"] = json{{"to", q.from_token},
                           {"spender", book.swap},
                           {"data", approve_data(book.swap, q.from_amount)},
                           {"chainId", q.from_chain},
                           {"value", "0x0"},
                           {"effect", approval_words(q, book.swap, "House")}};
  std::string symbol = strip_dollars(q.from_symbol);
  const json& rev = card["sim"]["revert"];
  std::string revert_note = rev.is_string() ? "Simulation reverted: " + rev.get<std::string>() : "Simulation reverted.";
  std::string note;
  if (signer && payable) note = "House wgO / QUSD. Review output and pool fee before signing.";
  else if (signer && !funded) note = sim_ok ? fmt::format("Simulated. Not enough ${} on this device.", symbol) : revert_note;
  else if (signer && !allowed) note = fmt::format("Approve ${} for this amount, then refresh the quote.", symbol);
  else if (signer) note = revert_note;
  else note = sim_ok ? "Simulated on the house book. Unlock this device to sign." : revert_note;
  card["note"] = note;
  card["fee_sink"] = json{{"label", fmt::format("{:.2f}% House pool fee", static_cast<double>(*fee) / 10000.0)}};
  card["fee_bps"] = static_cast<uint64_t>(*fee / 100);
  return card;
}

}  // namespace ombrix::rhc::route
