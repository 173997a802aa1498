#include "rhc/route/execution.h"

#include <atomic>
#include <deque>
#include <mutex>

#include "core/clock.h"
#include "core/fresh_state.h"
#include "core/keccak.h"
#include "rhc/address.h"
#include "rhc/route/catalog.h"

namespace ombrix::rhc::route {

namespace {

constexpr const char* kMissing = "Quote missing or already used. Refresh it.";
constexpr const char* kExpired = "Quote expired. Refresh and review again.";

std::mutex& g_mu = *new std::mutex;
std::deque<ReviewedRoute>& g_queue = *new std::deque<ReviewedRoute>;
[[maybe_unused]] const bool g_routes_fresh = core::register_fresh_state([] {
  std::lock_guard lk(g_mu);
  g_queue.clear();
});
std::atomic<uint64_t> g_seq{1};

bool expired(const ReviewedRoute& r) { return (core::mono_millis() - r.created) / 1000 >= kRouteLifetimeMs / 1000; }

void prune_reviewed_routes() { std::erase_if(g_queue, expired); }
ReviewedRoute pop_reviewed_route() {
  ReviewedRoute r = std::move(g_queue.front());
  g_queue.pop_front();
  return r;
}

}  // namespace

std::optional<std::string> register_reviewed_route(const QuoteRequest& q, const json& tx) {
  if (!tx.is_object()) return std::nullopt;
  auto to = tx.find("to");
  auto data = tx.find("data");
  if (to == tx.end() || !to->is_string() || data == tx.end() || !data->is_string()) return std::nullopt;
  std::string value = "0x0";
  if (auto v = tx.find("value"); v != tx.end() && v->is_string()) value = v->get<std::string>();
  std::optional<uint64_t> chain;
  if (auto c = tx.find("chainId"); c != tx.end()) {
    if (c->is_number_integer()) chain = json_uint(*c);
    else if (c->is_string()) chain = parse_chain_id(c->get_ref<const std::string&>());
  }
  if (!chain) return std::nullopt;
  if (!is_nonzero_address(q.from_address) || eq_ignore_case(q.from_address, default_quote_sender())) return std::nullopt;
  if (!is_nonzero_address(to->get_ref<const std::string&>()) || *chain != q.from_chain) return std::nullopt;
  uint64_t seq = g_seq.fetch_add(1);
  std::string text = std::to_string(seq) + ":" + q.from_address + ":" + core::u128_to_string(q.from_amount) + ":" +
                     core::dump_compact(tx);
  auto digest = core::keccak256(text);
  std::string id = hex_0x(digest).substr(2);
  ReviewedRoute entry{id, q.from_address, to->get<std::string>(), data->get<std::string>(), value, core::mono_millis(), *chain};
  std::lock_guard lk(g_mu);
  prune_reviewed_routes();
  if (g_queue.size() > kReviewedRouteCap - 1) (void)pop_reviewed_route();
  g_queue.push_back(std::move(entry));
  return id;
}

void attach_execution(const QuoteRequest& q, json& card) {
  card["expires_in_ms"] = kRouteLifetimeMs;
  if (card.value("payable", false) == true) {
    if (auto id = register_reviewed_route(q, card["tx"])) card["execution_id"] = *id;
    else card["payable"] = false;
  }
  if (card.contains("needs_approve") && card["needs_approve"] == true) {
    if (auto id = card["approve"].is_object() ? register_reviewed_route(q, card["approve"]) : std::nullopt)
      card["approve"]["execution_id"] = *id;
    else card["needs_approve"] = false;
  }
}

std::expected<ReviewedRoute, std::string> authorize_route(const std::string& execution_id, const std::string& from,
                                                          const std::string& to, const std::string& data,
                                                          const std::string& value, uint64_t chain_id) {
  std::lock_guard lk(g_mu);
  auto it = std::find_if(g_queue.begin(), g_queue.end(), [&](const ReviewedRoute& r) { return r.execution_id == execution_id; });
  if (it == g_queue.end()) return std::unexpected(kMissing);
  ReviewedRoute r = std::move(*it);
  g_queue.erase(it);
  if (expired(r)) return std::unexpected(kExpired);
  if (!eq_ignore_case(from, r.from) || !eq_ignore_case(to, r.to) || !eq_ignore_case(data, r.data) || value != r.value ||
      chain_id != r.chain_id)
    return std::unexpected("Transaction differs from the reviewed route.");
  return r;
}

std::expected<void, std::string> check_quote_expiry(const ReviewedRoute& route) {
  if (expired(route)) return std::unexpected(kExpired);
  return {};
}

size_t reviewed_route_count() {
  std::lock_guard lk(g_mu);
  return g_queue.size();
}

}  // namespace ombrix::rhc::route
