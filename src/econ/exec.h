// Runs one economy request against the context: the operation, then the object the page gets.
#pragma once
#include <expected>

#include "core/json.h"
#include "econ/ctx.h"
#include "econ/error.h"

namespace ombrix::econ {

[[nodiscard]] std::expected<core::json, EconError> econ_execute(EconCtx& ctx, EconRequest r);

}  // namespace ombrix::econ
