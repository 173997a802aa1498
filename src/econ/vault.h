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
#include "rhc/abi.h"
#include "rhc/address.h"

namespace ombrix::econ {

using core::u128;

inline constexpr uint32_t kVaultMaxSteps = 16;
inline constexpr uint32_t kVaultDefaultSteps = 8;
inline constexpr std::string_view kVaultStepsRange = "Steps must be a whole number from 1 to 16.";

// The step count of a page text: trimmed, one optional "+", digits only, 1 to 16; an empty text is
// the default 8. Anything else (0, 17, "abc", "1.5") is kVaultStepsRange: never a count the person
// did not write.
[[nodiscard]] std::expected<uint32_t, EconError> vault_steps(std::string_view text);

enum class VaultAmount { Parsed, ParsedUnlessEmpty, Unused };
enum class VaultApproval { None, Qusd, Ombrix };
struct VaultOpRow {
  std::string_view op;         // the page's op, trimmed and lower-cased
  std::string_view signature;  // the vault method
  VaultAmount amount;
  VaultApproval approval;
  bool steps;  // the step count is an argument
  std::string_view unit;  // the amount's token as a question names it
};
// The row of a normalised op; nullptr for an unknown one.
const VaultOpRow* vault_op_row(std::string_view op);

// One vault operation as it is reviewed and as it is sent, read once from the page's texts.
struct VaultCall {
  const VaultOpRow* row = nullptr;
  u128 amount = 0;                     // 18 decimals; 0 for an op that takes none
  uint32_t steps = kVaultDefaultSteps;  // an argument only when row->steps
  rhc::Bytes calldata() const;
};
// The op (trimmed, any case; "unknown vault op"), its amount by econ_parse_amount (ignored by
// unwind; an empty or zero loop amount is 0) and its steps by vault_steps (read only for the ops
// that take them).
[[nodiscard]] std::expected<VaultCall, EconError> vault_call(std::string_view op, std::string_view amt,
                                                             std::string_view steps);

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
// One page operation (read by vault_call before anything is read from the chain), sent to the
// vault at ctx.cfg.loop; the status with the treasury on success.
[[nodiscard]] std::expected<core::json, EconError> vault_op(EconCtx& ctx, std::string_view op, std::string_view amt,
                                                            std::string_view steps);
// The vault contract's init code with its constructor word (the market).
std::string_view vault_init_hex();

}  // namespace ombrix::econ
