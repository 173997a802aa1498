// What this device knows beside the chains: the wallet's network (market.json's "net"; the testnet
// unless it names the mainnet), the testnet USDG the wallet uses, and the device's own sends from
// the transaction journal, read back from the request's chain.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "core/json.h"

namespace ombrix::rhc::scan {

using core::json;

uint64_t wallet_chain();
// The USDG contract of the request's chain: the built-in one on the mainnet, market.json's "usdg"
// on the testnet when the wallet's file names one; none otherwise.
std::optional<std::string> chain_usdg_address();
// The journal's sends from `address` on the request's chain, newest first, at most 12, each as a
// transaction row completed from the node (to, value, method, block, time) with the journal's
// "status", and what the send did: "kind" ("deploy", "send" or "call"), "method", "amount" and
// "symbol", "peer" and "peer_name"; a row the node could not give carries "unread": true. No
// journal gives no row.
json own_sends(const std::string& address);

}  // namespace ombrix::rhc::scan
