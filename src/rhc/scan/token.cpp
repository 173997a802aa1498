/*
 * Builds token and holder answers by laying several sources over one JSON object. token_view
 * starts from the cached page or a placeholder, fills gaps from the index's token list and then
 * writes the liquidity figures over the result. node_token_view starts from the same placeholder
 * but takes its data from the node, so both answers share one shape. The row helpers change the
 * caller's vector in place, either its order or its missing figures.
 */
#include "rhc/scan/token.h"

#include <algorithm>

#include "core/clock.h"
#include "core/text.h"
#include "rhc/index/client.h"
#include "rhc/index/poller.h"
#include "rhc/index/read.h"
#include "rhc/index/rows.h"
#include "rhc/liq/snapshot.h"
#include "rhc/scan/decode.h"
#include "rhc/scan/mod.h"

namespace ombrix::rhc::scan {

namespace {

using index::field;
using index::member;

bool usdg_text(const json& v) {
  return v.is_string() && v.get_ref<const std::string&>().size() == 42 &&
         index::is_usdg_address(v.get_ref<const std::string&>());
}

// Zero and false are not empty, so an index row with "decimals" 0 or "usdg" false still overwrites
// the answer's value in token_view.
bool empty_value(const json& v) {
  return v.is_null() || (v.is_string() && v.get_ref<const std::string&>().empty());
}

// Two tests because JSON keeps unsigned and signed integers apart: the first covers counts above
// the signed range, the second signed ones. Zero, negatives, fractions and texts give nothing, so
// they never replace a known count.
std::optional<uint64_t> positive_count(const json& v) {
  if (v.is_number_unsigned() && v.get<uint64_t>() != 0) return v.get<uint64_t>();
  if (v.is_number_integer() && v.get<int64_t>() > 0) return uint64_t(v.get<int64_t>());
  return std::nullopt;
}

// The pointer leads into the page's own rows, so the caller must keep that page alive while using
// it.
const json* index_token_row(const std::optional<index::IndexPage>& page, std::string_view address) {
  if (!page) return nullptr;
  for (const auto& row : page->rows) {
    const json& a = field(row, "address");
    if (row.is_object() && a.is_string() && a.get_ref<const std::string&>().size() == address.size() &&
        core::ascii_iequal(a.get_ref<const std::string&>(), address))
      return &row;
  }
  return nullptr;
}

// The starting shape says "loading" and "degraded". A caller that completes the object has to
// clear those flags itself, as node_token_view does.
json placeholder(std::string_view address, bool usdg) {
  json o = json::object();
  o["ok"] = true;
  o["address"] = address;
  o["name"] = usdg ? "USDG" : "";
  o["symbol"] = usdg ? "USDG" : "";
  o["type"] = "ERC-20";
  o["decimals"] = usdg ? 6 : 0;
  o["supply"] = "";
  o["usdg"] = usdg;
  o["source"] = "rpc";
  o["index"] = false;
  o["loading"] = true;
  o["degraded"] = true;
  o["transfers"] = json::array();
  o["holder_list"] = json::array();
  return o;
}

}  // namespace

bool is_usdg_row(const json& row) {
  if (!row.is_object()) return false;
  return field(row, "usdg") == true || usdg_text(field(row, "address")) || usdg_text(field(row, "token"));
}

void usdg_first(std::vector<json>& rows) {
  std::stable_partition(rows.begin(), rows.end(), [](const json& r) { return is_usdg_row(r); });
}

// The sort comes first so that an existing USDG row is moved to the front and reused. A new row is
// inserted only when the front row is still not USDG, which covers an empty list too.
void pin_usdg_token(std::vector<json>& rows) {
  usdg_first(rows);
  if (!rows.empty() && is_usdg_row(rows.front())) return;
  rows.insert(rows.begin(), json{{"address", std::string(index::kUsdgAddress)}, {"name", "USDG"}, {"symbol", "USDG"},
                                 {"type", "ERC-20"}, {"decimals", 6}, {"supply", ""}, {"usdg", true}});
}

void enrich_token_rows(std::vector<json>& rows) {
  // Read once before the loop, so the rows are all completed from the same page.
  auto page = index::peek_index_list(index::tokens_slot(), index::map_index_token);
  for (auto& row : rows) {
    const json& a = field(row, "address");
    if (!row.is_object() || !a.is_string() || a.get_ref<const std::string&>().empty()) continue;
    const std::string address = a.get<std::string>();
    if (auto liq = liq::find_liq_token(address)) {
      for (const char* k : {"price_usd", "tvl_usd", "vol24_usd", "degree", "change24"}) {
        const json& mine = field(row, k);
        // A null or a zero counts as not filled in: a "price_usd" of 0 takes the liquidity value,
        // while 1.5 stays as it is.
        bool open = mine.is_null() || (mine.is_number() && mine.get<double>() == 0);
        if (open)
          if (const json* v = member(*liq, k)) row[k] = *v;
      }
    }
    // The search goes on past a matching row without a usable holder count and ends at the first
    // one that has it.
    if (!positive_count(field(row, "holders")) && page) {
      for (const auto& irow : page->rows) {
        const json& ia = field(irow, "address");
        if (!irow.is_object() || !ia.is_string() || !core::ascii_iequal(ia.get_ref<const std::string&>(), address)) continue;
        if (auto n = positive_count(field(irow, "holders"))) {
          row["holders"] = *n;
          break;
        }
      }
    }
  }
}

json token_view(std::string_view address, std::optional<std::string_view> transfers,
                std::optional<std::string_view> holders) {
  const bool usdg = address.size() == 42 && index::is_usdg_address(address);
  auto cached = index::read_token_cache(address, transfers, holders);
  json answer = cached ? std::move(*cached) : placeholder(address, usdg);
  // A page that already carries index data is left alone; a placeholder or a page without it is
  // completed from the token list.
  if (answer.is_object() && field(answer, "index") != true) {
    auto page = index::peek_index_list(index::tokens_slot(), index::map_index_token);
    if (const json* row = index_token_row(page, address)) {
      // List values win over the answer's, except empty ones: a blank name in the list leaves the
      // placeholder's "USDG" in place.
      for (const char* k : {"name", "symbol", "type", "decimals", "supply", "usdg"})
        if (const json* v = member(*row, k); v && !empty_value(*v)) answer[k] = *v;
      if (auto n = positive_count(field(*row, "holders"))) answer["holders"] = *n;
      answer["source"] = "index";
      answer["index"] = true;
      answer["degraded"] = false;
    }
  }
  if (answer.is_object())
    if (auto liq = liq::find_liq_token(address)) {
      // Unlike enrich_token_rows, this overwrites figures already present. Only the symbol further
      // down is limited to filling a blank.
      for (const char* k : {"price_usd", "tvl_usd", "vol24_usd", "mcap_usd", "degree", "change24"})
        if (const json* v = member(*liq, k)) answer[k] = *v;
      const json& sym = field(answer, "symbol");
      if (!(sym.is_string() && !sym.get_ref<const std::string&>().empty()))
        if (const json* v = member(*liq, "symbol")) answer["symbol"] = *v;
      answer["liq"] = true;
      if (auto pools = liq::find_liq_pools(address)) answer["pools"] = json(*pools);
    }
  return answer;
}

// Clears the placeholder's waiting flags because no later index fetch will complete this answer.
// "holders" is null, meaning unknown, not zero.
json node_token_view(std::string_view address) {
  json o = placeholder(address, false);
  o["loading"] = false;
  o["degraded"] = false;
  o["no_index"] = true;
  o["holders"] = nullptr;
  json unread = json::array();
  // Without metadata the type is blanked and the supply is not asked for, since its text needs the
  // decimals and the symbol.
  if (auto meta = token_meta(address)) {
    o["symbol"] = meta->symbol;
    o["name"] = meta->symbol;
    o["decimals"] = meta->decimals;
    json call = json{{"to", std::string(address)}, {"data", "0x18160ddd"}};  // totalSupply()
    auto supply = scan_rpc("eth_call", json::array({call, "latest"}));
    // The supply is kept as decimal digits, so a value wider than 128 bits is not cut. "0xf4240"
    // is 1000000, which with 6 decimals and the symbol ABC reads "1 ABC".
    auto digits = supply && supply->is_string() ? hex_word_digits(supply->get_ref<const std::string&>()) : std::nullopt;
    if (digits) o["supply"] = digits_amount_text(*digits, meta->decimals, meta->symbol);
    else unread.push_back("supply");
  } else {
    o["type"] = "";
  }
  o["unread"] = std::move(unread);
  o["chain"] = scan_chain_name();
  o["chain_id"] = scan_chain();
  return o;
}

// The count is null because it is unknown; a zero would claim that the token has no holders.
json node_holders_answer() {
  return json{{"ok", true}, {"holders", json::array()}, {"next", nullptr}, {"count", nullptr}, {"no_index", true},
              {"now", core::unix_secs()}};
}

// Looks for the page of this cursor first, then for the one cached without a cursor. With neither,
// "ok" is still true, so a reader must use "loading" to tell waiting from an empty list.
json holders_answer(std::string_view address, std::optional<std::string_view> cursor) {
  auto page = index::read_token_cache(address, std::nullopt, cursor);
  if (!page) page = index::read_token_cache(address, std::nullopt, std::nullopt);
  json o = json::object();
  o["ok"] = true;
  o["now"] = core::unix_secs();
  if (page) {
    const json* list = member(*page, "holder_list");
    o["holders"] = list ? *list : json::array();
    const json* next = member(*page, "holders_next");
    o["next"] = next ? *next : json(nullptr);
    const json* count = member(*page, "holders");
    o["count"] = count ? *count : json(nullptr);
  } else {
    o["holders"] = json::array();
    o["loading"] = true;
    o["error"] = "index wait";
  }
  return o;
}

}  // namespace ombrix::rhc::scan
