#include "econ/vault.h"

#include <array>

#include "core/text.h"
#include "econ/amount.h"
#include "econ/calls.h"
#include "econ/deploy.h"
#include "econ/initcode.h"
#include "econ/send.h"
#include "econ/stake.h"
#include "econ/status.h"
#include "econ/treasury.h"
#include "rhc/abi.h"
#include "rhc/calls.h"

namespace ombrix::econ {

using core::json;

namespace {

constexpr std::array<VaultOpRow, 10> kOps = {{
    {"supply", "supply(uint256)", VaultAmount::Parsed, VaultApproval::Qusd, false, "QUSD"},
    {"repay", "repay(uint256)", VaultAmount::Parsed, VaultApproval::Qusd, false, "QUSD"},
    {"borrow", "borrow(uint256)", VaultAmount::Parsed, VaultApproval::None, false, "QUSD"},
    {"withdraw", "withdraw(uint256)", VaultAmount::Parsed, VaultApproval::None, false, "QUSD"},
    {"deposito", "depositO(uint256)", VaultAmount::Parsed, VaultApproval::Ombrix, false, "OMBRIX"},
    {"deposit_o", "depositO(uint256)", VaultAmount::Parsed, VaultApproval::Ombrix, false, "OMBRIX"},
    {"withdrawo", "withdrawO(uint256)", VaultAmount::Parsed, VaultApproval::None, false, "OMBRIX"},
    {"withdraw_o", "withdrawO(uint256)", VaultAmount::Parsed, VaultApproval::None, false, "OMBRIX"},
    {"loop", "loop(uint256,uint256)", VaultAmount::ParsedUnlessEmpty, VaultApproval::Qusd, true, "QUSD"},
    {"unwind", "unwind(uint256)", VaultAmount::Unused, VaultApproval::None, true, "QUSD"},
}};

std::string lower_hex(const rhc::Address& a) { return rhc::hex_0x(a); }

}  // namespace

std::expected<uint32_t, EconError> vault_steps(std::string_view text) {
  const auto bad = std::unexpected(EconError::other(std::string(kVaultStepsRange)));
  std::string_view t = econ_str_trim(text);
  if (t.empty()) return kVaultDefaultSteps;
  if (t.starts_with("+")) t.remove_prefix(1);
  if (t.empty() || t.size() > 2) return bad;
  uint32_t v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return bad;
    v = v * 10 + static_cast<uint32_t>(c - '0');
  }
  if (v < 1 || v > kVaultMaxSteps) return bad;
  return v;
}

std::expected<VaultCall, EconError> vault_call(std::string_view op, std::string_view amt, std::string_view steps) {
  VaultCall out;
  out.row = vault_op_row(core::ascii_lower(econ_str_trim(op)));
  if (!out.row) return std::unexpected(EconError::other("unknown vault op"));
  if (out.row->amount != VaultAmount::Unused) {
    auto a = econ_parse_amount(amt);
    // A loop without an amount (empty or 0) loops what the vault already holds.
    const bool none = !a && econ_error_text(a.error()) == kEnterAmount;
    if (!a && !(none && out.row->amount == VaultAmount::ParsedUnlessEmpty)) return std::unexpected(a.error());
    out.amount = a.value_or(0);
  }
  if (out.row->steps) {
    auto n = vault_steps(steps);
    if (!n) return std::unexpected(n.error());
    out.steps = *n;
  }
  return out;
}

rhc::Bytes VaultCall::calldata() const {
  if (row->amount == VaultAmount::Unused) return rhc::calldata_uint(row->signature, steps);
  if (row->steps) return rhc::calldata_uint_uint(row->signature, amount, steps);
  return rhc::calldata_uint(row->signature, amount);
}

const VaultOpRow* vault_op_row(std::string_view op) {
  for (const auto& r : kOps)
    if (r.op == op) return &r;
  return nullptr;
}

std::expected<json, EconError> vault_status_from_answer(const VaultView& v, std::string_view answer) {
  std::string_view t = rhc::strip_0x(answer);
  if (t.empty()) return std::unexpected(EconError::other("vault snapshot decode"));
  auto b = rhc::parse_hex_bytes(t);
  if (!b) return std::unexpected(EconError::other("vault snapshot"));
  if (b->size() < 640) return std::unexpected(EconError::other("vault snapshot decode"));
  auto w = [&](uint64_t n) { return rhc::abi_word_u128(*b, n).value_or(0); };
  auto addr = [&](uint64_t n) { return rhc::checksum_address(*rhc::abi_word_address(*b, n)); };
  json s = json::object();
  s["live"] = true;
  s["need_deploy"] = false;
  s["need_market"] = false;
  s["need_eth"] = v.eth < kNeedEthWei;
  s["address"] = rhc::checksum_address(v.device);
  s["vault"] = rhc::checksum_address(v.vault);
  s["market"] = addr(18);
  s["ombrix_token"] = addr(16);
  s["qusd_token"] = addr(17);
  s["explorer"] = v.explorer_base + "/address/" + lower_hex(v.vault);
  s["tx"] = v.last_tx;
  s["tx_url"] = v.last_tx.empty() ? "" : v.explorer_base + "/tx/" + v.last_tx;
  s["eth"] = fmt_fixed(v.eth, 6);
  const std::array<std::pair<const char*, uint64_t>, 10> amounts = {{{"cash", 0},
                                                                      {"supplied_total", 1},
                                                                      {"borrowed_total", 2},
                                                                      {"supplied", 9},
                                                                      {"collat_o", 10},
                                                                      {"debt", 11},
                                                                      {"collat_value", 12},
                                                                      {"ombrix", 14},
                                                                      {"qusd", 15},
                                                                      {"cash_target", 22}}};
  for (auto [key, n] : amounts) s[key] = fmt_amount18(w(n));
  s["util"] = fmt_pct_fraction(w(3));
  s["flow"] = fmt_pct_fraction(w(21));
  s["borrow_apy"] = fmt_bps(w(4));
  s["supply_apy"] = fmt_bps(w(5));
  s["ltv"] = fmt_bps(w(6));
  s["lltv"] = fmt_bps(w(7));
  s["boot_kink"] = fmt_bps(w(20));
  s["px"] = fmt_fixed(w(8), 4);
  s["health"] = fmt_fixed(w(13), 2);
  s["room"] = fmt_amount18(std::min(w(0), w(19)));
  s["max_steps"] = kVaultMaxSteps;
  s["status"] = "live";
  return s;
}

std::expected<json, EconError> vault_status_live(const EconCtx& ctx) {
  const rhc::Address me = ctx.device_signer.address();
  const u128 eth = rhc::eth_getBalance(ctx.client, rhc::hex_0x(me)).value_or(0);
  const bool need_eth = eth < kNeedEthWei;
  auto market = econ_deployed_at(ctx, ctx.cfg.market);
  auto vault = econ_deployed_at(ctx, ctx.cfg.loop);
  if (!market || !vault) {
    json s = vault_status_fallback(ctx, "");
    s["eth"] = fmt_fixed(eth, 6);
    s["need_eth"] = need_eth;
    s["need_deploy"] = true;
    s["need_market"] = !market;
    if (!market) {
      s["status"] = "Mint $QUSD first.";
    } else {
      s["address"] = rhc::checksum_address(me);
      s["market"] = rhc::checksum_address(*market);
      s["status"] = need_eth ? "Need gas." : "ready";
    }
    return s;
  }
  auto r = econ_call(ctx, *vault, rhc::calldata_address("snapshot(address)", me));
  if (!r) return std::unexpected(revert_to_econ_error(r.error()));
  return vault_status_from_answer(VaultView{me, *vault, ctx.explorer_base, ctx.last_tx, eth}, *r);
}

json vault_status(const EconCtx& ctx) {
  auto live = vault_status_live(ctx);
  if (live) return std::move(*live);
  const std::string t = econ_error_text(live.error());
  json s = vault_status_fallback(ctx, t);
  if (econ_deployed_at(ctx, ctx.cfg.loop)) {
    s["live"] = true;
    s["need_deploy"] = false;
    s["status"] = "snap error: " + t;
    s["error"] = t;
  }
  return s;
}

std::expected<std::string, EconError> vault_deploy(EconCtx& ctx) {
  if (econ_deployed_at(ctx, ctx.cfg.loop)) return ctx.cfg.loop;
  auto market = econ_deployed_at(ctx, ctx.cfg.market);
  if (!market) return std::unexpected(EconError::of(EconErrorKind::MarketNotOnChain));
  if (auto ok = econ_deploy_eth_check(ctx); !ok) return std::unexpected(ok.error());
  auto code = init_code_with(vault_init_hex(), {rhc::address_word(*market)}, "vault bytecode");
  if (!code) return std::unexpected(code.error());
  return econ_create_into(ctx, *code, "vault deploy reverted", &MarketCfg::loop);
}

std::expected<json, EconError> vault_op(EconCtx& ctx, std::string_view op, std::string_view amt,
                                        std::string_view steps) {
  auto call = vault_call(op, amt, steps);
  if (!call) return std::unexpected(call.error());
  auto vault = econ_deployed_at(ctx, ctx.cfg.loop);
  if (!vault) return std::unexpected(EconError::of(EconErrorKind::VaultNotOnChain));
  const VaultOpRow* row = call->row;
  const u128 amount = call->amount;
  if (row->approval == VaultApproval::Qusd && (amount != 0 || row->amount == VaultAmount::Parsed)) {
    if (auto ok = econ_ensure_allowance(ctx, *vault, amount); !ok) return std::unexpected(ok.error());
  } else if (row->approval == VaultApproval::Ombrix) {
    if (auto ok = econ_ensure_ombrix(ctx, *vault, amount); !ok) return std::unexpected(ok.error());
  }
  if (auto sent = econ_send_tx(ctx, *vault, call->calldata()); !sent) return std::unexpected(sent.error());
  return econ_status_with_treasury(ctx);
}

}  // namespace ombrix::econ
