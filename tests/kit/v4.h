// Uniswap v4 on a local anvil, for tests only: the pool manager and the position manager from the
// build artifacts of their published npm packages, and Permit2 from the runtime code those packages
// carry, placed at the addresses the browser has built in.
#pragma once
#include <string>

namespace ombrix::testkit {

struct V4Addresses {
  std::string pool_manager, position_manager, permit2;
};

// Each contract is created once at a scratch address (from anvil's last dev account, so that the
// accounts tests sign with keep their nonces), then its runtime code is copied to its own address
// with anvil_setCode: the immutables that held the scratch address (and the position manager's
// EIP-712 domain separator, which hashes it) are rewritten, and the storage its constructor wrote
// (the owner, the NFT's name and symbol, the next token id 1) is copied with anvil_setStorageAt.
// Throws std::runtime_error naming the step that failed.
void place_v4(const std::string& rpc_url, const V4Addresses& at);

}  // namespace ombrix::testkit
