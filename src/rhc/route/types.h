// The records the routing stages share: the checked quote request, one route candidate, the
// result of a source-chain simulation and the House deployment of one network.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/u128.h"

namespace ombrix::rhc::route {

using core::json;
using core::u128;

// The system's own House deployment on one network, read from market.json.
struct HouseBook {
  std::string wgo, qusd, swap, ombrix;
};

// One simulation of a source transaction; empty (nothing ran) until a route is simulated.
struct SimResult {
  u128 gas_price = 0;
  std::string source;  // "rpc" ("none" for the no-route card's placeholder)
  std::string rpc;     // scheme and host of the endpoint used
  std::string from, to, note, ret;
  uint64_t chain_id = 0;
  uint64_t gas = 0;
  bool ran = false;
  bool ok = false;
};

// The request after every check, shared read-only by the later stages.
struct QuoteRequest {
  std::optional<HouseBook> book;
  u128 from_amount = 0;
  std::string kind = "swap";  // "swap" or "bridge"
  uint64_t from_chain = 4663, to_chain = 4663;
  std::string from_token, to_token, from_symbol, to_symbol, from_address;
  uint32_t from_decimals = 18, to_decimals = 6;
};

struct RouteCandidate {
  SimResult sim;
  json tx;                  // null until a transaction is known
  std::optional<json> step; // the provider step the transaction is fetched from
  u128 gross_out = 0, net_out = 0, to_min = 0;
  std::string id, provider, tool;
  std::vector<json> hops;
  std::string refused;      // why the route cannot be signed, when it was refused
  std::string effect;       // its effect on the wallet in words, once proved
  bool needs_approval = false;  // its effect was proved after the exact approval it needs
  double gas_usd = 0, to_usd = 0, from_usd = 0;
  uint64_t duration = 0;
};

}  // namespace ombrix::rhc::route
