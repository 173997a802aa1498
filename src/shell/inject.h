// The scripts the shell puts into documents: the token script (its template; security.h fills in
// the token) and the general page script, both run at document start in every view.
#pragma once
#include <string>
#include <string_view>

namespace ombrix::shell {

// The token script with the placeholder __API_TOKEN__ (once) where the token's JSON literal goes.
std::string_view token_script_template();
// The general page script, with this build's faucet host and provider id in place.
std::string general_page_script();
// The host of the chain's testnet faucet site (from the endpoints table).
std::string faucet_host();

}  // namespace ombrix::shell
