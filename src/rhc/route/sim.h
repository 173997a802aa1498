// Source-chain simulation: a candidate's transaction run with eth_call and eth_estimateGas on its
// chain's endpoint (in parallel), with a gas price shared for 12 s per chain, and the revert
// reason decoder.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "rhc/route/types.h"

namespace ombrix::rhc::route {

SimResult simulate_step(const RouteCandidate& c, const std::string& from);
// The reason of a failed eth_call's error text: an Error(string) payload when it holds one, else
// the text without "execution reverted" and quotes, at most 160 characters.
std::string decode_revert(std::string_view error_text);
// The endpoint's scheme and host only (no user, port, path or query), as cards show it.
std::string endpoint_label(std::string_view url);
// The JSON-RPC endpoint of the chain, "" when it has none.
std::string route_rpc(uint64_t chain);

}  // namespace ombrix::rhc::route
