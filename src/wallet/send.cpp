/*
 * Turns the page's texts into a checked send of ETH or a token and hands it to the chain.
 * review_send reads the texts without the network, plan_send tests the result against balances and
 * works out the fee, and submit_send signs, sends and waits for the receipt. wallet_send runs all
 * three in that order at signing and looks a name up again in between, so nothing rests on checks
 * made when the review was shown. The name registry callback is the state shared here, kept under
 * its own mutex.
 */
#include "wallet/send.h"

#include <mutex>
#include <variant>

#include "core/text.h"
#include "rhc/abi.h"
#include "rhc/calls.h"
#include "rhc/send.h"
#include "wallet/amount.h"
#include "wallet/snapshot.h"

namespace ombrix::wallet {

using core::u128;

namespace {

bool label_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

// A row of review_send's table: the id the page sends, the places of the decimal point and the
// unit shown.
struct Asset {
  const char* id;
  unsigned decimals;
  const char* symbol;
};

// A .hood name of an ASCII label (see qns_name), or nothing.
std::optional<std::string> hood_label_name(std::string_view text) {
  // Lower case comes first so that ".HOOD" and "0X" are recognised below.
  std::string name = core::ascii_lower(text);
  // One suffix is removed: "a.hood.hood" leaves "a.hood", which the letter test refuses for its
  // dot.
  if (name.ends_with(".hood")) name.resize(name.size() - 5);
  // The lengths are those of the bare label, so "a.hood" is too short. Refusing "0x" keeps an
  // address with a digit missing from being looked up as a name.
  if (name.size() < 2 || name.size() > kMaxNameLabel || name.starts_with("0x")) return std::nullopt;
  for (char c : name)
    if (!label_char(c)) return std::nullopt;
  return name + ".hood";
}

}  // namespace

std::optional<std::string> qns_name(std::string_view text) {
  // Blanks go before the at signs: " @@Alice.hood " becomes "alice.hood", while "@ alice" keeps
  // its inner blank and is refused.
  std::string_view t = core::trim_space(text);
  while (!t.empty() && t.front() == '@') t.remove_prefix(1);
  return hood_label_name(t);
}

namespace {

std::mutex g_registry_m;
std::function<std::optional<rhc::Address>()> g_registry;

// The callback runs with the mutex held, so it must not call set_name_registry or start a lookup
// itself: std::mutex is not recursive and the thread would block on itself.
std::optional<rhc::Address> known_registry() {
  std::lock_guard lk(g_registry_m);
  return g_registry ? g_registry() : std::nullopt;
}

// The recipient text without blanks and leading at signs: an address (checksum case rule), or
// the name it stands for.
std::expected<std::variant<rhc::Address, std::string>, WalletError> recipient_text(std::string_view text) {
  std::string_view t = core::trim_space(text);
  while (!t.empty() && t.front() == '@') t.remove_prefix(1);
  if (auto a = rhc::parse_address(t)) {
    // A mixed case that is not the checksum: a mistyped or altered address.
    if (!rhc::checksum_case_ok(t)) return std::unexpected(WalletError::text(std::string(kBadRecipient)));
    return *a;
  }
  auto name = hood_label_name(t);
  if (!name) return std::unexpected(WalletError::text(std::string(kBadRecipient)));
  return *name;
}

// Asks the registry contract for the address of a full name, ".hood" included, through a read-only
// call. Nothing is cached, so each call gives the registry's answer of that moment.
std::expected<rhc::Address, WalletError> lookup_name(const WalletCtx& ctx, const std::string& name) {
  // The callback is consulted on the testnet only; elsewhere the lookup ends before any request.
  std::optional<rhc::Address> registry = ctx.chain_id == kTestnetChainId ? known_registry() : std::nullopt;
  if (!registry) return std::unexpected(WalletError::text(std::string(kNoRegistry)));
  auto data = rhc::calldata_bytes("resolveName(string)",
                                  std::span(reinterpret_cast<const uint8_t*>(name.data()), name.size()));
  rhc::CallArgs call{.from = "0x0000000000000000000000000000000000000000",
                     .to = rhc::hex_0x(*registry),
                     .data = rhc::hex_0x(data),
                     .state_override = std::nullopt};
  auto r = rhc::eth_call(ctx.client, call);
  if (!r) return std::unexpected(WalletError::text(rhc::rpc_error_sentence(r.error())));
  std::string hex;
  if (auto at = r->find("0x"); at != std::string::npos) hex = r->substr(at + 2);
  auto bytes = rhc::parse_hex_bytes(hex);
  if (!bytes) return std::unexpected(WalletError::of(WalletErrorKind::Rpc));
  rhc::Address out;
  // Stays true until a byte other than 0 turns up; an all-zero address means the name is not
  // registered.
  bool zero = true;
  if (bytes->size() >= 64) {
    // The address is the last 20 bytes of the second 32-byte word: 32 + 12 bytes of padding = 44,
    // up to byte 63. That is why fewer than 64 bytes cannot hold an answer.
    for (size_t i = 0; i < 20; ++i) {
      out.bytes[i] = (*bytes)[44 + i];
      zero &= out.bytes[i] == 0;
    }
  }
  if (bytes->size() < 64 || zero) return std::unexpected(WalletError::text(name + " is not on QNS"));
  return out;
}

}  // namespace

void set_name_registry(std::function<std::optional<rhc::Address>()> registry) {
  std::lock_guard lk(g_registry_m);
  g_registry = std::move(registry);
}

// An address comes back without any request; only a name needs the node.
std::expected<rhc::Address, WalletError> resolve_recipient(const WalletCtx& ctx, std::string_view text) {
  auto r = recipient_text(text);
  if (!r) return std::unexpected(r.error());
  if (auto* a = std::get_if<rhc::Address>(&*r)) return *a;
  return lookup_name(ctx, std::get<std::string>(*r));
}

std::expected<SendReview, WalletError> review_send(std::string_view asset, std::string_view to, std::string_view amt,
                                                   std::string_view bound) {
  // The checks run recipient, asset, amount, and the first to fail gives the message. For a plain
  // address `bound` is not looked at.
  SendReview out;
  auto r = recipient_text(to);
  if (!r) return std::unexpected(r.error());
  if (auto* a = std::get_if<rhc::Address>(&*r)) {
    out.to = *a;
  } else {
    // A filled name is what makes wallet_send repeat the lookup before it signs.
    out.name = std::get<std::string>(*r);
    auto b = rhc::parse_address(bound);
    // 42 characters are "0x" and 40 hex digits; a text of another length is refused even if it
    // parses.
    if (!b || core::trim_space(bound).size() != 42) return std::unexpected(WalletError::text(std::string(kNameUnreviewed)));
    out.to = *b;
  }
  static constexpr Asset kAssets[] = {{"eth", 18, "ETH"},       {"usdg", 6, "USDG"}, {"qusd", 18, "QUSD"},
                                      {"ombrix", 18, "OMBRIX"}, {"o", 18, "OMBRIX"}, {"weth", 18, "WETH"}};
  const std::string id = core::ascii_lower(core::trim_space(asset));
  const Asset* found = nullptr;
  for (const Asset& a : kAssets)
    if (id == a.id) found = &a;
  if (!found) return std::unexpected(WalletError::text("pick OMBRIX, QUSD, USDG, or ETH"));
  // The alias must be replaced here: plan_send knows only "ombrix", and an "o" would slip past its
  // mainnet test and end in its last choice, the WETH contract.
  out.asset = id == "o" ? "ombrix" : id;
  out.symbol = found->symbol;
  out.decimals = found->decimals;
  // The decimals set the scale: "1.5" is 1500000 units of USDG with its 6 places.
  auto amount = parse_amount(amt, out.decimals);
  if (!amount) return std::unexpected(WalletError::text(amount.error()));
  if (*amount == 0) return std::unexpected(WalletError::text("enter an amount"));
  out.amount = *amount;
  return out;
}

std::string review_amount_text(const SendReview& r) { return format_units(r.amount, r.decimals) + " " + r.symbol; }

std::string review_recipient_text(const SendReview& r) {
  std::string out = rhc::checksum_address(r.to);
  if (!r.name.empty()) out += " (" + r.name + ")";
  return out;
}

std::expected<std::string, WalletError> submit_send(WalletCtx& ctx, const std::optional<rhc::Address>& to, u128 value,
                                                    const rhc::Bytes& data) {
  // Taken before the pending check and kept until the return, so it spans the check, the signing
  // and the wait for the receipt, up to about 32 seconds (80 x 400 ms).
  auto guard = rhc::begin_send();
  if (!guard) return std::unexpected(guard.error());
  const std::string from = rhc::hex_0x(ctx.signer.address());
  if (auto p = rhc::ensure_no_pending(from, ctx.chain_id); !p) return std::unexpected(p.error());
  rhc::SendRequest req{.chain_id = ctx.chain_id, .to = to, .value = value, .data = data};
  // Empty data marks a plain ETH send. It gets 100000 gas as fallback and as the least limit; a
  // token call gets 200000 as fallback and no least limit. plan_send uses the same figures for the
  // fee it shows, so the two must change together.
  rhc::SendSettings settings{.fallback_estimate = data.empty() ? kPlainFallbackGas : kTokenFallbackGas,
                             .min_gas_limit = data.empty() ? kPlainFallbackGas : 0u,
                             .receipt_attempts = kReceiptAttempts,
                             .receipt_interval_ms = kReceiptIntervalMs};
  auto out = rhc::send_transaction(*guard, ctx.client, ctx.signer, req, settings);
  if (!out) return std::unexpected(out.error());
  if (!out->receipt) return out->hash;  // not seen in time: the journal keeps it pending
  const core::json& rc = *out->receipt;
  // Only the text "0x1" counts as success; a receipt with another status, or with none, is
  // reported as reverted.
  if (rc.is_object() && rc.contains("status") && rc["status"] == "0x1") return out->hash;
  return std::unexpected(WalletError::text("tx reverted"));
}

namespace {

u128 gas_reserve(const WalletCtx& ctx) { return ctx.testnet ? kGasReserveTestnet : kGasReserveMainnet; }

}  // namespace

std::expected<SendPlan, WalletError> plan_send(const WalletCtx& ctx, const SendReview& r, const rhc::Address& from) {
  // The testnet-only tokens, this device as the recipient, the token this network has.
  if (!ctx.testnet && r.asset == "qusd") return std::unexpected(WalletError::text("$QUSD spend is testnet 46630 only"));
  if (!ctx.testnet && r.asset == "ombrix") return std::unexpected(WalletError::text("$OMBRIX spend is testnet 46630 only"));
  if (r.to == from) return std::unexpected(WalletError::text("that is this device"));
  SendPlan plan;
  if (r.asset != "eth") {
    // The last choice stands for "weth" and relies on review_send letting no other id through. A
    // new asset needs its own branch here.
    const std::string token_text = r.asset == "usdg"     ? ctx.usdg
                                   : r.asset == "qusd"   ? ctx.qusd
                                   : r.asset == "ombrix" ? ctx.ombrix
                                                         : std::string(kWethAddress);
    auto token = rhc::parse_address(token_text);
    // A configured text that is no address means this network lacks the token.
    if (!token) {
      if (r.asset == "qusd") return std::unexpected(WalletError::text("no $QUSD on this net"));
      if (r.asset == "ombrix") return std::unexpected(WalletError::text("no $OMBRIX on this net \u2014 deploy the market"));
      return std::unexpected(WalletError::of(WalletErrorKind::Rpc));
    }
    plan.token = *token;
    // The transaction itself goes to the token contract; the recipient and the amount travel
    // inside this call.
    plan.data = rhc::calldata_address_uint("transfer(address,uint256)", r.to, r.amount);
  }
  const std::string from_text = rhc::hex_0x(from);
  // The balances the send is paid from: ETH for the value and the network's reserve for gas, the
  // token for its amount.
  auto balance = rhc::eth_getBalance(ctx.client, from_text);
  if (!balance) return std::unexpected(WalletError::text(rhc::rpc_error_sentence(balance.error())));
  const u128 reserve = gas_reserve(ctx);
  if (r.asset == "eth") {
    // Stops at the largest value instead of wrapping round to a small sum that a balance could
    // pass; no balance is above that value, so such an amount is refused.
    const u128 need = r.amount > core::U128_MAX - reserve ? core::U128_MAX : r.amount + reserve;
    // Strictly above: on the testnet an amount of 1 wei needs 25000000000001, so the balance must
    // be at least 25000000000002.
    if (!(*balance > need)) return std::unexpected(WalletError::text("not enough ETH for gas"));
  } else {
    // Here a balance equal to the reserve is enough, since no ETH leaves as value.
    if (*balance < reserve) return std::unexpected(WalletError::text("need ETH for gas"));
    auto held = erc20_balance_of(ctx, rhc::hex_0x(*plan.token), from_text);
    if (!held) return std::unexpected(held.error());
    if (*held < r.amount) return std::unexpected(WalletError::text("not enough " + r.symbol));
  }
  // The fee the signature allows, by the send's own rules: the gas limit its estimate gives (or its
  // fallback) times the fee cap.
  const bool plain = plan.data.empty();
  // Has the shape of the real transaction, so the estimate is for the same call: the token
  // contract with its data, or the recipient with none.
  rhc::CallArgs call{.from = from_text,
                     .to = rhc::hex_0x(plain ? r.to : *plan.token),
                     .data = rhc::hex_0x(plan.data),
                     .state_override = std::nullopt};
  // A failed price or estimate does not end the plan; the fee cap is then worked out without a
  // price and the limit from the fallback.
  auto price = rhc::eth_gasPrice(ctx.client);
  auto estimate = rhc::eth_estimateGas(ctx.client, call, plain ? r.amount : u128{0});
  const uint64_t limit =
      rhc::gas_limit_for(estimate ? *estimate : (plain ? kPlainFallbackGas : kTokenFallbackGas), plain ? kPlainFallbackGas : 0);
  const u128 cap = rhc::fee_cap(price ? std::optional<u128>(*price) : std::nullopt);
  plan.gas_limit = limit;
  // The division tests for overflow before multiplying. A cap of 1000000000 wei and a limit of
  // 200000 give 200000000000000 wei, 0.0002 ETH.
  plan.fee = cap > core::U128_MAX / limit ? core::U128_MAX : cap * limit;
  return plan;
}

core::u128 max_eth_send(const WalletCtx& ctx, u128 balance) {
  const u128 reserve = gas_reserve(ctx);
  // From 100000000000000 wei on the testnet this gives 74999999999999; with the reserve that is
  // 99999999999999, one below the balance, so plan_send accepts it. A balance at or under the
  // reserve gives 0.
  return balance > reserve ? balance - reserve - 1 : 0;  // the balance must stay above amount + reserve
}

std::string review_fee_text(const SendPlan& p) { return format_units(p.fee, 18) + " ETH"; }

std::expected<core::json, WalletError> wallet_send(WalletCtx& ctx, std::string_view asset, std::string_view to,
                                                   std::string_view amt, std::string_view bound) {
  // Tested before any text is read, so a locked wallet answers the same for every input.
  if (!session_unlocked()) return std::unexpected(WalletError::text("Unlock the wallet first"));
  // The testnet-only tokens are refused on the mainnet before the amount is read.
  const std::string id = core::ascii_lower(core::trim_space(asset));
  if (!ctx.testnet && id == "qusd") return std::unexpected(WalletError::text("$QUSD spend is testnet 46630 only"));
  if (!ctx.testnet && (id == "ombrix" || id == "o")) return std::unexpected(WalletError::text("$OMBRIX spend is testnet 46630 only"));
  auto review = review_send(asset, to, amt, bound);
  if (!review) return std::unexpected(review.error());
  // plan_send repeats this test, but here it spares a name lookup.
  if (review->to == ctx.signer.address()) return std::unexpected(WalletError::text("that is this device"));
  // The name was looked up for the review; the send goes to that address only while the
  // registry still gives it.
  if (!review->name.empty()) {
    auto now = lookup_name(ctx, review->name);
    if (!now) return std::unexpected(now.error());
    if (*now != review->to) return std::unexpected(WalletError::text(std::string(kNameMoved)));
  }
  // The same checks the review made, against the balances of now.
  auto plan = plan_send(ctx, *review, ctx.signer.address());
  if (!plan) return std::unexpected(plan.error());
  // A token send carries no ETH and goes to the contract; an ETH send goes to the reviewed address
  // with empty data, which selects the plain gas rules.
  auto hash = plan->token ? submit_send(ctx, *plan->token, 0, plan->data) : submit_send(ctx, review->to, review->amount, {});
  if (!hash) return std::unexpected(hash.error());
  // Reached only without an error, so a refused or reverted send leaves the earlier hash in place.
  // The hash may still be pending. The chain id is stored with it because a hash means something
  // only on its own chain.
  ctx.tx = *hash;
  ctx.tx_chain_id = ctx.chain_id;
  return wallet_snapshot(ctx);
}

}  // namespace ombrix::wallet
