// The executor's requests for the economy's positions: the cutover, the credit vault, the House
// pool, the house swap and the keeper pulse.
#pragma once
#include <expected>
#include <optional>

#include "core/json.h"
#include "econ/ctx.h"
#include "econ/error.h"

namespace ombrix::econ {

// The answer of one of those requests; none for any other request.
std::optional<std::expected<core::json, EconError>> econ_execute_positions(EconCtx& ctx, const EconRequest& r);

}  // namespace ombrix::econ
