// The House pool: the system's own Uniswap v4 pool of wgO against QUSD, read out of the v4
// PoolManager's storage (extsload) on the chain's testnet, its House row in the priced pool list,
// and a one-call price read for the economy.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rhc/liq/common.h"
#include "rhc/rpc.h"

namespace ombrix::rhc::liq {

inline constexpr std::string_view kPoolManager = "0x8366a39CC670B4001A1121B8F6A443A643e40951";

struct HouseSlot0 {
  bool ok = false;
  double mid = 0;
  std::string pool_id;  // "0x" and 64 hex digits
  double sqrt_price_x96 = 0;
  double price = 0;
  int32_t tick = 0;
  bool qusd_first = false;
};

// Trimmed, every leading "0x" removed; shorter than 64 digits left-padded with "0", longer ones
// cut to their last 64 digits and lower-cased. None when nothing is left.
std::optional<std::string> word_hex64(std::string_view text);
// The PoolManager storage slot of a pool's slot0 word: keccak256(poolId ‖ uint256(6)), 64 digits.
std::string house_pool_slot(std::string_view pool_id_digits);
// A reading from the pool id's 64 digits and the slot0 word's 64 digits; none for an
// uninitialised or unreadable word.
std::optional<HouseSlot0> decode_house_slot0(std::string_view pool_id_digits, std::string_view word, bool qusd_first);
// Whether the QUSD token sorts before the wgO token (lower-cased texts).
bool house_qusd_first();

// poolId() on the House contract, then extsload on the PoolManager.
std::optional<HouseSlot0> house_slot0(const RpcClient& c);
// Finds the House row (or inserts it at the front) and refreshes it from a testnet reading. Does
// nothing while the House address is not set.
void ensure_house_row(std::vector<json>& rows);
// The same refresh with a reading already taken.
void apply_house_reading(std::vector<json>& rows, const std::optional<HouseSlot0>& reading);
// The mid of an ok reading on the testnet endpoint; none otherwise.
std::optional<double> read_house_price();

}  // namespace ombrix::rhc::liq
