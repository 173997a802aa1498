// The partner trenches answers in fixed shapes: one status object, one overview object and six row
// kinds with stable keys, defaults for what is missing, and ready links to the explorer, the pair
// chart and the partner family site. Pure functions of their inputs and the endpoint settings.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/json.h"

namespace ombrix::dwex {

using core::json;
using Rows = std::vector<json>;

// Token address in lower case -> USD price (always above 0), from the liquidity snapshot.
class LiqPriceIndex {
 public:
  void put(std::string lower_address, double price) { prices_[std::move(lower_address)] = price; }
  // The price of a token (trimmed, ASCII letters lower-cased), or nothing.
  std::optional<double> lookup(std::string_view token) const;
  size_t size() const { return prices_.size(); }

 private:
  std::unordered_map<std::string, double> prices_;
};

// The rows of an answer: an array's elements; for an object, the first of "fills", "trades",
// "traders", "tokens", "flow", "pools" that is present decides (its elements when an array).
Rows trenches_rows(const std::optional<json>& answer);
LiqPriceIndex build_liq_price_index(const json& liq_snapshot);

json normalise_status(const json& answer);
json normalise_overview(const json& answer);
Rows normalise_tape(const Rows& rows);
Rows normalise_closed(const Rows& rows);
Rows normalise_traders(const Rows& rows);
Rows normalise_tokens(const Rows& rows, const LiqPriceIndex& index);
Rows normalise_flow(const Rows& rows);
Rows normalise_radar(const Rows& rows);

// The endpoint settings the links are made from, read once per normalisation pass.
struct LinkBases {
  std::string trenches, explorer, chart, family;
  static LinkBases current();
};
// The same normalisers with the bases given (the ones above read the current settings).
Rows normalise_tape(const Rows& rows, const LinkBases& b);
Rows normalise_closed(const Rows& rows, const LinkBases& b);
Rows normalise_traders(const Rows& rows, const LinkBases& b);
Rows normalise_tokens(const Rows& rows, const LiqPriceIndex& index, const LinkBases& b);
Rows normalise_flow(const Rows& rows, const LinkBases& b);
Rows normalise_radar(const Rows& rows, const LinkBases& b);

}  // namespace ombrix::dwex
