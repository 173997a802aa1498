/*
 * Keeps the transactions a card offered in one mutex-guarded queue, from the moment the card is
 * finished until one is taken for signing. attach_execution hands the card's route or approval to
 * register_reviewed_route, which builds the question from the same fields it stores and returns an
 * id for the card. reviewed_route_question looks an id up without using it, while authorize_route
 * removes the entry first and compares afterwards, so an id gets one attempt. check_quote_expiry
 * then tests the age of an entry that has already left the queue.
 */
#include "rhc/route/execution.h"

#include <atomic>
#include <deque>
#include <mutex>

#include "core/clock.h"
#include "core/digest.h"
#include "core/fresh_state.h"
#include "core/keccak.h"
#include "rhc/address.h"
#include "rhc/route/card.h"
#include "rhc/route/catalog.h"
#include "rhc/route/effect.h"

namespace ombrix::rhc::route {

namespace {

// The queue keeps no trace of removed entries, so an unknown, used, pruned or pushed-out id gets
// this same text.
constexpr const char* kMissing = "Quote missing or already used. Refresh it.";
constexpr const char* kExpired = "Quote expired. Refresh and review again.";

// The mutex and the queue are never freed, so they stay usable while static destructors run at
// exit.
std::mutex& g_mu = *new std::mutex;
std::deque<ReviewedRoute>& g_queue = *new std::deque<ReviewedRoute>;
// The constant exists for its initializer, which registers the callback; once that has run, ids
// given out earlier are answered with kMissing.
[[maybe_unused]] const bool g_routes_fresh = core::register_fresh_state([] {
  std::lock_guard lk(g_mu);
  g_queue.clear();
});
// Goes into the hashed text of the id, so registering the same transaction twice still gives two
// ids.
std::atomic<uint64_t> g_seq{1};

// Counts whole seconds: an age of 44999 ms gives 44 and is still valid, 45000 ms gives 45 and is
// expired.
bool expired(const ReviewedRoute& r) { return (core::mono_millis() - r.created) / 1000 >= kRouteLifetimeMs / 1000; }

// The caller must hold g_mu.
void prune_reviewed_routes() { std::erase_if(g_queue, expired); }
// The caller must hold g_mu and the queue must not be empty. Entries are added at the back, so the
// front is the oldest.
ReviewedRoute pop_reviewed_route() {
  ReviewedRoute r = std::move(g_queue.front());
  g_queue.pop_front();
  return r;
}

std::string selector_of(const char* sig) {
  auto s = abi_selector(sig);
  return hex_0x(std::span<const uint8_t>(s.data(), s.size()));
}

// The address and the amount word of ABI arguments (hex without "0x"), by word.
std::optional<std::string> arg_address(std::string_view args, size_t i) {
  if (args.size() < (i + 1) * 64) return std::nullopt;
  std::string_view w = args.substr(i * 64, 64);
  // An address fills the low 20 bytes of its 32-byte word, so the first 24 hex digits must be
  // zero; otherwise the word is not shown as an address.
  if (w.substr(0, 24).find_first_not_of('0') != std::string_view::npos) return std::nullopt;
  return address_text("0x" + std::string(w.substr(24)));
}
std::optional<u128> arg_amount(std::string_view args, size_t i) {
  if (args.size() < (i + 1) * 64) return std::nullopt;
  std::string_view w = args.substr(i * 64, 64);
  // Only the low 16 bytes fit u128. A larger amount, such as an unlimited approval of all f
  // digits, is reported as unreadable instead of being cut to a smaller number.
  if (w.substr(0, 32).find_first_not_of('0') != std::string_view::npos) return std::nullopt;
  return core::u128_from_hex(w.substr(32));
}

}  // namespace

std::string call_words(const QuoteRequest& q, const std::string& to, const std::string& data) {
  std::string_view d = data;
  if (d.size() < 10 || !d.starts_with("0x") || !core::all_hex_digits(d.substr(2))) return "data that cannot be read";
  std::string sel(d.substr(0, 10));
  // The comparisons with selector_of are exact, so upper-case digits are lowered first.
  for (char& c : sel) c = static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
  std::string_view args = d.substr(10);
  // The source token's decimals and symbol apply only when the call goes to that token; for
  // another contract the amount stays in base units.
  const bool source = !is_native_token(q.from_token) && eq_ignore_case(to, q.from_token);
  auto amount = [&](size_t i) -> std::string {
    auto v = arg_amount(args, i);
    if (!v) return "an amount that cannot be read";
    return source ? amount_display(*v, q.from_decimals) + " " + q.from_symbol : core::u128_to_string(*v) + " base units";
  };
  auto who = [&](size_t i) { return arg_address(args, i).value_or("an address that cannot be read"); };
  if (sel == selector_of("approve(address,uint256)")) return "approve (spender " + who(0) + ", amount " + amount(1) + ")";
  if (sel == selector_of("transfer(address,uint256)")) return "transfer (recipient " + who(0) + ", amount " + amount(1) + ")";
  if (sel == selector_of("transferFrom(address,address,uint256)"))
    return "transferFrom (from " + who(0) + ", recipient " + who(1) + ", amount " + amount(2) + ")";
  if (sel == selector_of("swapExact(bool,uint256,uint256)")) return "swapExact (House swap)";
  if (eq_ignore_case(to, known_executor(q.from_chain))) return std::string(kExecutorName) + " route call " + sel;
  return "call " + sel;
}

std::optional<std::string> register_reviewed_route(const QuoteRequest& q, const json& tx, const std::string& effect) {
  if (effect.empty()) return std::nullopt;
  if (!tx.is_object()) return std::nullopt;
  auto to = tx.find("to");
  auto data = tx.find("data");
  if (to == tx.end() || !to->is_string() || data == tx.end() || !data->is_string()) return std::nullopt;
  // A missing or non-text value counts as zero. The text is stored as it came, and authorize_route
  // compares it exactly, so "0x0" and "0x00" do not match.
  std::string value = "0x0";
  if (auto v = tx.find("value"); v != tx.end() && v->is_string()) value = v->get<std::string>();
  std::optional<uint64_t> chain;
  if (auto c = tx.find("chainId"); c != tx.end()) {
    if (c->is_number_integer()) chain = json_uint(*c);
    else if (c->is_string()) chain = parse_chain_id(c->get_ref<const std::string&>());
  }
  if (!chain) return std::nullopt;
  // A quote asked without a wallet carries default_quote_sender(), so it can be priced but gets no
  // execution id.
  if (!is_nonzero_address(q.from_address) || eq_ignore_case(q.from_address, default_quote_sender())) return std::nullopt;
  if (!is_nonzero_address(to->get_ref<const std::string&>()) || *chain != q.from_chain) return std::nullopt;
  uint64_t seq = g_seq.fetch_add(1);
  std::string text = std::to_string(seq) + ":" + q.from_address + ":" + core::u128_to_string(q.from_amount) + ":" +
                     core::dump_compact(tx);
  auto digest = core::keccak256(text);
  std::string id = hex_0x(digest).substr(2);
  // A value the wallet cannot read is refused when signed; the question says so.
  auto wei = native_value(value);
  std::string native = wei ? amount_display(*wei, 18) + " " + native_symbol(build_route_catalog(), *chain)
                           : std::string("a value that cannot be read");
  std::string question = std::string(q.kind == "bridge" ? "Sign this bridge transaction?" : "Sign this swap transaction?") +
                         "\n" + effect + "\nCall: " + call_words(q, to->get<std::string>(), data->get<std::string>()) +
                         "\nNative value: " + native +
                         "\nNetwork: " + chain_name(*chain) + "\nCall SHA-256: " + core::sha256_hex(data->get<std::string>());
  ReviewedRoute entry{id,       q.from_address, to->get<std::string>(), data->get<std::string>(), value, std::move(question),
                      core::mono_millis(), *chain};
  std::lock_guard lk(g_mu);
  prune_reviewed_routes();
  // With 64 entries waiting, the oldest is dropped to leave 63 before the new one goes in, so the
  // queue never exceeds the cap.
  if (g_queue.size() > kReviewedRouteCap - 1) (void)pop_reviewed_route();
  g_queue.push_back(std::move(entry));
  return id;
}

void attach_execution(const QuoteRequest& q, json& card) {
  card["expires_in_ms"] = kRouteLifetimeMs;
  auto words = [](const json& o) { return o.is_object() ? o.value("effect", std::string()) : std::string(); };
  if (card.value("payable", false) == true) {
    if (auto id = register_reviewed_route(q, card["tx"], words(card))) card["execution_id"] = *id;
    else card["payable"] = false;
  }
  // approval_stage turns "payable" off when it asks for an approval, so such a card gets an id for
  // the approval alone.
  if (card.contains("needs_approve") && card["needs_approve"] == true) {
    if (auto id = card["approve"].is_object() ? register_reviewed_route(q, card["approve"], words(card["approve"])) : std::nullopt)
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
  // Taken out before any check, so an expired or differing attempt also uses up the id and the
  // route must be quoted again.
  ReviewedRoute r = std::move(*it);
  g_queue.erase(it);
  if (expired(r)) return std::unexpected(kExpired);
  // Addresses and call data are hex, where letter case carries no meaning; the value text and the
  // chain must be identical.
  if (!eq_ignore_case(from, r.from) || !eq_ignore_case(to, r.to) || !eq_ignore_case(data, r.data) || value != r.value ||
      chain_id != r.chain_id)
    return std::unexpected("Transaction differs from the reviewed route.");
  return r;
}

std::optional<std::string> reviewed_route_question(const std::string& execution_id, const std::string& to,
                                                   const std::string& data, const std::string& value, uint64_t chain_id) {
  std::lock_guard lk(g_mu);
  auto it = std::find_if(g_queue.begin(), g_queue.end(), [&](const ReviewedRoute& r) { return r.execution_id == execution_id; });
  if (it == g_queue.end() || expired(*it)) return std::nullopt;
  if (!eq_ignore_case(to, it->to) || !eq_ignore_case(data, it->data) || value != it->value || chain_id != it->chain_id)
    return std::nullopt;
  return it->question;
}

std::expected<void, std::string> check_quote_expiry(const ReviewedRoute& route) {
  if (expired(route)) return std::unexpected(kExpired);
  return {};
}

// Can include expired entries, since pruning happens only when a new one is registered.
size_t reviewed_route_count() {
  std::lock_guard lk(g_mu);
  return g_queue.size();
}

}  // namespace ombrix::rhc::route
