#include "rhc/route/card.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/text.h"
#include "rhc/route/catalog.h"
#include "rhc/route/effect.h"
#include "rhc/liq/common.h"

namespace ombrix::rhc::route {

namespace {

constexpr i128 kI128Max = static_cast<i128>(core::U128_MAX >> 1);

u128 sat_mul(u128 a, u128 b) {
  if (a == 0 || b == 0) return 0;
  if (a > core::U128_MAX / b) return core::U128_MAX;
  return a * b;
}

u128 pow10(uint32_t d) {
  u128 p = 1;
  for (uint32_t i = 0; i < d; ++i) p *= 10;
  return p;
}

std::string gas_usd_text(double usd) { return usd > 0 ? fmt::format("${:.2f}", usd) : std::string(); }

bool is_bidi_control(char32_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

json hop_of(const json& s, const std::string& tool_default) {
  (void)tool_default;
  if (!s.is_object()) return json{{"tool", "step"}, {"name", "step"}, {"type", "swap"}};
  std::string tool = s.contains("tool") && s["tool"].is_string() ? s["tool"].get<std::string>() : "step";
  std::string name = tool;
  if (auto d = s.find("toolDetails"); d != s.end() && d->is_object())
    if (auto n = d->find("name"); n != d->end() && n->is_string()) name = n->get<std::string>();
  std::string type = s.contains("type") && s["type"].is_string() ? s["type"].get<std::string>() : "swap";
  return json{{"tool", visible_text(tool)}, {"name", visible_text(name)}, {"type", visible_text(type)}};
}

// The "return" text: trimmed; past 20 bytes its first 18 (not cut inside a character) and "…".
std::string return_text(const std::string& ret) {
  std::string_view t = core::trim_space(ret);
  if (t.size() <= 20) return std::string(t);
  size_t cut = 0;
  while (cut < t.size()) {
    size_t n = core::utf8_char_len(t, cut);
    if (n == 0) n = 1;
    if (cut + n > 18) break;
    cut += n;
  }
  return std::string(t.substr(0, cut)) + "\u2026";
}

// The fee terms and the request's side of both cards.
json request_fields(const QuoteRequest& q) {
  return json{{"fee_bps", 0},
              {"fee", "Included in provider quote"},
              {"refund_bps", 0},
              {"integrator", "ombrix"},
              {"from_chain", q.from_chain},
              {"to_chain", q.to_chain},
              {"from_symbol", q.from_symbol},
              {"to_symbol", q.to_symbol},
              {"from_amount", core::u128_to_string(q.from_amount)},
              {"from_display", amount_display(q.from_amount, q.from_decimals)}};
}

}  // namespace

std::string visible_text(std::string_view t) {
  std::string out;
  for (size_t i = 0; i < t.size();) {
    size_t n = core::utf8_char_len(t, i);
    if (n == 3) {
      auto b = [&](size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(t[i + k])); };
      char32_t c = ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
      if (is_bidi_control(c)) {
        out += "\uFFFD";
        i += 3;
        continue;
      }
    } else if (n == 2) {
      auto b = [&](size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(t[i + k])); };
      if ((((b(0) & 0x1F) << 6) | (b(1) & 0x3F)) == 0x061C) {
        out += "\uFFFD";
        i += 2;
        continue;
      }
    }
    if (n == 0) n = 1;
    out.append(t.substr(i, n));
    i += n;
  }
  return out;
}

i128 route_score(const RouteCandidate& c, const QuoteRequest& q) {
  u128 cost = 0;
  bool exact_dest = is_native_token(q.to_token) ||
                    (q.to_token.size() == 42 && eq_ignore_case(q.to_token, liq::kWeth));
  if (exact_dest && q.from_chain == q.to_chain && c.sim.ok && c.sim.gas != 0 && c.sim.gas_price != 0) {
    cost = sat_mul(c.sim.gas, c.sim.gas_price);
  } else if (c.to_usd > 0 && c.gas_usd > 0 && c.gross_out != 0) {
    double x = (c.gas_usd / c.to_usd) * static_cast<double>(c.gross_out);
    if (!std::isnan(x) && x != 0 && !std::isinf(x)) {
      double r = std::round(x);
      if (r <= 0) cost = 0;
      else if (r >= 3.4028236692093846e38) cost = core::U128_MAX;
      else cost = static_cast<u128>(r);
    }
  }
  i128 net = c.net_out > static_cast<u128>(kI128Max) ? kI128Max : static_cast<i128>(c.net_out);
  i128 gas = cost > static_cast<u128>(kI128Max) ? kI128Max : static_cast<i128>(cost);
  return net - gas;
}

void sort_score_order(std::vector<RouteCandidate>& list, const QuoteRequest& q) {
  std::stable_sort(list.begin(), list.end(),
                   [&](const RouteCandidate& a, const RouteCandidate& b) { return route_score(a, q) > route_score(b, q); });
}

void sort_sim_score_order(std::vector<RouteCandidate>& list, const QuoteRequest& q) {
  std::stable_sort(list.begin(), list.end(), [&](const RouteCandidate& a, const RouteCandidate& b) {
    if (a.sim.ok != b.sim.ok) return a.sim.ok;
    return route_score(a, q) > route_score(b, q);
  });
}

std::vector<json> flatten_steps(const json* steps) {
  std::vector<json> out;
  if (!steps || !steps->is_array()) return out;
  for (const json& s : *steps) {
    out.push_back(hop_of(s, "step"));
    if (s.is_object())
      if (auto inc = s.find("includedSteps"); inc != s.end() && inc->is_array())
        for (const json& e : *inc) out.push_back(hop_of(e, "step"));
  }
  return out;
}

json sim_summary(const SimResult& s) {
  u128 wei = sat_mul(s.gas, s.gas_price);
  return json{{"ok", s.ok},
              {"ran", s.ran},
              {"source", s.source},
              {"rpc", s.rpc},
              {"chain_id", s.chain_id},
              {"from", s.from},
              {"to", s.to},
              {"gas", s.gas},
              {"gas_price", core::u128_to_string(s.gas_price)},
              {"gas_eth", wei == 0 ? std::string() : amount_display(wei, 18)},
              {"revert", visible_text(s.note)},
              {"return", return_text(s.ret)},
              {"label", s.ran ? (s.ok ? "rpc call ok" : "rpc revert") : "not simulated"}};
}

json refund_info() {
  return json{{"bps", 0},         {"asset", "OMBRIX"},       {"decimals", 18},
              {"amount", "0"},    {"display", "0"},          {"status", "not_in_route"},
              {"label", "No OMBRIX rebate in this transaction"}};
}

json provider_fee_info() {
  return json{{"bps", 0}, {"action", "provider_quote"}, {"label", "Provider fees included in quote; gas separate"}};
}

std::string amount_display(u128 v, uint32_t d) {
  if (d == 0) return core::u128_to_string(v);
  u128 p = pow10(d);
  std::string whole = core::u128_to_string(v / p);
  std::string frac = core::u128_to_string(v % p);
  frac.insert(0, d - frac.size(), '0');
  while (!frac.empty() && frac.back() == '0') frac.pop_back();
  return frac.empty() ? whole : whole + "." + frac;
}

std::string signed_amount_text(i128 v) {
  u128 mag = v < 0 ? static_cast<u128>(-(v + 1)) + 1 : static_cast<u128>(v);
  return (v < 0 ? "-" : "") + core::u128_to_string(mag);
}

std::string impact_text(double from_usd, double to_usd) {
  if (!(from_usd > 0) || !(to_usd > 0)) return "";
  double p = (from_usd - to_usd) / from_usd * 100;
  if (!std::isfinite(p)) return "";
  if (std::fabs(p) < 0.005) return "~0%";
  return fmt::format("{:.2f}%", p);
}

json route_card(const QuoteRequest& q, const std::vector<RouteCandidate>& list, const RouteCandidate* reference) {
  const RouteCandidate& best = list.front();
  bool house = best.tool == "house";
  // Only a route whose effect on the wallet was proved as it will be signed.
  bool payable = best.sim.ok && best.tx.is_object() && best.to_min != 0 && !best.effect.empty() && !best.needs_approval;
  std::string score = signed_amount_text(route_score(best, q));

  size_t simulated = 0, sim_ok = 0;
  for (const auto& c : list) {
    simulated += c.sim.ran;
    sim_ok += c.sim.ok;
  }
  u128 extra = 0;
  std::string vs_tool;
  if (reference) {
    vs_tool = visible_text(reference->tool);
    if ((reference->tool != best.tool || reference->gross_out != best.gross_out) && best.net_out > reference->net_out)
      extra = best.net_out - reference->net_out;
  }
  json best_obj{{"of", list.size()},
                {"simulated", simulated},
                {"sim_ok", sim_ok},
                {"score", score},
                {"vs_tool", vs_tool},
                {"extra_out", core::u128_to_string(extra)},
                {"extra_display", amount_display(extra, q.to_decimals)},
                {"refund_display", "0"},
                {"why", best.sim.ok ? "Best quoted output minus gas among source-simulated routes."
                                    : "No RPC-passing route yet. Ranking is quote-only."}};

  json routes = json::array();
  for (size_t i = 1; i < list.size() && i < 5; ++i) {
    const auto& c = list[i];
    routes.push_back(json{{"id", c.id},
                          {"tool", visible_text(c.tool)},
                          {"hops", c.hops},
                          {"net_out", core::u128_to_string(c.net_out)},
                          {"net_display", amount_display(c.net_out, q.to_decimals)},
                          {"score", signed_amount_text(route_score(c, q))},
                          {"gas_usd", gas_usd_text(c.gas_usd)},
                          {"sim_ok", c.sim.ok},
                          {"sim_ran", c.sim.ran},
                          {"revert", visible_text(c.sim.note)},
                          {"refused", visible_text(c.refused)},
                          {"duration", c.duration}});
  }

  bool bridge = q.kind == "bridge";
  std::string state = best.sim.ran ? (best.sim.ok ? "ok" : "fail") : "wait";
  std::string hop_state = bridge ? "held" : state;
  std::string from_display = amount_display(q.from_amount, q.from_decimals);
  std::string to_display = amount_display(best.net_out, q.to_decimals);
  std::string gas_value = best.sim.gas != 0 ? std::to_string(best.sim.gas) + " gas" : "";
  json trace = json::array();
  trace.push_back(json{{"kind", "in"}, {"label", "You pay"}, {"value", from_display + " " + q.from_symbol}, {"state", "ok"}});
  // A source token that is not the native coin, yet the transaction also sends native value.
  if (!is_native_token(q.from_token) && best.tx.is_object())
    if (auto v = best.tx.find("value"); v != best.tx.end() && v->is_string()) {
      std::string_view s = v->get_ref<const std::string&>();
      std::optional<u128> wei = s.starts_with("0x") ? core::u128_from_hex(s.substr(2)) : parse_dec_u128(s);
      if (s == "0x") wei = 0;
      if (wei && *wei != 0)
        trace.push_back(json{{"kind", "value"},
                             {"label", "Native value sent"},
                             {"value", amount_display(*wei, 18) + " " + native_symbol(build_route_catalog(), q.from_chain)},
                             {"state", "ok"}});
    }
  if (best.hops.empty()) {
    trace.push_back(json{{"kind", "swap"}, {"label", visible_text(best.tool)}, {"value", gas_value}, {"state", hop_state}});
  } else {
    for (size_t i = 0; i < best.hops.size(); ++i) {
      const json& h = best.hops[i];
      bool last = i + 1 == best.hops.size();
      std::string kind = h.is_object() && h.contains("type") && h["type"].is_string() ? h["type"].get<std::string>() : "swap";
      std::string label = h.is_object() && h.contains("name") && h["name"].is_string() ? h["name"].get<std::string>() : visible_text(best.tool);
      trace.push_back(json{{"kind", kind}, {"label", label}, {"value", last ? gas_value : ""}, {"state", hop_state}});
    }
  }
  trace.push_back(json{{"kind", "out"},
                       {"label", bridge ? "Estimated destination receipt" : "Estimated receipt"},
                       {"value", to_display + " " + q.to_symbol},
                       {"state", hop_state}});

  std::string note;
  if (house && payable) note = "House wgO / QUSD. Review output and pool fee before signing.";
  else if (payable) note = "Source transaction simulated. Provider fees are included; gas is separate.";
  else if (!best.refused.empty()) note = "This route cannot be signed: " + visible_text(best.refused) + ".";
  else if (best.sim.ran) note = "Simulation reverted: " + visible_text(best.sim.note);
  else note = "No RPC simulation yet. We will not let this pay.";

  // The native value the transaction carries, in the chain's coin (hex or decimal text alike).
  std::string native_text;
  if (const json* v = best.tx.is_object() ? core::member(best.tx, "value") : nullptr; v && v->is_string())
    if (auto wei = native_value(v->get_ref<const std::string&>()))
      native_text = amount_display(*wei, 18) + " " + native_symbol(build_route_catalog(), q.from_chain);
  json card{{"ok", true},
            {"kind", q.kind},
            {"provider", best.provider},
            {"native_value", native_text},
            {"to_amount", core::u128_to_string(best.net_out)},
            {"to_min", core::u128_to_string(best.to_min)},
            {"to_display", to_display},
            {"to_min_display", amount_display(best.to_min, q.to_decimals)},
            {"impact", impact_text(best.from_usd, best.to_usd)},
            {"slippage", "0.50%"},
            {"gross_out", core::u128_to_string(best.gross_out)},
            {"duration", best.duration},
            {"fee_usd", ""},
            {"gas_usd", gas_usd_text(best.gas_usd)},
            {"hops", best.hops},
            {"tx", best.tx},
            {"tool", visible_text(best.tool)},
            {"score", score},
            {"best", best_obj},
            {"payable", payable},
            {"simulated", best.sim.ok},
            {"sim", sim_summary(best.sim)},
            {"trace", trace},
            {"effect", best.effect},
            {"refused", visible_text(best.refused)},
            {"refund", refund_info()},
            {"fee_sink", house ? json{{"bps", 30}, {"label", "0.30% house book. No LI.FI cut."}} : provider_fee_info()},
            {"routes", routes},
            {"note", note}};
  if (!best.refused.empty()) card["sim"]["label"] = "refused";
  card.update(request_fields(q));
  return card;
}

json no_route_card(const QuoteRequest& q, const std::string& reason) {
  SimResult placeholder;
  placeholder.source = "none";
  placeholder.note = reason;
  placeholder.ran = true;
  json card{{"ok", true},
              {"kind", q.kind},
              {"provider", "ombrix"},
              {"estimate", true},
              {"payable", false},
              {"simulated", false},
              {"sim", sim_summary(placeholder)},
              {"error", visible_text(reason)},
              {"to_amount", "0"},
              {"to_min", "0"},
              {"to_display", amount_display(0, q.to_decimals)},
              {"to_min_display", amount_display(0, q.to_decimals)},
              {"duration", 0},
              {"fee_usd", ""},
              {"gas_usd", ""},
              {"hops", json::array()},
              {"tx", nullptr},
              {"tool", "ombrix"},
              {"refund", refund_info()},
              {"fee_sink", provider_fee_info()},
              {"routes", json::array()},
              {"note", "No executable route: " + visible_text(reason)}};
  card.update(request_fields(q));
  return card;
}

}  // namespace ombrix::rhc::route
