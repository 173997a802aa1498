// The keeper pulse (deploys the missing house swap and vault, trims large wgO and QUSD holdings,
// takes at most one corrective vault step, mints QUSD when it runs low) and the house bootstrap
// (half of the device's O into a first House position).
#pragma once
#include <expected>
#include <optional>
#include <string_view>

#include "core/json.h"
#include "core/u128.h"
#include "econ/ctx.h"
#include "econ/error.h"

namespace ombrix::econ {

// The vault figures the pulse reads, as the vault status carries them.
struct KeeperFigures {
  double health = 0, util = 0, collat_o = 0, debt = 0, room = 0, cash = 0;
};
// A number of the status: a JSON number, or a text with every "," removed; 0 otherwise.
double keeper_number(const core::json& v);
KeeperFigures keeper_figures(const core::json& vault_status);

struct KeeperRule {
  int rule;                    // 1 to 5
  std::string_view op, amount;  // vault_op's op and amount texts
  std::string_view note;
};
// The first of the five rules that holds for the figures and the device's QUSD and O balances.
std::optional<KeeperRule> keeper_rule(const KeeperFigures& f, core::u128 qusd, core::u128 ombrix);

[[nodiscard]] std::expected<core::json, EconError> keeper_pulse(EconCtx& ctx);
[[nodiscard]] std::expected<core::json, EconError> house_bootstrap(EconCtx& ctx);

}  // namespace ombrix::econ
