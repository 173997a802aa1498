#include "econ/stake.h"

#include "econ/calls.h"
#include "econ/send.h"
#include "rhc/abi.h"

namespace ombrix::econ {

namespace {

std::expected<rhc::Address, EconError> configured_token(const EconCtx& ctx, const std::string& text,
                                                        const char* missing) {
  auto a = rhc::parse_address(text);
  if (!a) return std::unexpected(EconError::other(missing));
  if (ctx.chain_id != kTestnetChain && !econ_has_code(ctx.client, *a)) return std::unexpected(EconError::other(missing));
  return *a;
}

}  // namespace

std::optional<rhc::Address> econ_ombrix_token(const EconCtx& ctx) {
  if (!ctx.cfg.ombrix.empty()) {
    if (auto a = rhc::parse_address(ctx.cfg.ombrix)) return a;
  }
  auto market = econ_deployed_at(ctx, ctx.cfg.market);
  if (!market) return std::nullopt;
  auto r = econ_call(ctx, *market, rhc::calldata_address("snapshot(address)", ctx.device_signer.address()));
  if (!r) return std::nullopt;
  auto b = answer_bytes(*r);
  if (!b || b->size() < 288) return std::nullopt;
  return rhc::abi_word_address(*b, 8);
}

std::expected<rhc::Address, EconError> econ_go_token(const EconCtx& ctx) {
  return configured_token(ctx, ctx.cfg.go, "need gO");
}

std::expected<rhc::Address, EconError> econ_wgo_token(const EconCtx& ctx) {
  return configured_token(ctx, ctx.cfg.wgo, "need wgO");
}

std::expected<void, EconError> econ_ensure_ombrix(EconCtx& ctx, const rhc::Address& spender, u128 amount) {
  auto token = econ_ombrix_token(ctx);
  if (!token) return std::unexpected(EconError::of(EconErrorKind::MarketNotOnChain));
  return econ_ensure_holding(ctx, *token, spender, amount, EconError::of(EconErrorKind::NeedOmbrix));
}

std::expected<void, EconError> econ_ensure_wgo(EconCtx& ctx, const rhc::Address& spender, u128 amount) {
  auto token = econ_wgo_token(ctx);
  if (!token) return std::unexpected(token.error());
  return econ_ensure_holding(ctx, *token, spender, amount, EconError::other("need wgO (stake O->gO then wrap)"));
}

std::expected<u128, EconError> econ_stake_and_wrap(EconCtx& ctx, u128 s) {
  if (!econ_ombrix_token(ctx)) return std::unexpected(EconError::of(EconErrorKind::MarketNotOnChain));
  auto go = econ_go_token(ctx);
  if (!go) return std::unexpected(go.error());
  auto wgo = econ_wgo_token(ctx);
  if (!wgo) return std::unexpected(wgo.error());
  const rhc::Address me = ctx.device_signer.address();
  const u128 w0 = econ_balance_of(ctx, *wgo, me);
  if (auto ok = econ_ensure_ombrix(ctx, *go, s); !ok) return std::unexpected(ok.error());
  if (auto sent = econ_send_tx(ctx, *go, rhc::calldata_uint("stake(uint256)", s)); !sent)
    return std::unexpected(sent.error());
  auto allowed = econ_call(ctx, *go, rhc::calldata_address_address("allowance(address,address)", me, *wgo));
  if (!allowed) return std::unexpected(revert_to_econ_error(allowed.error()));
  if (auto a = answer_word0(*allowed); !a || *a < s) {
    if (auto ok = econ_approve(ctx, *go, *wgo, s); !ok) return std::unexpected(ok.error());
  }
  if (auto sent = econ_send_tx(ctx, *wgo, rhc::calldata_uint("wrap(uint256)", s)); !sent)
    return std::unexpected(sent.error());
  const u128 w1 = econ_balance_of(ctx, *wgo, me);
  if (w1 <= w0) return std::unexpected(EconError::other("wrap produced 0 wgO"));
  return w1 - w0;
}

}  // namespace ombrix::econ
