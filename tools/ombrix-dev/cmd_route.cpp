// Routing subcommands: route-quote, route-tokens, route-calldata, route-revert, route-score, and the
// routing side of route-check (a provider step, route or transaction against a quote request).
#include "command.h"
#include "rhc/route/card.h"
#include "rhc/route/catalog.h"
#include "rhc/route/quote.h"
#include "rhc/route/sim.h"
#include "rhc/route/validation.h"

namespace {
using namespace ombrix;
using namespace ombrix::rhc::route;
using nlohmann::json;
using dev::UsageError;

// The request a check or a score is made against: a quote query text, read like the quote's.
QuoteRequest quote_request_of(const json& in) {
  // The type is tested before the assignment below, so a missing or non-text request ends in a
  // usage error and not in a JSON exception.
  if (!in.contains("request") || !in["request"].is_string()) throw UsageError("\"request\" must be a quote query text");
  const std::string query = in["request"];
  QuoteRequest q;
  // A parameter that is absent and one that is not a decimal number both take the default, so
  // "fromChain=abc" reads as chain 4663 and raises no error.
  auto num = [&](const char* k, uint64_t d) {
    auto v = query_param(query, k);
    auto n = v ? parse_dec_u64(*v) : std::nullopt;
    return n.value_or(d);
  };
  q.from_chain = num("fromChain", 4663);
  // The destination falls back to the source chain, not to a fixed one. "fromChain=1" alone is
  // therefore a swap on chain 1, while adding "toChain=4663" makes it a bridge.
  q.to_chain = num("toChain", q.from_chain);
  q.kind = q.from_chain == q.to_chain ? "swap" : "bridge";
  q.from_token = query_param(query, "fromToken").value_or("0x0000000000000000000000000000000000000000");
  q.to_token = query_param(query, "toToken").value_or("0x5fc5360D0400a0Fd4f2af552ADD042D716F1d168");
  // Both tokens must be set by now, because the default depends on them: 18 decimals for a native
  // token, 6 for another. A non-native token with other decimals has to state them in the query.
  q.from_decimals = static_cast<uint32_t>(num("fromDecimals", is_native_token(q.from_token) ? 18 : 6));
  q.to_decimals = static_cast<uint32_t>(num("toDecimals", is_native_token(q.to_token) ? 18 : 6));
  q.from_address = query_param(query, "fromAddress").value_or(default_quote_sender());
  // This needs from_decimals, so it comes after the decimals. The amount is also the one query
  // value with no usable default: chains, tokens and decimals fall back, but a failed parse here
  // stops the command.
  auto amount = parse_token_amount(query_param(query, "amount").value_or(""), q.from_decimals);
  if (!amount) throw UsageError("the request needs a valid amount");
  q.from_amount = *amount;
  return q;
}

// Shared by the call data and score commands. No decimals are applied, and an unreadable value
// becomes a usage error, so callers get a plain number and not an optional.
u128 amount_arg(const json& v) {
  auto a = core::u128_of(v);
  if (!a) throw UsageError("amounts are decimal texts of base units");
  return *a;
}

dev::Register quote_cmd("route-quote", "QUERY: the quote answer, in process, against the configured endpoints",
                        [](const auto& args) {
                          if (args.size() != 1) throw UsageError("one query text");
                          return json::parse(route_quote_api(args[0]));
                        });

dev::Register tokens_cmd("route-tokens", "[QUERY]: the tokens answer (\"chain=46630\" filters)", [](const auto& args) {
  return json::parse(route_tokens_api(args.empty() ? "" : args[0]));
});

// The keys are tried in the order approve, allowance, balance, swap_exact. The first one present
// decides the answer and the others are ignored.
dev::Register calldata_cmd(
    "route-calldata",
    "{\"approve\":[SPENDER,AMOUNT]} | {\"allowance\":[OWNER,SPENDER]} | {\"balance\":HOLDER} | "
    "{\"swap_exact\":[SELL_WGO,AMOUNT,MIN]}: the call data",
    [](const auto& args) {
      json in = dev::json_arg(args, 0);
      // Checks only that the value is a text. Whether it is a well-formed address is left to the
      // encoder it is passed to.
      auto text = [](const json& v) {
        if (!v.is_string()) throw UsageError("addresses are texts");
        return v.get<std::string>();
      };
      if (in.contains("approve")) return json(approve_data(text(in["approve"].at(0)), amount_arg(in["approve"].at(1))));
      if (in.contains("allowance")) return json(allowance_data(text(in["allowance"].at(0)), text(in["allowance"].at(1))));
      if (in.contains("balance")) return json(balance_data(text(in["balance"])));
      if (in.contains("swap_exact")) {
        const json& a = in["swap_exact"];
        if (!a.at(0).is_boolean()) throw UsageError("SELL_WGO is true or false");
        return json(swap_exact_data(a.at(0).get<bool>(), amount_arg(a.at(1)), amount_arg(a.at(2))));
      }
      throw UsageError("give \"approve\", \"allowance\", \"balance\" or \"swap_exact\"");
    });

dev::Register revert_cmd("route-revert", "ERROR_TEXT: the revert reason a card shows", [](const auto& args) {
  if (args.size() != 1) throw UsageError("one error text");
  return json(decode_revert(args[0]));
});

dev::Register score_cmd(
    "route-score",
    "{\"request\":QUERY,\"candidates\":[{\"tool\",\"net_out\",\"gross_out\",\"gas_usd\",\"to_usd\",\"ok\",\"gas\","
    "\"gas_price\"}..]}: each score, the two orders, and the card's texts",
    [](const auto& args) {
      json in = dev::json_arg(args, 0);
      QuoteRequest q = quote_request_of(in);
      // The request reader leaves the symbols unset, so fixed ones are put in before the card is
      // built.
      q.from_symbol = "IN";
      q.to_symbol = "OUT";
      // An empty array is refused because the answer below reads the card's best route, which
      // needs at least one candidate.
      if (!in.contains("candidates") || !in["candidates"].is_array() || in["candidates"].empty())
        throw UsageError("\"candidates\" must be a non-empty array");
      std::vector<RouteCandidate> list;
      for (const json& c : in["candidates"]) {
        RouteCandidate r;
        // The default name is the candidate's position, since the list holds those already read:
        // an unnamed third entry becomes "t2". Both orders are reported by this name, so
        // duplicates cannot be told apart in the output.
        r.tool = c.value("tool", "t" + std::to_string(list.size()));
        r.id = r.tool;
        r.net_out = amount_arg(c.value("net_out", json("0")));
        r.gross_out = c.contains("gross_out") ? amount_arg(c["gross_out"]) : r.net_out;
        r.to_min = r.net_out;
        r.gas_usd = c.value("gas_usd", 0.0);
        r.to_usd = c.value("to_usd", 0.0);
        // One flag sets both fields, so a candidate without "ok" counts as never simulated. A
        // simulation that ran and failed cannot be expressed here.
        r.sim.ok = r.sim.ran = c.value("ok", false);
        r.sim.gas = c.value("gas", uint64_t{0});
        r.sim.gas_price = c.contains("gas_price") ? amount_arg(c["gas_price"]) : 0;
        r.tx = json{{"to", "0x"}};
        list.push_back(std::move(r));
      }
      // Scores follow the input order, so scores[i] belongs to candidates[i] whatever the two
      // sorts do.
      json scores = json::array();
      for (const auto& c : list) scores.push_back(signed_amount_text(route_score(c, q)));
      // Sorts a copy, so each order starts from the input order and the second sort does not see
      // the first one's result. It returns the names and the sorted candidates; the card needs the
      // latter.
      auto order = [&](auto sort) {
        auto copy = list;
        sort(copy, q);
        json out = json::array();
        for (const auto& c : copy) out.push_back(c.tool);
        return std::pair{out, copy};
      };
      json first = order(sort_score_order).first;
      auto [second, ranked] = order(sort_sim_score_order);
      json card = route_card(q, ranked, nullptr);
      return json{{"scores", scores},
                  {"score_order", first},
                  {"sim_score_order", second},
                  {"why", card["best"]["why"]},
                  {"note", card["note"]},
                  {"to_display", card["to_display"]}};
    });

}  // namespace

namespace ombrix::dev {

json routing_check(const json& in) {
  // The request is read first, so a bad one is reported even when the value to check is missing
  // too. After that "step" wins over "route", and "route" over "tx". The answer is null when the
  // check returns nothing, otherwise the value it returned.
  QuoteRequest q = quote_request_of(in);
  Check r;
  if (in.contains("step")) r = check_provider_route(in["step"], q);
  else if (in.contains("route")) r = check_route_steps(in["route"], q);
  else if (in.contains("tx")) r = check_step_tx(in["tx"], q);
  else throw UsageError("give \"step\", \"route\" or \"tx\"");
  return r ? json(*r) : json(nullptr);
}

}  // namespace ombrix::dev
