// The Corvex credit vault (market.json key `loop`): its status object read from snapshot(address),
// its deployment from built-in init code, and the page operations mapped to vault transactions.
#pragma once
#include <expected>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/u128.h"
#include "econ/ctx.h"
#include "econ/error.h"
#include "rhc/address.h"

namespace ombrix::econ {

using core::u128;

inline constexpr uint32_t kVaultMaxSteps = 16;

// The step count of a page text: trimmed, one optional "+", digits only; empty, invalid, 0 or
// beyond 128 bits give 8; above 16 gives 16.
u128 vault_steps(std::string_view text);

enum class VaultAmount { Parsed, ParsedUnlessEmpty, Unused };
enum class VaultApproval { None, Qusd, Ombrix };
struct VaultOpRow {
  std::string_view op;         // the page's op, trimmed and lower-cased
  std::string_view signature;  // the vault method
  VaultAmount amount;
  VaultApproval approval;
  bool steps;  // the step count is an argument
};
// The row of a normalised op; nullptr for an unknown one.
const VaultOpRow* vault_op_row(std::string_view op);

// What the live status needs besides the snapshot answer.
struct VaultView {
  rhc::Address device, vault;
  std::string explorer_base, last_tx;
  u128 eth = 0;
};
// The live status object from a snapshot answer text: "vault snapshot decode" for an empty or
// short (under 640 bytes) answer, "vault snapshot" for one that is not hex.
[[nodiscard]] std::expected<core::json, EconError> vault_status_from_answer(const VaultView& v, std::string_view answer);

[[nodiscard]] std::expected<core::json, EconError> vault_status_live(const EconCtx& ctx);
// The stored `loop` text when the vault holds code, else the deployment's hash.
[[nodiscard]] std::expected<std::string, EconError> vault_deploy(EconCtx& ctx);
// One page operation; the status with the treasury on success.
[[nodiscard]] std::expected<core::json, EconError> vault_op(EconCtx& ctx, std::string_view op, std::string_view amt,
                                                            std::string_view steps);
// The vault contract's init code with its constructor word (the market).
std::string_view vault_init_hex();

}  // namespace ombrix::econ
