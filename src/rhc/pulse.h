// One look at the head of the chain's mainnet for the browser's chain status: the block number and
// the gas price, or nothing when the head has not moved since the last pulse on the same client.
#pragma once
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "rhc/rpc.h"

namespace ombrix::rhc {

struct ChainPulse {
  bool ok = false;
  uint64_t chain_id = 4663;
  std::string rpc;  // the mainnet endpoint address
  uint64_t block = 0;
  std::string hash = "0x";
  std::string gwei = "\u2014";
  std::string base_fee = "\u2014";
  uint64_t gas_used = 0;
  uint64_t l1 = 0;
  uint64_t txs = 0;
  uint64_t user_txs = 0;
  uint64_t usdg = 0;
  double load = 0.0;
  uint64_t skipped = 0;
  double tps = 0.0;
  json block_obj = nullptr;
  std::vector<std::string> usdg_hashes;
};

ChainPulse default_pulse();

// Needs the client to itself (it reads and writes last_block). A block number of 0 (also an
// unreadable one) gives a pulse with block 0 and leaves last_block alone.
[[nodiscard]] std::expected<std::optional<ChainPulse>, RpcError> chain_pulse(RpcClient& c);

// The compact JSON text with the members in field order; load and tps as the shortest text that
// reads back (0.0 for zero), null when not finite.
std::string pulse_json(const ChainPulse& p);

}  // namespace ombrix::rhc
