// The scripts the shell puts into documents: the token script and the general page script, both
// run at document start in every view, and the faucet site's provider script, run on that site's
// load events. Each is a file under web/inject/ (one function expression) called with its values
// as one JSON object.
#pragma once
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace ombrix::shell {

// The token script for `token` (security.h gives this run's token script). It also hands the
// built-in documents the outside addresses they offer (page_sites).
std::string token_page_script(std::string_view token);
// The outside addresses the built-in pages offer, from the endpoints table: the web search
// ("searchHome", "searchQuery", "searchName", "searchDomain", "searchLabel"), the partner trenches
// site ("partner", "partnerHost"), the radio's catalogue ("catalogue") and the chain's developer
// documentation ("chainDev"). The page library reads them as `ombrix.sites`.
nlohmann::json page_sites();
// The general page script, with this build's faucet host and provider id in place.
std::string general_page_script();
// The host of the chain's testnet faucet site (from the endpoints table).
std::string faucet_host();
// True when the address's host, lower-cased, is the faucet host or one of its subdomains.
bool is_faucet_url(std::string_view url);
// The faucet site's live provider script for the device address (EIP-55 text) and the testnet
// JSON-RPC endpoint that its read calls go to.
std::string faucet_script(std::string_view address, std::string_view rpc);

}  // namespace ombrix::shell
