#include "wallet/send.h"

#include <atomic>

#include "core/endpoints.h"
#include "core/text.h"
#include "rhc/abi.h"
#include "rhc/calls.h"
#include "rhc/send.h"
#include "wallet/amount.h"
#include "wallet/snapshot.h"

namespace ombrix::wallet {

using core::u128;

namespace {

std::atomic<uint32_t> g_receipt_attempts{80};
std::atomic<uint32_t> g_receipt_interval_ms{400};

WalletError msg(std::string t) { return WalletError::text(std::move(t)); }

bool label_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

struct Asset {
  const char* id;
  unsigned decimals;
};

}  // namespace

void set_receipt_wait_for_tests(uint32_t attempts, uint32_t interval_ms) {
  g_receipt_attempts = attempts;
  g_receipt_interval_ms = interval_ms;
}

uint32_t receipt_attempts() { return g_receipt_attempts.load(); }
uint32_t receipt_interval_ms() { return g_receipt_interval_ms.load(); }

std::optional<std::string> qns_name(std::string_view text) {
  std::string_view t = rhc::trim_space(text);
  while (!t.empty() && t.front() == '@') t.remove_prefix(1);
  std::string name = core::ascii_lower(t);
  if (name.size() >= 5 && name.ends_with(".hood")) return name;
  if (name.size() < 2 || name.starts_with("0x")) return std::nullopt;
  for (char c : name)
    if (!label_char(c)) return std::nullopt;
  return name + ".hood";
}

std::expected<rhc::Address, WalletError> resolve_recipient(std::string_view text) {
  std::string_view t = rhc::trim_space(text);
  while (!t.empty() && t.front() == '@') t.remove_prefix(1);
  if (auto a = rhc::parse_address(t)) {
    // A mixed case that is not the checksum: a mistyped or altered address.
    if (!rhc::checksum_case_ok(t)) return std::unexpected(msg(std::string(kBadRecipient)));
    return *a;
  }
  std::string name = core::ascii_lower(t);
  if (!(name.size() >= 5 && name.ends_with(".hood"))) {
    bool label = name.size() >= 2;
    for (char c : name) label &= label_char(c);
    if (!label) return std::unexpected(msg(std::string(kBadRecipient)));
    name += ".hood";
  }

  // The registry lives on the testnet whatever network the wallet is on.
  auto registry = rhc::parse_address(core::endpoint("qns.registry.46630"));
  if (!registry) return std::unexpected(WalletError::of(WalletErrorKind::Rpc));
  auto client = rhc::rpc_client_new(core::endpoint("rpc.46630"), kWalletRpcTimeoutSecs);
  auto data = rhc::calldata_bytes("resolveName(string)",
                                  std::span(reinterpret_cast<const uint8_t*>(name.data()), name.size()));
  rhc::CallArgs call{.from = "0x0000000000000000000000000000000000000000",
                     .to = rhc::hex_0x(*registry),
                     .data = rhc::hex_0x(data),
                     .state_override = std::nullopt};
  auto r = rhc::eth_call(client, call);
  if (!r) return std::unexpected(msg(rhc::rpc_error_sentence(r.error())));
  std::string hex;
  if (auto at = r->find("0x"); at != std::string::npos) hex = r->substr(at + 2);
  auto bytes = rhc::parse_hex_bytes(hex);
  if (!bytes) return std::unexpected(WalletError::of(WalletErrorKind::Rpc));
  rhc::Address out;
  bool zero = true;
  if (bytes->size() >= 64) {
    for (size_t i = 0; i < 20; ++i) {
      out.bytes[i] = (*bytes)[44 + i];
      zero &= out.bytes[i] == 0;
    }
  }
  if (bytes->size() < 64 || zero) return std::unexpected(msg(name + " is not on QNS"));
  return out;
}

std::expected<std::string, WalletError> submit_send(WalletCtx& ctx, const std::optional<rhc::Address>& to, u128 value,
                                                    const rhc::Bytes& data) {
  auto guard = rhc::begin_send();
  if (!guard) return std::unexpected(guard.error());
  const std::string from = rhc::hex_0x(ctx.signer.address());
  if (auto p = rhc::ensure_no_pending(from, ctx.chain_id); !p) return std::unexpected(p.error());
  rhc::SendRequest req{.chain_id = ctx.chain_id, .to = to, .value = value, .data = data};
  rhc::SendSettings settings{.fallback_estimate = data.empty() ? 100000u : 200000u,
                             .min_gas_limit = data.empty() ? 100000u : 0u,
                             .receipt_attempts = receipt_attempts(),
                             .receipt_interval_ms = receipt_interval_ms()};
  auto out = rhc::send_transaction(*guard, ctx.client, ctx.signer, req, settings);
  if (!out) return std::unexpected(out.error());
  if (!out->receipt) return out->hash;  // not seen in time: the journal keeps it pending
  const core::json& rc = *out->receipt;
  if (rc.is_object() && rc.contains("status") && rc["status"] == "0x1") return out->hash;
  return std::unexpected(msg("tx reverted"));
}

std::expected<std::string, WalletError> send_eth(WalletCtx& ctx, const rhc::Address& to, u128 amount) {
  auto balance = rhc::eth_getBalance(ctx.client, rhc::hex_0x(ctx.signer.address()));
  if (!balance) return std::unexpected(msg(rhc::rpc_error_sentence(balance.error())));
  u128 reserve = ctx.testnet ? kGasReserveTestnet : kGasReserveMainnet;
  u128 need = amount > core::U128_MAX - reserve ? core::U128_MAX : amount + reserve;
  if (!(*balance > need)) return std::unexpected(msg("not enough ETH for gas"));
  return submit_send(ctx, to, amount, {});
}

std::expected<std::string, WalletError> send_token(WalletCtx& ctx, const rhc::Address& token, const rhc::Address& to,
                                                   u128 amount) {
  auto balance = rhc::eth_getBalance(ctx.client, rhc::hex_0x(ctx.signer.address()));
  if (!balance) return std::unexpected(msg(rhc::rpc_error_sentence(balance.error())));
  u128 reserve = ctx.testnet ? kGasReserveTestnet : kGasReserveMainnet;
  if (*balance < reserve) return std::unexpected(msg("need ETH for gas"));
  return submit_send(ctx, token, 0, rhc::calldata_address_uint("transfer(address,uint256)", to, amount));
}

std::expected<core::json, WalletError> wallet_send(WalletCtx& ctx, std::string_view asset, std::string_view to,
                                                   std::string_view amt) {
  if (!session_unlocked()) return std::unexpected(msg("Unlock the wallet first"));
  auto recipient = resolve_recipient(to);
  if (!recipient) return std::unexpected(recipient.error());
  if (*recipient == ctx.signer.address()) return std::unexpected(msg("that is this device"));

  const std::string id = core::ascii_lower(rhc::trim_space(asset));
  unsigned decimals;
  std::string token_text;
  if (id == "eth") {
    decimals = 18;
  } else if (id == "usdg") {
    decimals = 6;
    token_text = ctx.usdg;
  } else if (id == "qusd") {
    if (!ctx.testnet) return std::unexpected(msg("$QUSD spend is testnet 46630 only"));
    decimals = 18;
    token_text = ctx.qusd;
  } else if (id == "ombrix" || id == "o") {
    if (!ctx.testnet) return std::unexpected(msg("$OMBRIX spend is testnet 46630 only"));
    decimals = 18;
    token_text = ctx.ombrix;
  } else if (id == "weth") {
    decimals = 18;
    token_text = std::string(kWethAddress);
  } else {
    return std::unexpected(msg("pick OMBRIX, QUSD, USDG, or ETH"));
  }

  auto amount = parse_amount(amt, decimals);
  if (!amount) return std::unexpected(msg(amount.error()));
  if (*amount == 0) return std::unexpected(msg("enter an amount"));

  std::expected<std::string, WalletError> hash;
  if (id == "eth") {
    hash = send_eth(ctx, *recipient, *amount);
  } else {
    auto token = rhc::parse_address(token_text);
    if (!token) {
      if (id == "qusd") return std::unexpected(msg("no $QUSD on this net"));
      if (id == "ombrix" || id == "o") return std::unexpected(msg("no $OMBRIX on this net \u2014 deploy the market"));
      return std::unexpected(WalletError::of(WalletErrorKind::Rpc));
    }
    hash = send_token(ctx, *token, *recipient, *amount);
  }
  if (!hash) return std::unexpected(hash.error());
  ctx.tx = *hash;
  ctx.tx_chain_id = ctx.chain_id;
  return wallet_snapshot(ctx);
}

}  // namespace ombrix::wallet
