// Shared pieces of the liquidity crawler: the outside token constants, the addresses of the system's
// own contracts (from market.json, else the endpoints table), and the small JSON readers every stage
// uses.
#pragma once
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace ombrix::rhc::liq {

using core::json;

// Outside tokens on the chain's mainnet, compared ignoring ASCII case.
inline constexpr std::string_view kUsdg = "0x5fc5360D0400a0Fd4f2af552ADD042D716F1d168";
inline constexpr std::string_view kWeth = "0x0Bd7D308f8E1639FAb988df18A8011f41EAcAD73";
inline constexpr std::string_view kUsde = "0x5d3a1Ff2b6BAb83b63cd9AD0787074081a52ef34";
inline constexpr std::string_view kZeroAddress = "0x0000000000000000000000000000000000000000";

// Swap event topics.
inline constexpr std::string_view kV3SwapTopic = "0xc42079f94a6350d7e6235f29174924f928cc2ac818eb64fed8004e115fbcca67";
inline constexpr std::string_view kV2SwapTopic = "0xd78ad95fa46c994b6551d0da85fc275fe613ce37657fb8d5e3d130840159d822";
inline constexpr std::string_view kHouseSwapTopic =
    "0xbfd50a04f1e6e4aee344f5d0e7f15d74d0dbb58cd1f711daa6463094ca9508cd";

// The system's own deployment: market.json's testnet addresses (the file the economy writes when this
// device deploys, and routing reads), else the settings; each is "" until the contracts exist, and an
// empty one leaves out whatever needs it.
std::string house_address();
std::string house_wgo_token();
std::string house_qusd_token();
std::string house_swap_address();
std::string ombrix_token();

struct ExoSeed {
  std::string ticker, token, pool;
};
// The seven seed rows, tickers ETH, NVDA, AMD, AMZN, TSLA, NFLX, PLTR in this order.
std::vector<ExoSeed> exo_seeds();

// The chain's JSON-RPC endpoints.
std::string mainnet_rpc();
std::string testnet_rpc();

// `text` is exactly 42 characters and equals `address` ignoring ASCII case; never true for an
// empty `address`.
bool same_address(std::string_view text, std::string_view address);
bool is_house(std::string_view text);

// Any JSON number as a double; everything else 0.
double num(const json& v);
// The value under `key` of an object as a double; 0 when missing, not a number or not an object.
double num_at(const json& obj, const char* key);
// A non-negative integer JSON number; 0 for anything else.
uint64_t count_at(const json& obj, const char* key);
// A text under `key`, or `fallback`.
std::string text_at(const json& obj, const char* key, std::string_view fallback = "");
// A finite double as a number, anything else as null.
inline json fnum(double v) { return std::isfinite(v) ? json(v) : json(nullptr); }

// Word k of ABI data (without "0x"): its last 32 hex digits as a number (0 when one is not a hex
// digit) and whether the word's first digit marks a negative two's-complement value. None when
// the data is shorter than the word.
struct SignedWord {
  core::u128 low = 0;
  bool negative = false;
};
std::optional<SignedWord> signed_word_at(std::string_view data, size_t k);

// The zero activity keys of a new pool row: volumes, market values, changes and trade counts.
void add_activity_placeholders(json& row);

// A string with every leading "0x" removed.
std::string_view strip_0x(std::string_view s);

}  // namespace ombrix::rhc::liq
