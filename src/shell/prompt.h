// The questions the Authorize dialog asks for page commands that spend, sign, deploy, replace the
// device key or reveal a secret.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "shell/event.h"

namespace ombrix::shell {

// The prompt for a page command, or nothing when the command needs no confirmation. `network`
// names the network a send goes to (for example "Robinhood Chain testnet"). Every field from the
// page is cleaned by `prompt_field` before it is put in.
std::optional<std::string> confirm_prompt(const UserEvent& command, std::string_view network = "");

// A page-supplied field as the dialog shows it: line breaks and other control characters become
// blanks, and a text longer than `cap` characters keeps its head and tail around "…", so no long
// field can push the rest of the question out of sight.
std::string prompt_field(std::string_view text, size_t cap = 96);

}  // namespace ombrix::shell
