/*
 * Turns the entries of a block's transaction list into summary rows, and wei amounts into dollar
 * texts. block_tx_rows picks a range of the list and hands each entry to rpc_tx_row, which accepts
 * bare hashes as well as full objects. The price passes from eth_usd_price to usd_text as an
 * optional, so an unknown price ends as null and not as "$0".
 */
#include "rhc/scan/tx.h"

#include <cmath>

#include <fmt/format.h>

#include "core/text.h"
#include "rhc/calls.h"
#include "rhc/index/read.h"
#include "rhc/liq/snapshot.h"
#include "rhc/scan/decode.h"
#include "rhc/scan/mod.h"
#include "rhc/liq/common.h"

namespace ombrix::rhc::scan {

std::optional<json> rpc_tx_row(const json& entry, uint64_t block_number, uint64_t timestamp) {
  // A block read without full transactions lists hashes only. Such a row keeps the main keys, with
  // null parties and a neutral method.
  if (entry.is_string()) {
    std::string_view h = core::trim_space(entry.get_ref<const std::string&>());
    if (h.empty()) return std::nullopt;
    json row = json::object();
    row["hash"] = h;
    row["from"] = nullptr;
    row["to"] = nullptr;
    row["value"] = "";
    row["method"] = "tx";
    row["block"] = block_number;
    row["ts"] = timestamp;
    return row;
  }
  if (!entry.is_object()) return std::nullopt;
  const json& hash = index::field(entry, "hash");
  if (!hash.is_string() || hash.get_ref<const std::string&>().empty()) return std::nullopt;
  json row = json::object();
  row["hash"] = hash;
  const std::string from = index::text_or(entry, "from");
  row["from"] = from;
  row["from_label"] = known_label(from);
  const std::string to = index::text_or(entry, "to");
  row["to"] = to.empty() ? json(nullptr) : json(to);
  row["to_label"] = known_label(to);
  const auto value = hex_word_digits(index::text_or(entry, "value"));
  row["value"] = value ? json(digits_amount_text(*value, 18, "ETH")) : json(nullptr);
  // The second argument only says whether ether was sent, 1 or 0, not how much. An unreadable
  // value counts as 0.
  row["method"] = selector_name(index::text_or(entry, "input"), value && *value != "0" ? 1 : 0);
  row["block"] = block_number;
  row["ts"] = timestamp;
  row["nonce"] = hex_u64(index::field(entry, "nonce"));
  const json& ix = index::field(entry, "transactionIndex");
  // Position 0 is a real one, so a missing or blank index must become null instead of being read
  // as 0.
  bool no_index = ix.is_null() || (ix.is_string() && (ix.get_ref<const std::string&>().empty() ||
                                                      core::ascii_iequal(ix.get_ref<const std::string&>(), "0x")));
  row["index"] = no_index ? json(nullptr) : json(hex_u64(ix));
  row["gas"] = hex_u64(index::field(entry, "gas"));
  row["gas_price"] = price_gwei_text(index::field(entry, "gasPrice"));
  return row;
}

json block_tx_rows(const json& block, uint64_t block_number, uint64_t skip, uint64_t take) {
  json rows = json::array();
  const json& txs = index::field(block, "transactions");
  if (!txs.is_array()) return rows;
  const uint64_t ts = hex_u64(index::field(block, "timestamp"));
  // Both limits count list entries, not rows made: skip 50 and take 25 look at entries 50 to 74,
  // and an entry that yields no row still uses up its turn. A skip past the end gives an empty
  // list.
  for (uint64_t i = skip, taken = 0; i < txs.size() && taken < take; ++i, ++taken)
    if (auto row = rpc_tx_row(txs[i], block_number, ts)) rows.push_back(std::move(*row));
  return rows;
}

std::optional<double> eth_usd_price() {
  auto row = liq::find_liq_token(liq::kWeth);
  if (!row || !row->is_object()) return std::nullopt;
  const json& p = index::field(*row, "price_usd");
  if (!p.is_number()) return std::nullopt;
  double v = p.get<double>();
  // NaN compares false with both bounds, so the finite test is what keeps it out.
  if (!std::isfinite(v) || v < 50 || v >= 100000) return std::nullopt;
  return v;
}

json usd_text(core::u128 amount, std::optional<double> price) {
  if (!price) return nullptr;
  // Half an ether, 5e17 wei, at a price of 3000 gives 1500 and the text "$1500.00". The double is
  // good enough for display only; exact amounts go through amount_text.
  double dollars = static_cast<double>(amount) / 1e18 * *price;
  if (!std::isfinite(dollars) || dollars <= 0) return nullptr;
  return dollars_text(dollars);
}

std::string dollars_text(double value) {
  // The number of decimals is chosen before rounding: 0.05 gives "$0.0500", 0.0025 gives
  // "$0.002500", and 0.99999 gives "$1.0000".
  int digits = value >= 1 ? 2 : value >= 0.01 ? 4 : 6;
  return fmt::format("${:.{}f}", value, digits);
}

}  // namespace ombrix::rhc::scan
