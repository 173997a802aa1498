#include "econ/positions.h"

#include "econ/amount.h"
#include "econ/cutover.h"
#include "econ/house.h"
#include "econ/house_swap.h"
#include "econ/keeper.h"
#include "econ/status.h"
#include "econ/vault.h"

namespace ombrix::econ {

using core::json;
using Answer = std::expected<json, EconError>;

namespace {

// The full status after an operation whose Ok value is dropped.
template <class T>
Answer then_status(const std::expected<T, EconError>& done, EconCtx& ctx, bool treasury = true) {
  if (!done) return std::unexpected(done.error());
  return treasury ? econ_status_with_treasury(ctx) : econ_refresh(ctx);
}

}  // namespace

Answer econ_execute_position(EconCtx& ctx, const req::Cutover&) { return econ_cutover(ctx); }

Answer econ_execute_position(EconCtx& ctx, const req::LoopDeploy&) { return then_status(vault_deploy(ctx), ctx); }

Answer econ_execute_position(EconCtx& ctx, const req::LoopRedeploy&) {
  ctx.cfg.loop.clear();
  return then_status(vault_deploy(ctx), ctx, false);
}

Answer econ_execute_position(EconCtx& ctx, const req::LoopOp& q) { return vault_op(ctx, q.op, q.amt, q.steps); }

Answer econ_execute_position(EconCtx& ctx, const req::HouseDeploy&) { return then_status(house_deploy(ctx), ctx); }

Answer econ_execute_position(EconCtx& ctx, const req::HouseSeed& q) {
  auto o = econ_parse_amount(q.ombrix);
  auto u = o ? econ_parse_amount(q.qusd) : o;
  if (!u) return std::unexpected(u.error());
  return then_status(house_seed(ctx, *o, *u), ctx);
}

Answer econ_execute_position(EconCtx& ctx, const req::HouseBootstrap&) { return house_bootstrap(ctx); }

Answer econ_execute_position(EconCtx& ctx, const req::HouseSwapDeploy&) {
  return then_status(house_swap_deploy(ctx), ctx);
}

Answer econ_execute_position(EconCtx& ctx, const req::HouseSwapRedeploy&) {
  ctx.cfg.swap.clear();
  return then_status(house_swap_deploy(ctx), ctx, false);
}

Answer econ_execute_position(EconCtx& ctx, const req::HouseSwap& q) {
  auto a = econ_parse_amount(q.amt);
  if (!a) return std::unexpected(a.error());
  if (*a == 0) return std::unexpected(EconError::of(EconErrorKind::AmountTooSmall));
  // The reviewed minimum is part of what was signed off: without one nothing is sent.
  auto min = econ_parse_amount(q.min);
  if (!min) return std::unexpected(EconError::other(std::string(kNoReviewedMinimum)));
  return then_status(house_swap(ctx, q.sell_o, *a, *min), ctx);
}

Answer econ_execute_position(EconCtx& ctx, const req::Pulse&) { return keeper_pulse(ctx); }

}  // namespace ombrix::econ
