/*
 * Turns a query string into one JSON card with priced routes, or into an error object.
 * quote_routes checks the request, answers from the House book when the pair is that book's two
 * tokens, and otherwise asks the aggregator in three parallel threads. Answers that pass
 * validation become RouteCandidate values in one list, which is ranked, cut to five, given
 * transactions for the top three and ranked again. approval_stage may then put an approval in
 * place of the route, and attach_execution comes last because it registers whatever the final
 * flags allow.
 */
#include "rhc/route/quote.h"

#include <cmath>
#include <thread>

#include "core/digest.h"
#include "core/clock.h"
#include "core/endpoints.h"
#include "core/http.h"
#include "core/json.h"
#include "core/query.h"
#include "core/text.h"
#include "rhc/address.h"
#include "rhc/amount_text.h"
#include "rhc/liq/common.h"
#include "rhc/route/aggregator.h"
#include "rhc/route/book.h"
#include "rhc/route/card.h"
#include "rhc/route/catalog.h"
#include "rhc/route/effect.h"
#include "rhc/route/execution.h"
#include "rhc/route/sim.h"
#include "rhc/route/validation.h"

namespace ombrix::rhc::route {

namespace {

using liq::kUsdg;
using liq::kZeroAddress;

// Without "0x", so that words can be joined directly behind a selector.
std::string word_hex(const std::array<uint8_t, 32>& w) { return hex_0x(std::span<const uint8_t>(w.data(), w.size())).substr(2); }

// Writes the number big-endian into the low 16 bytes and leaves the upper 16 zero: 258 puts 1 in
// byte 30 and 2 in byte 31.
std::string u128_word(u128 v) {
  std::array<uint8_t, 32> w{};
  for (int i = 31; i >= 16; --i) {
    w[static_cast<size_t>(i)] = static_cast<uint8_t>(v & 0xff);
    v >>= 8;
  }
  return word_hex(w);
}

void append_latin1(std::string& out, unsigned b) {
  if (b < 0x80) {
    out += static_cast<char>(b);
  } else {
    // A byte from 0x80 up becomes a two-byte UTF-8 sequence: 0xE9 turns into 0xC3 0xA9.
    out += static_cast<char>(0xC0 | (b >> 6));
    out += static_cast<char>(0x80 | (b & 0x3F));
  }
}

std::string text_or(const json& v, const char* fallback) { return v.is_string() ? v.get<std::string>() : fallback; }

// Text that does not parse counts as 0, and so does a JSON number unless the caller allows
// numbers.
double float_of(const json& v, bool numbers) {
  if (v.is_string()) return core::decimal_number(v.get_ref<const std::string&>()).value_or(0);
  if (numbers && v.is_number()) return v.get<double>();
  return 0;
}

uint64_t duration_of(const json& v) {
  if (v.is_number_unsigned()) return v.get<uint64_t>();
  if (v.is_number()) {
    double d = v.get<double>();
    // These tests must precede the cast, which is undefined for NaN and for values outside the
    // uint64_t range. Negative durations become 0, huge ones UINT64_MAX, and 12.9 becomes 12.
    if (std::isnan(d) || d <= 0) return 0;
    if (d >= 18446744073709551615.0) return UINT64_MAX;
    return static_cast<uint64_t>(d);
  }
  return 0;
}

// Adds up the entries whose amount is text; other entries, or a missing list, add nothing.
double gas_usd_sum(const json& est) {
  const json& costs = core::field(est, "gasCosts");
  double sum = 0;
  if (!costs.is_array()) return 0;
  for (const json& e : costs) {
    const json& a = core::field(e, "amountUSD");
    if (a.is_string()) sum += float_of(a, false);
  }
  return sum;
}

// Failure texts of the request checks.
using Fail = std::unexpected<std::string>;

// The approval stage: an ERC-20 source with enough balance but too small an allowance for the
// best route's approval address asks for an approval of exactly the amount.
void approval_stage(const QuoteRequest& q, const RouteCandidate& b, json& answer) {
  if (is_native_token(q.from_token)) return;
  // Without a real wallet address there is no balance or allowance to look up.
  if (!is_nonzero_address(q.from_address) || eq_ignore_case(q.from_address, default_quote_sender())) return;
  if (check_step_tx(b.tx, q)) return;
  // Only a transaction that went through the contract check and ran on its chain, whose effect
  // was proved after exactly this approval.
  if (!b.sim.ran || b.effect.empty() || !b.needs_approval) return;
  if (!b.step) return;
  const json& spender = core::field(core::field(*b.step, "estimate"), "approvalAddress");
  if (!spender.is_string() || !is_nonzero_address(spender.get_ref<const std::string&>())) return;
  const std::string& approval = spender.get_ref<const std::string&>();
  const json& to = core::field(b.tx, "to");
  // The approval may only go to the contract that the route's transaction itself calls.
  if (!to.is_string() || !eq_ignore_case(to.get_ref<const std::string&>(), approval)) return;
  std::string url = route_rpc(q.from_chain);
  if (url.empty()) return;
  RpcClient client = rpc_client_new(url, 6);
  // A failed read counts as 0. For the balance that means no approval is offered; for the
  // allowance it means one is asked for.
  u128 balance = view_u128(client, q.from_token, balance_data(q.from_address)).value_or(0);
  u128 allowance = view_u128(client, q.from_token, allowance_data(q.from_address, approval)).value_or(0);
  // With an amount of 100, a balance of 150 and an allowance of 40, the approval is for 100, not
  // for the missing 60, because approve replaces the old allowance.
  if (balance >= q.from_amount && allowance < q.from_amount) {
    // Turned off so that attach_execution registers the approval and not the route, which needs a
    // fresh quote once the allowance is in place.
    answer["payable"] = false;
    answer["needs_approve"] = true;
    answer["approve"] = json{{"chainId", q.from_chain},
                             {"data", approve_data(approval, q.from_amount)},
                             {"spender", approval},
                             {"to", q.from_token},
                             {"value", "0x0"},
                             {"effect", approval_words(q, approval, kExecutorName)}};
    answer["note"] = "Approve only this amount, then refresh and simulate the route.";
  }
}

uint64_t elapsed_ms(uint64_t start) { return core::mono_millis() - start; }

}  // namespace

// Maps each decoded byte to the character with the same number, so the result is valid UTF-8
// whatever bytes the query held.
std::optional<std::string> query_param(std::string_view query, std::string_view key) {
  auto bytes = core::query_param(query, key);
  if (!bytes) return std::nullopt;
  std::string out;
  for (unsigned char b : *bytes) append_latin1(out, b);
  return out;
}

std::optional<u128> parse_token_amount(std::string_view text, uint32_t decimals) {
  // 10^38 is the largest power of ten that fits u128, so this bound lets the scale below be
  // computed without overflow checks.
  if (decimals > 38) return std::nullopt;
  std::string_view t = core::trim_space(text);
  if (t.empty() || t.size() > 80) return std::nullopt;
  // A lone point has no digits, while "5." and ".5" are both accepted, with the empty side read as
  // 0.
  if (t == ".") return std::nullopt;
  size_t dot = t.find('.');
  std::string_view whole = t.substr(0, dot);
  std::string_view frac = dot == std::string_view::npos ? std::string_view() : t.substr(dot + 1);
  for (std::string_view part : {whole, frac})
    for (char c : part)
      if (c < '0' || c > '9') return std::nullopt;
  // Extra fraction digits are refused, not rounded, even when they are zeros: "1.50" fails for a
  // token with 1 decimal.
  if (frac.size() > decimals) return std::nullopt;
  // Computes v * m + a, testing each step against the u128 limit before doing it, so overflow
  // gives none instead of wrapping.
  auto mul_add = [](u128 v, u128 m, u128 a) -> std::optional<u128> {
    if (m != 0 && v > core::U128_MAX / m) return std::nullopt;
    v *= m;
    if (v > core::U128_MAX - a) return std::nullopt;
    return v + a;
  };
  u128 scale = 1;
  for (uint32_t i = 0; i < decimals; ++i) scale *= 10;
  u128 w = 0;
  for (char c : whole) {
    auto n = mul_add(w, 10, static_cast<u128>(c - '0'));
    if (!n) return std::nullopt;
    w = *n;
  }
  u128 f = 0;
  for (char c : frac) f = f * 10 + static_cast<u128>(c - '0');  // at most 38 digits: fits
  // Pads the fraction to the token's full precision. For "1.25" with 6 decimals, f goes from 25 to
  // 250000 and the result is 1 * 1000000 + 250000 = 1250000.
  for (size_t i = frac.size(); i < decimals; ++i) f *= 10;
  return mul_add(w, scale, f);
}

// The selector of approve(address,uint256), then the spender and the amount as one 32-byte word
// each.
std::string approve_data(std::string_view spender, u128 amount) {
  return "0x095ea7b3" + word_hex(address_word(spender)) + u128_word(amount);
}
std::string allowance_data(std::string_view owner, std::string_view spender) {
  return "0xdd62ed3e" + word_hex(address_word(owner)) + word_hex(address_word(spender));
}
std::string balance_data(std::string_view holder) { return "0x70a08231" + word_hex(address_word(holder)); }
std::string swap_exact_data(bool sell_wgo, u128 amount_in, u128 min_out) {
  auto sel = abi_selector("swapExact(bool,uint256,uint256)");
  return hex_0x(std::span<const uint8_t>(sel.data(), sel.size())) + u128_word(sell_wgo ? 1 : 0) + u128_word(amount_in) +
         u128_word(min_out);
}
void set_tx_data(RouteCandidate& c, const std::string& data) {
  if (c.tx.is_object()) c.tx["data"] = data;
}

// A missing, non-text or unreadable amount becomes 0, so such a candidate is priced as paying out
// nothing.
u128 provider_amount(const json& v) {
  std::string s = v.is_string() ? v.get<std::string>() : "0";
  return parse_dec_u128(core::trim_space(s)).value_or(0);
}

// An aggregator candidate: its step, outputs (from `amounts`), id and tool.
RouteCandidate provider_candidate(const json& step, const json& amounts, const json& id, const char* id_default) {
  RouteCandidate c;
  c.step = step;
  // Both outputs start from the same figure; no cost is taken off here.
  c.gross_out = c.net_out = provider_amount(core::field(amounts, "toAmount"));
  c.to_min = provider_amount(core::field(amounts, "toAmountMin"));
  c.id = text_or(id, id_default);
  c.provider = "LI.FI";
  c.tool = text_or(core::field(step, "tool"), "lifi");
  return c;
}

RouteCandidate quote_candidate(const json& s) {
  const json& e = core::field(s, "estimate");
  RouteCandidate c = provider_candidate(s, e, core::field(s, "id"), "quote");
  // A single quote brings its transaction along, whereas routes_candidate leaves tx unset.
  c.tx = core::field(s, "transactionRequest");
  const json& inc = core::field(s, "includedSteps");
  // The hops come from the included steps, then from the plain steps, and failing both from one
  // swap hop named after the tool, so the list is never empty.
  if (inc.is_array()) c.hops = flatten_steps(&inc);
  if (c.hops.empty()) c.hops = flatten_steps(&core::field(s, "steps"));
  if (c.hops.empty()) c.hops = {json{{"name", c.tool}, {"tool", c.tool}, {"type", "swap"}}};
  c.gas_usd = gas_usd_sum(e);
  c.to_usd = float_of(core::field(e, "toAmountUSD"), true);
  c.from_usd = float_of(core::field(e, "fromAmountUSD"), true);
  c.duration = duration_of(core::field(e, "executionDuration"));
  return c;
}

RouteCandidate routes_candidate(const json& r) {
  const json& steps = core::field(r, "steps");
  // The first step becomes the candidate's step, while amounts, costs and id are read from the
  // whole route.
  const json& p = steps.is_array() && !steps.empty() ? steps[0] : core::field(r, "");
  RouteCandidate c = provider_candidate(p, r, core::field(r, "id"), "route");
  c.hops = flatten_steps(&steps);
  c.gas_usd = float_of(core::field(r, "gasCostUSD"), false);
  c.to_usd = float_of(core::field(r, "toAmountUSD"), false);
  c.from_usd = float_of(core::field(r, "fromAmountUSD"), false);
  // Steps run one after another, so their times add up: 30 and 600 give 630.
  if (steps.is_array())
    for (const json& st : steps) c.duration += duration_of(core::field(core::field(st, "estimate"), "executionDuration"));
  return c;
}

std::expected<json, std::string> quote_routes(std::string_view query) {
  const uint64_t start = core::mono_millis();
  QuoteRequest q;
  // An absent number and an unreadable one look the same here, so both fall back to the caller's
  // default.
  auto num64 = [&](const char* key) -> std::optional<uint64_t> {
    auto v = query_param(query, key);
    return v ? parse_dec_u64(*v) : std::nullopt;
  };
  q.from_chain = num64("fromChain").value_or(4663);
  // A query without a destination chain is therefore a swap on the source chain.
  q.to_chain = num64("toChain").value_or(q.from_chain);
  q.from_token = query_param(query, "fromToken").value_or(std::string(kZeroAddress));
  q.to_token = query_param(query, "toToken").value_or(std::string(kUsdg));
  auto amount_text = query_param(query, "amount");
  if (!amount_text) return Fail("amount");
  auto decimals = [&](const char* key, const std::string& token) -> uint32_t {
    auto v = num64(key);
    if (v && *v <= UINT32_MAX) return static_cast<uint32_t>(*v);
    // The fallback is 18 decimals for a native coin and 6 for a token; check_catalog_token is then
    // given the result together with the token.
    return is_native_token(token) ? 18 : 6;
  };
  q.from_decimals = decimals("fromDecimals", q.from_token);
  q.to_decimals = decimals("toDecimals", q.to_token);

  const auto catalog = build_route_catalog();
  auto from_symbol = check_catalog_token(catalog, q.from_chain, q.from_token, q.from_decimals);
  if (!from_symbol) return Fail(from_symbol.error());
  q.from_symbol = *from_symbol;
  auto to_symbol = check_catalog_token(catalog, q.to_chain, q.to_token, q.to_decimals);
  if (!to_symbol) return Fail(to_symbol.error());
  q.to_symbol = *to_symbol;
  if (q.from_decimals > 38 || q.to_decimals > 38) return Fail("unsupported token precision");
  if (!is_nonzero_address(q.from_token) && !is_native_token(q.from_token)) return Fail("invalid source token");
  if (!is_nonzero_address(q.to_token) && !is_native_token(q.to_token)) return Fail("invalid destination token");
  auto supported = [](uint64_t c) { return c == 1 || c == 4663 || c == 8453 || c == 42161 || c == 43114 || c == 46630; };
  if (!supported(q.from_chain) || !supported(q.to_chain)) return Fail("unsupported chain");
  if (q.from_chain == q.to_chain && eq_ignore_case(q.from_token, q.to_token)) return Fail("choose different assets");
  auto plain = amount_without_grouping(*amount_text);
  if (!plain) return Fail(plain.error());
  auto amount = parse_token_amount(*plain, q.from_decimals);
  if (!amount) return Fail("bad amount");
  // Zero parses correctly, so it needs its own refusal; later steps can rely on a positive amount.
  if (*amount == 0) return Fail("amount too small");
  q.from_amount = *amount;
  q.from_address = query_param(query, "fromAddress").value_or(default_quote_sender());
  if (!is_nonzero_address(q.from_address)) return Fail("invalid sender");
  q.kind = q.from_chain == q.to_chain ? "swap" : "bridge";
  q.book = load_house_book(q.from_chain);

  // The House answers its own pair in either direction, on one chain, without asking the
  // aggregator.
  if (q.book && q.from_chain == q.to_chain &&
      ((eq_ignore_case(q.from_token, q.book->wgo) && eq_ignore_case(q.to_token, q.book->qusd)) ||
       (eq_ignore_case(q.from_token, q.book->qusd) && eq_ignore_case(q.to_token, q.book->wgo)))) {
    auto card = house_quote(q, *q.book);
    if (!card) return Fail(card.error());
    (*card)["ms"] = elapsed_ms(start);
    attach_execution(q, *card);
    return *card;
  }
  // On this chain other pairs, or the House pair when no book was loaded, end here with a card
  // without routes.
  if (q.from_chain == 46630 && q.to_chain == 46630)
    return no_route_card(q, "House trades wgO / QUSD. Use Brisa to mint or redeem OMBRIX / QUSD.");

  // The aggregator: quote, cheapest and fastest routes at once.
  const std::string amount_str = core::u128_to_string(q.from_amount);
  std::expected<json, std::string> quoted = Fail("");
  std::expected<std::vector<json>, std::string> cheapest = Fail(""), fastest = Fail("");
  {
    // Each thread writes only its own result, and all three are joined before any result is read,
    // so no lock is needed. The joins also keep the captured locals alive for as long as the
    // threads use them.
    std::thread a(core::under_current_budget([&] {
      quoted = aggregator_quote(q.from_chain, q.to_chain, q.from_token, q.to_token, amount_str, q.from_address);
    }));
    std::thread b(core::under_current_budget([&] { cheapest = cheapest_routes_job(q, amount_str); }));
    std::thread c(core::under_current_budget([&] { fastest = fastest_routes_job(q, amount_str, q.kind == "bridge"); }));
    a.join();
    b.join();
    c.join();
  }
  std::vector<RouteCandidate> list;
  // Later failures overwrite earlier ones, and the text is used only when no candidate survives.
  std::string last_failure;
  if (!quoted) {
    last_failure = quoted.error();
  } else if (auto e = check_provider_route(*quoted, q)) {
    last_failure = *e;
  } else if (auto e2 = check_step_tx(core::field(*quoted, "transactionRequest"), q)) {
    last_failure = *e2;
  } else {
    list.push_back(quote_candidate(*quoted));
  }
  for (auto* routes : {&cheapest, &fastest}) {
    if (!*routes) {
      last_failure = routes->error();
      continue;
    }
    for (const json& r : **routes) {
      if (auto e = check_route_steps(r, q)) {
        last_failure = *e;
        continue;
      }
      RouteCandidate c = routes_candidate(r);
      // The same tool with the same output counts as one route. The earlier entry stays, so a
      // quote that already has its transaction wins over its copy.
      bool dup = std::any_of(list.begin(), list.end(),
                             [&](const RouteCandidate& o) { return o.tool == c.tool && o.gross_out == c.gross_out; });
      if (!dup) list.push_back(std::move(c));
    }
  }
  if (list.empty()) return no_route_card(q, last_failure);
  // Copied before sorting, so it stays the first accepted answer: the single quote if that passed,
  // otherwise the first accepted route.
  const RouteCandidate reference = list.front();
  sort_score_order(list, q);
  if (list.size() > 5) list.resize(5);
  {
    // Only the best three get a transaction fetched; a fourth and fifth stay in the list as they
    // were.
    size_t n = std::min<size_t>(list.size(), 3);
    std::vector<RouteCandidate> done(n);
    std::vector<std::thread> workers;
    // Each worker gets its candidate copied on this thread and writes only its own slot of a
    // vector that never grows. The loop below can therefore replace list[i] while later workers
    // are still running.
    for (size_t i = 0; i < n; ++i)
      workers.emplace_back(core::under_current_budget(
          [&, i, copy = list[i]]() mutable { done[i] = fetch_step_transaction(std::move(copy), q); }));
    for (size_t i = 0; i < n; ++i) {
      workers[i].join();
      list[i] = std::move(done[i]);
    }
  }
  // The fetched results can change the order, so the front entry is final only after this sort;
  // approval_stage depends on that.
  sort_sim_score_order(list, q);
  json answer = route_card(q, list, &reference);
  answer["ms"] = elapsed_ms(start);
  approval_stage(q, list.front(), answer);
  attach_execution(q, answer);
  return answer;
}

std::string route_quote_api(std::string_view query) {
  // The page waits on the card: the aggregator, step and node calls behind it share one budget.
  core::RequestBudget budget(std::chrono::milliseconds(core::limit("limit.view_ms")));
  auto r = quote_routes(query);
  // Failures also come back as JSON text, marked by "ok" false, so the caller parses one format in
  // both cases.
  if (!r) return core::dump_compact(json{{"error", r.error()}, {"fee_bps", 0}, {"ok", false}});
  return core::dump_compact(*r);
}

}  // namespace ombrix::rhc::route
