#include "rhc/route/aggregator.h"

#include "core/endpoints.h"
#include "core/http.h"
#include "core/url.h"
#include "rhc/calls.h"
#include "rhc/route/book.h"
#include "rhc/route/catalog.h"
#include "rhc/route/effect.h"
#include "rhc/route/quote.h"
#include "rhc/route/sim.h"
#include "rhc/route/validation.h"

namespace ombrix::rhc::route {

namespace {

std::unique_ptr<core::HttpClient> aggregator_http() {
  core::HttpOptions o;
  o.timeout_secs = 9;
  o.max_idle_per_host = 8;
  o.user_agent = "ombrix/0.1";
  return std::make_unique<core::HttpClient>(o);
}

std::string api(const char* path) { return core::endpoint("lifi") + "/v1" + path; }

// A refusal's text: the body's "message", else its "error", when that is a text.
std::string status_error(const json& body, const char* fallback) {
  if (!body.is_object()) return fallback;
  auto it = body.find("message");
  if (it == body.end()) it = body.find("error");
  if (it == body.end() || !it->is_string()) return fallback;
  return it->get<std::string>();
}

const core::Headers kJson = {{"Content-Type", "application/json"}};

}  // namespace

std::expected<json, std::string> aggregator_quote(uint64_t from_chain, uint64_t to_chain, const std::string& from_token,
                                                  const std::string& to_token, const std::string& amount,
                                                  const std::string& sender) {
  auto c = aggregator_http();
  core::FormPairs q = {{"fromChain", std::to_string(from_chain)},
                       {"toChain", std::to_string(to_chain)},
                       {"fromToken", from_token},
                       {"toToken", to_token},
                       {"fromAmount", amount},
                       {"fromAddress", sender},
                       {"toAddress", sender},
                       {"integrator", "ombrix"},
                       {"slippage", "0.005"},
                       {"skipSimulation", "true"}};
  auto r = c->get(api("/quote") + "?" + core::form_urlencoded_serialize(q));
  if (!r) return std::unexpected(r.error().kind == core::HttpErrorKind::Body ? "lifi decode" : "lifi transport");
  auto body = core::parse_lenient(r->body);
  if (!body) return std::unexpected("lifi decode");
  if (r->status < 200 || r->status > 299) return std::unexpected(status_error(*body, "no route"));
  if (body->is_object() && (body->contains("estimate") || body->contains("action"))) return *body;
  return std::unexpected("no route");
}

json routes_body(uint64_t from_chain, uint64_t to_chain, const std::string& from_token, const std::string& to_token,
                 const std::string& amount, const std::string& sender, const std::string& order) {
  json timing{{"routeTimingStrategies",
               json::array({json{{"strategy", "minWaitTime"},
                                 {"minWaitTimeMs", 350},
                                 {"startingExpectedResults", 3},
                                 {"reduceEveryMs", 150}}})}};
  return json{{"fromChainId", from_chain},
              {"toChainId", to_chain},
              {"fromTokenAddress", from_token},
              {"toTokenAddress", to_token},
              {"fromAmount", amount},
              {"fromAddress", sender},
              {"toAddress", sender},
              {"options", json{{"integrator", "ombrix"},
                               {"slippage", 0.005},
                               {"order", order},
                               {"allowSwitchChain", from_chain != to_chain},
                               {"maxPriceImpact", 0.15},
                               {"timing", timing}}}};
}

std::expected<std::vector<json>, std::string> aggregator_routes(uint64_t from_chain, uint64_t to_chain,
                                                                const std::string& from_token, const std::string& to_token,
                                                                const std::string& amount, const std::string& sender,
                                                                const std::string& order) {
  auto c = aggregator_http();
  auto r = c->post(api("/advanced/routes"),
                   core::dump_compact(routes_body(from_chain, to_chain, from_token, to_token, amount, sender, order)), kJson);
  if (!r) return std::unexpected(r.error().kind == core::HttpErrorKind::Body ? "lifi routes decode" : "lifi routes transport");
  auto body = core::parse_lenient(r->body);
  if (!body) return std::unexpected("lifi routes decode");
  if (r->status < 200 || r->status > 299) return std::unexpected(status_error(*body, "no routes"));
  std::vector<json> out;
  if (body->is_object())
    if (auto it = body->find("routes"); it != body->end() && it->is_array())
      for (const json& e : *it) out.push_back(e);
  return out;
}

std::expected<std::vector<json>, std::string> cheapest_routes_job(const QuoteRequest& q, const std::string& amount) {
  return aggregator_routes(q.from_chain, q.to_chain, q.from_token, q.to_token, amount, q.from_address, "CHEAPEST");
}

std::expected<std::vector<json>, std::string> fastest_routes_job(const QuoteRequest& q, const std::string& amount,
                                                                 bool fastest) {
  if (!fastest) return std::vector<json>{};
  return aggregator_routes(q.from_chain, q.to_chain, q.from_token, q.to_token, amount, q.from_address, "FASTEST");
}

RouteCandidate fetch_step_transaction(RouteCandidate c, const QuoteRequest& q) {
  auto fail = [&c](std::string note) {
    c.sim.note = std::move(note);
    c.sim.ran = false;
    return c;
  };
  if (!c.tx.is_object()) {
    if (!c.step) return c;
    auto http = aggregator_http();
    auto r = http->post(api("/advanced/stepTransaction"), core::dump_compact(json{{"step", *c.step}}), kJson);
    if (!r) return fail(r.error().kind == core::HttpErrorKind::Body ? "lifi step decode" : "lifi step transport");
    auto body = core::parse_lenient(r->body);
    if (!body) return fail("lifi step decode");
    if (r->status < 200 || r->status > 299) return fail(status_error(*body, "step failed"));
    if (auto e = check_provider_route(*body, q)) return fail(*e);
    const json* est = body->is_object() && body->contains("estimate") ? &(*body)["estimate"] : nullptr;
    auto dec = [&](const char* key) -> std::optional<u128> {
      if (!est || !est->is_object() || !est->contains(key) || !(*est)[key].is_string()) return std::nullopt;
      return parse_dec_u128((*est)[key].get_ref<const std::string&>());
    };
    auto min = dec("toAmountMin");
    auto out = dec("toAmount");
    if (!min || *min != c.to_min || !out || *out != c.net_out) return fail("Step output changed. Refresh the route.");
    if (auto it = body->find("transactionRequest"); it != body->end() && it->is_object()) c.tx = *it;
    if (!c.tx.is_object()) return fail("step had no tx");
  }
  if (auto e = check_step_tx(c.tx, q)) {
    c.sim.note = *e;
    return c;
  }
  // The target is the chain's known executor, and a contract there.
  if (auto e = check_executor(c.tx, c.step ? &*c.step : nullptr, q)) {
    c.refused = *e;
    return fail(*e);
  }
  const std::string to = c.tx["to"].get<std::string>();
  std::string url = route_rpc(q.from_chain);
  if (url.empty()) return fail("no rpc for chain " + std::to_string(q.from_chain));
  RpcClient node = rpc_client_new(url, 6);
  auto code = eth_getCode(node, to);
  if (!code) return fail(rpc_error_sentence(code.error()));
  if (*code == "0x" || code->empty()) {
    c.refused = "This route's contract " + address_text(to) + " holds no code on " + chain_name(q.from_chain);
    return fail(c.refused);
  }
  c.sim = simulate_step(c, q.from_address);
  // What it does to the wallet, proved for a wallet that can sign (after the exact approval a
  // token source still needs).
  if (!is_nonzero_address(q.from_address) || eq_ignore_case(q.from_address, default_quote_sender())) return c;
  if (!is_native_token(q.from_token)) {
    auto allowance = view_u128(node, q.from_token, allowance_data(q.from_address, to));
    if (!allowance) {
      c.refused = c.sim.note = "The wallet's allowance for this route could not be read";
      c.sim.ok = false;
      return c;
    }
    c.needs_approval = *allowance < q.from_amount;
  }
  auto effect = prove_effect(c.tx, q, c.to_min, c.needs_approval);
  if (!effect) {
    c.refused = c.sim.note = effect.error();
    c.sim.ok = false;
    return c;
  }
  c.effect = effect->text;
  return c;
}

}  // namespace ombrix::rhc::route
