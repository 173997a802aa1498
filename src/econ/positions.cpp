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

std::optional<Answer> econ_execute_positions(EconCtx& ctx, const EconRequest& r) {
  return std::visit(
      [&](const auto& q) -> std::optional<Answer> {
        using T = std::decay_t<decltype(q)>;
        if constexpr (std::is_same_v<T, req::Cutover>) {
          return econ_cutover(ctx);
        } else if constexpr (std::is_same_v<T, req::LoopDeploy>) {
          return then_status(vault_deploy(ctx), ctx);
        } else if constexpr (std::is_same_v<T, req::LoopRedeploy>) {
          ctx.cfg.loop.clear();
          return then_status(vault_deploy(ctx), ctx, false);
        } else if constexpr (std::is_same_v<T, req::LoopOp>) {
          return vault_op(ctx, q.op, q.amt, q.steps);
        } else if constexpr (std::is_same_v<T, req::HouseDeploy>) {
          return then_status(house_deploy(ctx), ctx);
        } else if constexpr (std::is_same_v<T, req::HouseSeed>) {
          auto o = econ_parse_amount(q.ombrix);
          auto u = o ? econ_parse_amount(q.qusd) : o;
          if (!u) return Answer(std::unexpected(u.error()));
          return then_status(house_seed(ctx, *o, *u), ctx);
        } else if constexpr (std::is_same_v<T, req::HouseBootstrap>) {
          return house_bootstrap(ctx);
        } else if constexpr (std::is_same_v<T, req::HouseSwapDeploy>) {
          return then_status(house_swap_deploy(ctx), ctx);
        } else if constexpr (std::is_same_v<T, req::HouseSwapRedeploy>) {
          ctx.cfg.swap.clear();
          return then_status(house_swap_deploy(ctx), ctx, false);
        } else if constexpr (std::is_same_v<T, req::HouseSwap>) {
          auto a = econ_parse_amount(q.amt);
          if (!a) return Answer(std::unexpected(a.error()));
          return then_status(house_swap(ctx, q.sell_o, *a), ctx);
        } else if constexpr (std::is_same_v<T, req::Pulse>) {
          return keeper_pulse(ctx);
        } else {
          return std::nullopt;
        }
      },
      r);
}

}  // namespace ombrix::econ
