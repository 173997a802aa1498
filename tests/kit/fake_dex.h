// A small DEX on a FakeRpcNode for the liquidity crawler: tokens (decimals, symbol), v3 pools
// (balances, slot0, a PoolCreated event of the uniswap v3 factory) and v2 pairs (balances, a
// PairCreated event, listed by the v2 factory's allPairs). Amounts are whole tokens.
//
//   testkit::FakeDex dex(node, 100000);
//   dex.token(kWeth, "WETH", 18);
//   dex.v3_pool(pool, kWeth, kUsdg, 500, 10, 30000, 3000.0, 90000);  // mid 3000 USDG per WETH
//   dex.finish();
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kit/fake_rpc.h"

namespace ombrix::testkit {

// "0x" and `n` in 40 hex digits: distinct addresses for fixtures.
std::string numbered_address(int n);

class FakeDex {
 public:
  FakeDex(FakeRpcNode& node, uint64_t head, uint64_t block_secs = 2);

  void token(const std::string& address, const std::string& symbol, int decimals);
  // `mid` is the price of one token0 in token1 (whole tokens); the tokens are ordered as the
  // factories order them. `created` is the block of the creation event.
  void v3_pool(const std::string& address, std::string t0, std::string t1, uint32_t fee, double amount0,
               double amount1, double mid, uint64_t created);
  void v2_pair(const std::string& address, std::string t0, std::string t1, double amount0, double amount1,
               uint64_t created);
  // A Swap log of a v3 pool (signed raw amounts) or a v2 pair (four raw amounts), at `block`.
  void v3_swap(const std::string& pool, const std::string& amount0_word, const std::string& amount1_word, uint64_t block);
  // Scripts allPairsLength / allPairs and the default answer of unscripted calls (the zero word).
  void finish();

  static std::string word(unsigned __int128 v);
  static std::string neg_word(unsigned __int128 v);  // two's complement of -v
  static std::string abi_string(const std::string& s);
  static std::string address_word(const std::string& address);
  int decimals_of(const std::string& token) const;

 private:
  void balance(const std::string& token, const std::string& holder, double amount);
  FakeRpcNode& node_;
  std::vector<std::pair<std::string, int>> decimals_;
  std::vector<std::pair<std::string, std::pair<std::string, std::string>>> pairs_;  // v2 pairs in order
  uint64_t tx_ = 0;
};

// Points the chain's mainnet and testnet endpoints at two URLs (every other outside address at a
// closed port) and sets the given deployment settings, through an OMBRIX_ENDPOINTS file in `dir`,
// for as long as it lives.
class LiqEndpoints {
 public:
  LiqEndpoints(const std::filesystem::path& dir, const std::string& mainnet, const std::string& testnet,
               const std::map<std::string, std::string>& settings = {});
  ~LiqEndpoints();

 private:
  std::optional<std::string> saved_;
};

}  // namespace ombrix::testkit
