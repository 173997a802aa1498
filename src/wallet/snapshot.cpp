/*
 * Gathers the wallet page's state in one pass: the vault is probed, then the balances, the credit
 * vault's words and the nonce are read one after another over RPC, and the asset rows and the
 * result object are built from them. A failed read leaves its value at zero and the pass goes on;
 * the first noted failure becomes the object's error and clears ok and live. The seed flag, the
 * journal's latest transaction and the activity list are added last. The text helpers ahead of the
 * snapshot touch neither network nor storage.
 */
#include "wallet/snapshot.h"

#include <cmath>
#include <cstdio>

#include "core/endpoints.h"
#include "core/http.h"
#include "rhc/abi.h"
#include "rhc/calls.h"
#include "rhc/journal.h"
#include "wallet/amount.h"
#include "wallet/history.h"
#include "wallet/send.h"
#include "wallet/vault.h"

namespace ombrix::wallet {

using core::json;
using core::u128;

namespace {

constexpr const char* kStorageView =
    "Wallet storage could not be opened. Restore access to the encrypted wallet; no new key was created.";

// The hex after the first "0x": nothing when there is none; an error for an odd count or a bad digit.
struct HexTail {
  bool present = false;
  bool valid = true;
  rhc::Bytes bytes;
};
// The two flags are separate answers: "0x" gives present false and valid true, "0x1" gives present
// true and valid false. When valid is false, `bytes` may hold the pairs decoded before the bad
// digit, so callers test the flag before using them.
HexTail hex_tail(const std::string& text) {
  HexTail h;
  auto at = text.find("0x");
  if (at == std::string::npos) return h;
  std::string_view rest = std::string_view(text).substr(at + 2);
  h.present = !rest.empty();
  if (rest.size() % 2) {
    h.valid = false;
    return h;
  }
  auto nib = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < rest.size(); i += 2) {
    int a = nib(rest[i]), b = nib(rest[i + 1]);
    if (a < 0 || b < 0) {
      h.valid = false;
      return h;
    }
    h.bytes.push_back(static_cast<uint8_t>(a << 4 | b));
  }
  return h;
}

// A 32-byte big-endian word as an amount, saturated when any upper byte is set.
u128 word_at(const rhc::Bytes& b, size_t n) {
  return rhc::abi_word_u128(b, n).value_or(0);
}

// Basis points as a percentage, with the fraction left out when it is zero: 900 gives "9%", 905
// gives "9.05%", 1250 gives "12.50%". The remainder is below 100, so two digits and the terminator
// fit in `buf`.
std::string apy_text(u128 bps) {
  u128 whole = bps / 100, part = bps % 100;
  std::string s = core::u128_to_string(whole);
  if (part) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02u", static_cast<unsigned>(part));
    s += std::string(".") + buf;
  }
  return s + "%";
}

std::string u128_digits(u128 v) { return core::u128_to_string(v); }

double as_double(u128 v) { return static_cast<double>(v); }

}  // namespace

// The owner is parsed before any request, so a malformed address costs no network call. An answer
// without hex digits or shorter than one 32-byte word counts as a zero balance; an odd digit count
// or a bad digit is an RPC error.
std::expected<u128, WalletError> erc20_balance_of(const WalletCtx& ctx, const std::string& token,
                                                  const std::string& owner) {
  auto addr = rhc::parse_address(owner);
  if (!addr) return std::unexpected(WalletError::of(WalletErrorKind::Rpc));
  rhc::CallArgs call{.from = owner, .to = token, .data = rhc::hex_0x(rhc::calldata_address("balanceOf(address)", *addr)),
                     .state_override = std::nullopt};
  auto r = rhc::eth_call(ctx.client, call);
  if (!r) return std::unexpected(WalletError::text(rhc::rpc_error_sentence(r.error())));
  HexTail h = hex_tail(*r);
  // This test comes before the validity test, so a plain "0x" answer is zero and not an error.
  if (!h.present) return u128{0};
  if (!h.valid) return std::unexpected(WalletError::of(WalletErrorKind::Rpc));
  if (h.bytes.size() < 32) return u128{0};
  return word_at(h.bytes, 0);
}

// `raw` travels as a decimal string, because a JSON number read as a double loses digits above
// 2^53. `spendable` is derived from `locked`, so the two cannot disagree.
json asset_row(const std::string& id, const std::string& symbol, const std::string& hint, const std::string& amount,
               u128 raw, bool dollar, const std::string& token, unsigned decimals, bool locked) {
  return json{{"id", id},         {"symbol", symbol},   {"hint", hint},         {"amount", amount},
              {"raw", u128_digits(raw)}, {"zero", raw == 0}, {"dollar", dollar}, {"token", token},
              {"decimals", decimals}, {"locked", locked}, {"spendable", !locked}};
}

// Builds the text from left to right out of the parts that are not zero. With only an APY of 500
// basis points it reads "Corvex | 5% APY"; with a supply the APY joins the supplied part instead.
// Debt takes precedence over the withdrawal hint, so the room is not shown while there is debt.
std::string vault_hint(u128 supplied, u128 collateral, u128 debt, u128 apy_bps, u128 room) {
  std::string s = "Corvex";
  if (collateral) s += " | " + format_units(collateral, 18) + " O collat";
  if (supplied) {
    s += " | supplied";
    if (apy_bps) s += " " + apy_text(apy_bps) + " APY";
  } else if (apy_bps) {
    s += " | " + apy_text(apy_bps) + " APY";
  }
  if (debt) {
    s += " | " + format_units(debt, 18) + " debt | prefer unwind";
  } else if (collateral || supplied) {
    s += " | withdraw needs cash";
    // The room is worth showing only when it is above zero and smaller than the supply; otherwise
    // it does not limit a withdrawal in this text.
    if (room && room < supplied) s += " | room " + format_units(room, 18);
  }
  return s;
}

// Counts both dollar tokens at one dollar each and leaves out ETH, WETH, OMBRIX and the
// collateral. The scales differ, 18 decimals for QUSD and 6 for USDG: 5e18 held, 2e18 supplied,
// 1e18 owed and 1500000 USDG units give 6 + 1.5, shown as "7.50".
std::string total_usd_text(u128 qusd, u128 supplied, u128 debt, u128 usdg) {
  // Each amount becomes a double before the subtraction; in unsigned 128-bit arithmetic a debt
  // above the holdings would wrap to a huge total instead of going negative.
  double total = (as_double(qusd) + as_double(supplied) - as_double(debt)) / 1e18 + as_double(usdg) / 1e6;
  if (!std::isfinite(total) || !(total > 0)) return "0.00";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", total);
  return buf;
}

// The hash is put into the query as it stands, without escaping, so it must already be plain "0x"
// hex.
std::string scan_tx_link(std::string_view hash, uint64_t chain_id) {
  return "ombrix://scan?q=" + std::string(hash) + "&chain=" + std::to_string(chain_id);
}

json wallet_snapshot(const WalletCtx& ctx) {
  const bool logged_in = session_unlocked();
  const bool exists = wallet_exists();
  const bool has_pin = passcode_exists();
  const bool needs_pin = wallet_exists() && !passcode_exists();
  const std::string net = ctx.testnet ? "testnet" : "mainnet";

  // Without a wallet the page still gets its fields, filled with zeros and empty texts, and no
  // node or explorer is called.
  if (!exists) {
    return json{{"ok", true},        {"live", false},        {"logged_in", false},   {"has_key", false},
                {"has_pin", false},  {"needs_pin", false},   {"error", ""},          {"address", ""},
                {"chain_id", ctx.chain_id}, {"net", net},   {"rpc", ctx.rpc},       {"explorer", ctx.explorer},
                {"faucet", ctx.faucet}, {"addr_url", ""},    {"eth", "0"},           {"eth_wei", "0"},
                {"usdg", "0"},       {"usdg_raw", "0"},      {"qusd", "0"},          {"qusd_raw", "0"},
                {"qusd_token", ""},  {"qusd_supplied", "0"}, {"qusd_debt", "0"},     {"loop", ""},
                {"ombrix", "0"},     {"ombrix_raw", "0"},    {"weth", "0"},          {"weth_raw", "0"},
                {"nonce", 0},        {"need_eth", true},     {"tx", ""},             {"tx_url", ""},
                {"assets", json::array()}, {"activity", json::array()}, {"total_usd", "0"},
                {"signer", "device"}, {"has_seed", false}};
  }
  {
    // Only proves that the vault opens; the address shown is that of ctx.signer.
    auto probe = load_device_signer();
    // An empty inner optional counts as a failure too: a wallet was found a moment ago, so finding
    // none now means that storage changed in between. This short object has no balance fields, and
    // has_key stays true so that the wallet is not reported as missing.
    if (!probe || !*probe)
      return json{{"ok", false}, {"has_key", true}, {"logged_in", false}, {"assets", json::array()}, {"address", ""},
                  {"error", kStorageView}};
  }

  // The page waits on the snapshot: its node and explorer calls share one budget, so a node that
  // stalls every call holds the wallet worker once, not a timeout per balance.
  core::RequestBudget budget(std::chrono::milliseconds(core::limit("limit.view_ms")));
  // The lower-case form goes into the RPC calls, the journal lookup and the transfer history; the
  // checksum form is for display and the explorer link.
  const std::string lower = rhc::hex_0x(ctx.signer.address());
  const std::string checksum = rhc::checksum_address(ctx.signer.address());
  std::string error;
  // Keeps the first failure only, so a later one does not replace the message shown.
  auto note = [&](const std::string& e) {
    if (error.empty()) error = e;
  };

  u128 eth = 0, usdg = 0, qusd = 0, ombrix = 0, weth = 0;
  if (auto b = rhc::eth_getBalance(ctx.client, lower)) eth = *b;
  else note(rhc::rpc_error_sentence(b.error()));
  // An empty token address means the token is not set for this network, which is neither a call
  // nor an error. On failure `out` keeps its zero.
  auto token_balance = [&](const std::string& token, u128& out) {
    if (token.empty()) return;
    auto b = erc20_balance_of(ctx, token, lower);
    if (b) out = *b;
    else note(wallet_error_text(b.error()));
  };
  token_balance(ctx.usdg, usdg);
  token_balance(ctx.qusd, qusd);
  token_balance(ctx.ombrix, ombrix);
  // A failed WETH read is not noted: the row shows zero, and ok and live are unaffected.
  if (!ctx.testnet) {
    if (auto b = erc20_balance_of(ctx, std::string(kWethAddress), lower)) weth = *b;
  }

  // The credit vault's snapshot(address): at least 20 words.
  u128 cash = 0, apy = 0, supplied = 0, collateral = 0, debt = 0, room = 0;
  std::string loop_error;
  if (!ctx.loop.empty()) {
    rhc::Bytes data;
    if (auto owner = rhc::parse_address(lower)) data = rhc::calldata_address("snapshot(address)", *owner);
    rhc::CallArgs call{.from = lower, .to = ctx.loop, .data = rhc::hex_0x(data), .state_override = std::nullopt};
    auto r = rhc::eth_call(ctx.client, call);
    if (!r) {
      loop_error = "Corvex RPC: " + rhc::rpc_error_sentence(r.error());
    } else {
      HexTail h = hex_tail(*r);
      // 640 bytes are the 20 words of 32 bytes needed below; a shorter answer would make the read
      // of word 19 run past the end.
      if (!h.valid) loop_error = "Corvex decode";
      else if (!h.present || h.bytes.size() < 640) loop_error = "vault snapshot decode";
      else {
        cash = word_at(h.bytes, 0);
        apy = word_at(h.bytes, 5);
        supplied = word_at(h.bytes, 9);
        collateral = word_at(h.bytes, 10);
        debt = word_at(h.bytes, 11);
        // Word 19 bounds the room; one that does not fit in 128 bits does not.
        bool w19_fits = true;
        // Word 19 covers bytes 608 to 639, and its upper half, 608 to 623, must be zero for the
        // value to fit. With a cash of 100, a word of 40 gives a room of 40, while a word of 2^130
        // gives 100.
        for (size_t i = 19 * 32; i < 19 * 32 + 16; ++i) w19_fits &= h.bytes[i] == 0;
        room = w19_fits ? std::min(cash, word_at(h.bytes, 19)) : cash;
      }
    }
  }
  // A credit vault failure also clears ok and live, but its text is used here only when no balance
  // failed first; `loop_error` carries it separately in any case.
  if (error.empty() && !loop_error.empty()) error = loop_error;

  uint64_t nonce = 0;
  // A failed nonce read is silent and leaves 0.
  if (auto n = rhc::eth_getTransactionCount(ctx.client, lower)) nonce = *n;

  const std::string hint = loop_error.empty() ? vault_hint(supplied, collateral, debt, apy, room)
                                              : "Corvex error | " + loop_error;
  json assets = json::array();
  if (!ctx.qusd.empty())
    assets.push_back(asset_row("qusd", "QUSD", "The dollar. Brisa 9%", format_units(qusd, 18), qusd, true, ctx.qusd, 18, false));
  // The row also appears on an error with all amounts at zero, because its hint is where the
  // message is shown among the assets.
  if (supplied || collateral || debt || !loop_error.empty())
    assets.push_back(asset_row("qusd-loop", "QUSD", hint, format_units(supplied, 18), supplied, true, ctx.loop, 18, true));
  if (collateral)
    assets.push_back(asset_row("corvex-o", "OMBRIX", "Corvex collateral", format_units(collateral, 18), collateral, false,
                               ctx.loop, 18, true));
  if (!ctx.usdg.empty())
    assets.push_back(asset_row("usdg", "USDG", ctx.testnet ? "Robinhood dollar (test)" : "Robinhood dollar",
                               format_units(usdg, 6), usdg, true, ctx.usdg, 6, false));
  if (!ctx.ombrix.empty())
    assets.push_back(asset_row("ombrix", "OMBRIX", "Equity. Book burns it to mint $QUSD", format_units(ombrix, 18), ombrix,
                               false, ctx.ombrix, 18, false));
  assets.push_back(asset_row("eth", "ETH", "Gas", format_units(eth, 18), eth, false, "", 18, false));
  if (!ctx.testnet)
    assets.push_back(asset_row("weth", "WETH", "Wrapped ether", format_units(weth, 18), weth, false, std::string(kWethAddress),
                               18, false));

  // Wei limits below which the page asks for gas money: 0.0001 ETH on the testnet, 0.002 ETH
  // otherwise.
  const u128 need_below = ctx.testnet ? u128{100000000000000ull} : u128{2000000000000000ull};
  json out = {{"ok", error.empty()},
              {"live", error.empty()},
              {"logged_in", logged_in},
              {"has_key", true},
              {"has_pin", has_pin},
              {"needs_pin", needs_pin},
              {"error", error},
              {"address", checksum},
              {"chain_id", ctx.chain_id},
              {"net", net},
              {"rpc", ctx.rpc},
              {"explorer", ctx.explorer},
              {"faucet", ctx.faucet},
              {"addr_url", ctx.explorer + "/address/" + checksum},
              {"eth", format_units(eth, 18)},
              {"eth_wei", u128_digits(eth)},
              {"eth_send_max", format_units(max_eth_send(ctx, eth), 18)},  // what "Max" may send
              {"usdg", format_units(usdg, 6)},
              {"usdg_raw", u128_digits(usdg)},
              {"qusd", format_units(qusd, 18)},
              {"qusd_raw", u128_digits(qusd)},
              {"qusd_token", ctx.qusd},
              {"qusd_supplied", format_units(supplied, 18)},
              {"qusd_debt", format_units(debt, 18)},
              {"collat_o", format_units(collateral, 18)},
              {"loop_cash", format_units(cash, 18)},
              {"loop_error", loop_error},
              {"loop", ctx.loop},
              {"ombrix", format_units(ombrix, 18)},
              {"ombrix_raw", u128_digits(ombrix)},
              {"weth", format_units(weth, 18)},
              {"weth_raw", u128_digits(weth)},
              {"nonce", nonce},
              {"need_eth", eth < need_below},
              {"tx", ctx.tx},
              {"tx_url", ctx.tx.empty() ? std::string() : ctx.explorer + "/tx/" + ctx.tx},
              {"assets", std::move(assets)},
              {"activity", json::array()},
              {"total_usd", total_usd_text(qusd, supplied, debt, usdg)},
              {"signer", "device"}};

  // Opens the vault once more just for this flag; a failure here leaves it false.
  bool has_seed = false;
  if (auto rec = load_vault_record(); rec && *rec) has_seed = (*rec)->has_seed;
  out["has_seed"] = has_seed;

  // A transaction named by the context may have been sent on another chain than the current one,
  // so the lookup follows that transaction's chain.
  uint64_t chain = ctx.tx.empty() ? ctx.chain_id : ctx.tx_chain_id;
  auto latest = rhc::journal_latest(lower, chain);
  if (!latest) {
    out["tx_status"] = "unknown";
    out["error"] = wallet_error_text(latest.error());
  } else if (!*latest) {
    out["tx_status"] = "none";
  } else {
    // The refresh runs before journal_activity below, so the activity list sees the new status.
    // The fields then replace those set from the context, and the link now leads to the built-in
    // explorer.
    rhc::Transaction t = rhc::journal_refresh(**latest);
    out["tx"] = t.hash;
    out["tx_status"] = t.status;
    out["tx_chain_id"] = t.chain_id;
    out["tx_url"] = scan_tx_link(t.hash, t.chain_id);
  }
  // The device's own sends (their statuses as just refreshed) beside the explorer's transfers.
  TransferHistory history = transfer_history_of(lower, ctx.explorer, ctx.testnet);
  out["activity"] = merge_activity(journal_activity(lower, ctx.chain_id), history.rows);
  out["activity_note"] = history.reached ? "" : kExplorerDown;
  return out;
}

}  // namespace ombrix::wallet
