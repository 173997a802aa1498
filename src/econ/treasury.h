// The treasury: a paper portfolio over the chain's most liquid tokens. Each pass reads the
// latest dollar prices from the liquidity snapshot, records how they moved as one window of price
// relatives, sizes the portfolio with the Kelly weights and keeps its book in treasury.json.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "econ/kelly.h"

namespace ombrix::econ {

struct TreasuryAsset {
  std::string id, address, symbol;
  double px = 0;
  bool operator==(const TreasuryAsset&) const = default;
};

struct TreasuryBook {
  std::vector<TreasuryAsset> assets;
  std::vector<Window> xs;
  std::vector<double> b;
  bool operator==(const TreasuryBook&) const = default;
};

inline constexpr size_t kTreasuryMaxAssets = 6;
inline constexpr size_t kTreasuryMaxWindows = 48;
inline constexpr uint32_t kTreasuryIterations = 500;

// treasury.json: fields in order, finite numbers in their shortest form, non-finite ones as null.
// Reading needs every field; a record may be an array of its fields; anything else is none.
std::string treasury_text(const TreasuryBook& b);
std::optional<TreasuryBook> parse_treasury(std::string_view text);

// One pass over `book` with the snapshot (or none). The result says whether the book is to be
// written (every pass with a snapshot).
struct TreasuryStep {
  core::json summary;
  bool write = false;
};
TreasuryStep treasury_step(TreasuryBook& book, const std::optional<core::json>& snapshot);
core::json treasury_summary(const TreasuryBook& book);

std::filesystem::path treasury_path();
// The whole pass on treasury.json and the last liquidity snapshot; never fails.
core::json treasury_pass();

}  // namespace ombrix::econ
