// The positions' subcommands: house-seed, vault-steps, keeper-rule.
#include "command.h"
#include "core/json.h"
#include "econ/house_math.h"
#include "econ/keeper.h"
#include "econ/vault.h"
#include "rhc/abi.h"
#include "rhc/address.h"

namespace {
using namespace ombrix;
using namespace ombrix::econ;
using nlohmann::json;
using dev::UsageError;

// Turns an unreadable figure into a usage error that carries the argument's own name, so the four
// similar arguments of house-seed can be told apart in the message.
u128 units_arg(const std::string& text, const char* what) {
  auto v = core::u128_from_string(text);
  if (!v) throw UsageError(std::string(what) + " must be a decimal 128-bit number");
  return *v;
}

// Parses the address and prints it again, so later code receives one spelling of it however the
// user typed the letters' case.
std::string address_text_arg(const std::string& text, const char* what) {
  auto a = rhc::parse_address(text);
  if (!a) throw UsageError(std::string(what) + " must be an address");
  return rhc::hex_0x(*a);
}

dev::Register house_seed_cmd(
    "house-seed", "WGO_UNITS QUSD_UNITS WGO_TOKEN QUSD_TOKEN: token order, sqrt price, liquidity and the seed call data",
    [](const auto& args) {
      if (args.size() != 4) throw UsageError("need WGO_UNITS QUSD_UNITS WGO_TOKEN QUSD_TOKEN");
      auto plan = house_seed_plan(units_arg(args[0], "WGO_UNITS"), units_arg(args[1], "QUSD_UNITS"),
                                  address_text_arg(args[2], "WGO_TOKEN"), address_text_arg(args[3], "QUSD_TOKEN"));
      // A plan refused by the maths is an ordinary answer with ok false. Malformed arguments have
      // already thrown before this point, so the two kinds of failure stay distinct.
      if (!plan) return json{{"ok", false}, {"error", econ_error_text(plan.error())}};
      // The price and the liquidity are written as decimal texts because a JSON integer here stops
      // at 64 bits and both are 128-bit values.
      return json{{"ok", true},
                  {"wgo_token0", plan->wgo_first},
                  {"sqrt_price_x96", core::u128_to_string(plan->sqrt_price_x96)},
                  {"liquidity", core::u128_to_string(plan->liquidity)},
                  {"calldata", rhc::hex_0x(plan->calldata)}};
    });

dev::Register vault_steps_cmd("vault-steps", "TEXT: the step count the vault is sent (1 to 16), or the refusal",
                              [](const auto& args) {
                                if (args.empty()) throw UsageError("missing TEXT");
                                // The raw text is handed over unparsed, so the rules for what
                                // counts as a step count belong to vault_steps, and bad text comes
                                // back as its refusal instead of a usage error.
                                auto n = vault_steps(args[0]);
                                if (!n) return json{{"ok", false}, {"error", econ_error_text(n.error())}};
                                return json(static_cast<uint64_t>(*n));
                              });

dev::Register keeper_rule_cmd(
    "keeper-rule",
    "{\"health\",\"util\",\"collat_o\",\"debt\",\"room\",\"cash\",\"qusd\",\"ombrix\"}: the vault step the keeper takes "
    "(figures as the vault status shows them, balances in 10^-18 units as texts)",
    [](const auto& args) {
      if (args.empty()) throw UsageError("missing the figures object");
      // With exceptions switched off, broken JSON yields a discarded value. That is not an object
      // either, so the next check rejects both cases.
      json in = json::parse(args[0], nullptr, false);
      if (!in.is_object()) throw UsageError("the figures must be a JSON object");
      // Balances must be texts, since 10^18 units make one whole token and about 18.4 tokens
      // already fill 64 bits. A JSON number is refused even when it would fit.
      auto balance = [&](const char* k) {
        if (!in.contains(k) || !in[k].is_string()) throw UsageError(std::string("\"") + k + "\" must be a text");
        return units_arg(in[k].get<std::string>(), k);
      };
      auto rule = keeper_rule(keeper_figures(in), balance("qusd"), balance("ombrix"));
      // No rule applying is a valid outcome and is answered with null, not with an error.
      if (!rule) return json(nullptr);
      return json{{"rule", rule->rule}, {"op", rule->op}, {"amt", rule->amount}, {"note", rule->note}};
    });

}  // namespace
