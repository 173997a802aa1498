#include "econ/house_swap.h"

#include "econ/calls.h"
#include "econ/deploy.h"
#include "econ/house.h"
#include "econ/initcode.h"
#include "econ/send.h"
#include "econ/stake.h"
#include "rhc/abi.h"
#include "rhc/liq/house.h"

namespace ombrix::econ {

rhc::Bytes house_swap_calldata(bool sell_wgo, core::u128 amount) {
  const core::u128 floor = (amount > core::U128_MAX / 90 ? core::U128_MAX : amount * 90) / 100;
  auto sel = rhc::abi_selector("swapExact(bool,uint256,uint256)");
  rhc::Bytes data(sel.begin(), sel.end());
  for (core::u128 v : {core::u128{sell_wgo ? 1u : 0u}, amount, floor}) {
    auto w = rhc::uint_word(v);
    data.insert(data.end(), w.begin(), w.end());
  }
  return data;
}

std::expected<void, EconError> house_swap(EconCtx& ctx, bool sell, core::u128 amount) {
  if (amount == 0) return std::unexpected(EconError::of(EconErrorKind::AmountTooSmall));
  auto swap = econ_deployed_at(ctx, ctx.cfg.swap);
  if (!swap) return std::unexpected(EconError::of(EconErrorKind::HouseSwapNotOnChain));
  auto ok = sell ? econ_ensure_wgo(ctx, *swap, amount) : econ_ensure_allowance(ctx, *swap, amount);
  if (!ok) return std::unexpected(ok.error());
  auto sent = econ_send_tx(ctx, *swap, house_swap_calldata(sell, amount));
  if (!sent) return std::unexpected(sent.error());
  return {};
}

std::expected<std::string, EconError> house_swap_deploy(EconCtx& ctx) {
  if (econ_deployed_at(ctx, ctx.cfg.swap)) return ctx.cfg.swap;
  auto pair = econ_deployed_at(ctx, ctx.cfg.pair_config);
  if (!pair) return std::unexpected(EconError::other(kNeedPairConfig));
  auto manager = rhc::parse_address(rhc::liq::kPoolManager);
  if (!manager) return std::unexpected(EconError::other("pool manager"));
  if (auto ok = econ_deploy_eth_check(ctx); !ok) return std::unexpected(ok.error());
  auto code = init_code_with(house_swap_init_hex(),
                             {rhc::address_word(*pair), rhc::address_word(*manager), rhc::uint_word(3000),
                              rhc::uint_word(60)},
                             "swap bytecode");
  if (!code) return std::unexpected(code.error());
  return econ_create_into(ctx, *code, "swap deploy reverted", &MarketCfg::swap);
}

}  // namespace ombrix::econ
