// The list kinds "txs", "blocks" and "tokens": the poller's first pages at any age, a later page
// fetched directly, and the head snapshot's or the liquidity snapshot's rows while the index has
// given nothing yet.
#include "core/text.h"
#include "rhc/index/client.h"
#include "rhc/index/poller.h"
#include "rhc/index/read.h"
#include "rhc/index/rows.h"
#include "rhc/liq/snapshot.h"
#include "rhc/scan/head.h"
#include "rhc/scan/mod.h"
#include "rhc/scan/token.h"

namespace ombrix::rhc::scan {

namespace {

// A blank "cursor=" counts as no cursor and so means the first page; a real one is returned
// untrimmed.
std::optional<std::string> real_cursor(std::string_view query) {
  auto c = query_param(query, "cursor");
  if (c && core::trim_space(*c).empty()) return std::nullopt;
  return c;
}

// Only the boolean true passes; a missing field, 1 or "true" does not.
bool field_ok(const json& v) { return index::field(v, "ok") == true; }

json token_rows_answer(std::vector<json> rows, std::optional<json> next) {
  index::IndexPage page;
  page.rows = std::move(rows);
  page.next = std::move(next);
  return index_list_answer("tokens", page);
}

}  // namespace

// On the mainnet a cursor asks the index directly, while the first page comes from the poller's
// slot and, before that is filled, from the head snapshot.
json recent_list_answer(std::string_view kind, std::string_view query) {
  const bool txs = kind == "txs";
  const char* path = txs ? "/transactions" : "/blocks?type=block";
  const char* key = txs ? "transactions" : "blocks";
  if (!scan_on_mainnet()) {
    // No outside index: the latest blocks and their transactions as that chain's node gives them.
    json snap = poll_scan_head();
    if (field_ok(snap)) {
      json o = index_list_answer(key, index::IndexPage{});
      // The empty page above supplies only the shape; the rows come from the node's snapshot, so
      // the index marks are corrected here.
      o[key] = index::field(snap, key).is_array() ? snap[key] : json::array();
      o["index"] = false;
      o["source"] = "rpc";
      o["no_index"] = true;
      o["head"] = index::field(snap, "block");
      return o;
    }
    return json{{"ok", false}, {"error", index::text_or(snap, "error")}};
  }
  index::IndexSlot& slot = txs ? index::transactions_slot() : index::blocks_slot();
  index::RowMapper mapper = txs ? index::map_index_tx : index::map_index_block;
  auto cursor = real_cursor(query);
  index::start_scan_index();
  if (cursor) return index_list_answer(key, index::index_cached_list(path, *cursor, &slot, 6, mapper));
  if (auto page = index::peek_index_list(slot, mapper)) return index_list_answer(key, *page);
  json o = index_list_answer(key, std::unexpected(std::string("index wait")));
  // The rows are borrowed while "index" stays false and "error" stays set, so the page can still
  // tell that the index has not answered.
  if (auto snap = read_scan_head())
    if (const json& rows = index::field(*snap, key); rows.is_array() && !rows.empty()) o[key] = rows;
  return o;
}

json tokens_list_answer(std::string_view query) {
  constexpr const char* kPath = "/tokens?type=ERC-20";
  if (!scan_on_mainnet()) {
    json o = index_list_answer("tokens", index::IndexPage{});
    o["index"] = false;
    o["source"] = "rpc";
    o["no_index"] = true;
    return o;
  }
  auto cursor = real_cursor(query);
  index::start_scan_index();
  if (cursor) {
    auto page = index::index_cached_list(kPath, *cursor, &index::tokens_slot(), 20, index::map_index_token);
    if (!page) return index_list_answer("tokens", page);
    usdg_first(page->rows);
    enrich_token_rows(page->rows);
    // A later page keeps its full length; the cut to 48 applies to first pages only.
    return index_list_answer("tokens", *page);
  }
  auto page = index::peek_index_list(index::tokens_slot(), index::map_index_token);
  // An empty page counts as none, so the liquidity tokens below get their turn.
  if (page && !page->rows.empty()) {
    pin_usdg_token(page->rows);
    // Cut after pinning, which may change the list, and before enriching, so no work goes into
    // dropped rows.
    if (page->rows.size() > 48) page->rows.resize(48);
    enrich_token_rows(page->rows);
    return token_rows_answer(std::move(page->rows), std::move(page->next));
  }
  // Starts as the waiting answer and becomes a good one only if liquidity rows exist; "next" stays
  // null, so this list has no second page.
  json o = index_list_answer("tokens", std::unexpected(std::string("index wait")));
  auto rows = liq::list_liq_tokens();
  if (!rows) return o;
  pin_usdg_token(*rows);
  if (rows->size() > 48) rows->resize(48);
  enrich_token_rows(*rows);
  o["tokens"] = json(*rows);
  o["source"] = "rhc-liq";
  o["index"] = false;
  o.erase("error");
  return o;
}

}  // namespace ombrix::rhc::scan
