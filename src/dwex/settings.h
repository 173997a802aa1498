// The outside addresses the trenches desk and the partner token feed use, read from the endpoints
// table (overridable through OMBRIX_ENDPOINTS). Each is an origin without a trailing slash.
#pragma once
#include <string>

namespace ombrix::dwex {

std::string trenches_base();     // the partner trenches site; its API is under "/api"
std::string explorer_base();     // the chain's block explorer web site
std::string pair_chart_base();   // the DEX pair-chart site
std::string dwex_family_base();  // the partner family (token) site
std::string dwex_api_base();     // the partner token-feed API
std::string chain_rpc_url();     // the chain's mainnet JSON-RPC endpoint

// The partner tag: the host name of the family site.
std::string partner_tag();
// The partner trenches site's tag in the desk's "ingest" list.
inline constexpr const char* kTrenchesTag = "trenches";

}  // namespace ombrix::dwex
