// The executor's requests for the economy's positions: the cutover, the credit vault, the House
// pool, the house swap and the keeper pulse.
#pragma once
#include <expected>

#include "core/json.h"
#include "econ/ctx.h"
#include "econ/error.h"

namespace ombrix::econ {

// The answer of each of those requests, one overload per request.
using PositionAnswer = std::expected<core::json, EconError>;
PositionAnswer econ_execute_position(EconCtx& ctx, const req::Cutover& q);
PositionAnswer econ_execute_position(EconCtx& ctx, const req::LoopDeploy& q);
PositionAnswer econ_execute_position(EconCtx& ctx, const req::LoopRedeploy& q);
PositionAnswer econ_execute_position(EconCtx& ctx, const req::LoopOp& q);
PositionAnswer econ_execute_position(EconCtx& ctx, const req::HouseDeploy& q);
PositionAnswer econ_execute_position(EconCtx& ctx, const req::HouseSeed& q);
PositionAnswer econ_execute_position(EconCtx& ctx, const req::HouseBootstrap& q);
PositionAnswer econ_execute_position(EconCtx& ctx, const req::HouseSwapDeploy& q);
PositionAnswer econ_execute_position(EconCtx& ctx, const req::HouseSwapRedeploy& q);
PositionAnswer econ_execute_position(EconCtx& ctx, const req::HouseSwap& q);
PositionAnswer econ_execute_position(EconCtx& ctx, const req::Pulse& q);

}  // namespace ombrix::econ
