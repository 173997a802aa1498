// The questions the Authorize dialog asks for page commands that spend, sign, deploy, replace the
// device key or reveal a secret.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "core/text.h"
#include "shell/event.h"

namespace ombrix::shell {

// The prompt for a page command, or nothing when the command needs no confirmation. `network`
// names the network a send goes to (for example "Robinhood Chain testnet"). Amounts and
// recipients are the values the workers will sign (parsed amounts in whole units, checksummed
// addresses); a spending command whose amount or recipient cannot be read gets nothing, and its
// worker, reading it by the same rule, refuses it. Every other field from the page is cleaned by
// `prompt_field` before it is put in. An economy write names the contract bound into it by
// `bind_reviewed_contract` ("none set up on this network" when none is).
std::optional<std::string> confirm_prompt(const UserEvent& command, std::string_view network = "");

// The command with the contract its economy write goes to bound into it (mint, redeem, the board
// bid, the listing, the House seed): read once, before the question, so the question names it and
// the economy refuses the write when it would now go elsewhere. A wallet send gets the wallet's
// chain id the same way. Other commands come back as given.
UserEvent bind_reviewed_contract(UserEvent command);

// The rule for page-supplied fields is core's, shared with the local web host's write prompts.
using core::prompt_field;

}  // namespace ombrix::shell
