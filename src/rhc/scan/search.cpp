/*
 * Sorts typed text into a block number, hash, address or free text, then turns that class into a
 * full search answer or a short list of suggestions. Both answers start from classify_query, so
 * one grammar decides what a text is. search_answer runs search_here on the thread's current chain
 * and, when that leads nowhere, may run it again under a ScanChainScope for the other chain. The
 * chain is thread state, so whatever reads it inside the scope, including the helper that writes
 * "chain_id", follows the scope.
 */
#include "rhc/scan/search.h"

#include "core/digest.h"
#include "core/text.h"
#include "rhc/calls.h"
#include "rhc/index/client.h"
#include "rhc/index/fetch.h"
#include "rhc/index/poller.h"
#include "rhc/index/read.h"
#include "rhc/index/rows.h"
#include "rhc/liq/snapshot.h"
#include "rhc/scan/device.h"
#include "rhc/scan/head.h"
#include "rhc/scan/mod.h"

namespace ombrix::rhc::scan {

SearchQuery classify_query(std::string_view text) {
  std::string_view s = core::trim_space(text);
  // Each prefix is stripped as often as it repeats, but the list is walked once and in order.
  // "block:scan:5" therefore comes down to "5", while "scan:block:5" stops at "block:5" and ends
  // as free text. The match is case-sensitive.
  for (std::string_view p : {"block:", "block ", "blk:", "blk ", "scan:", "scan "})
    while (s.starts_with(p)) s.remove_prefix(p.size());
  while (s.starts_with('#')) s.remove_prefix(1);
  // Trimmed a second time because a prefix can leave a space behind: "block: 12" is " 12" at this
  // point.
  s = core::trim_space(s);
  SearchQuery q;
  if (s.empty()) return q;
  // "usdg" and "$usdg", in either case, stand for the mainnet's built-in address. search_here
  // treats the word differently on the testnet.
  if ((s.size() == 4 && core::ascii_iequal(s, "usdg")) || (s.size() == 5 && s[0] == '$' && core::ascii_iequal(s.substr(1), "usdg"))) {
    q.kind = SearchQuery::Kind::Addr;
    q.text = core::ascii_lower(index::kUsdgAddress);
    return q;
  }
  // Only 64 digits (a hash) or 40 digits (an address) are taken here; another length falls through
  // to the decimal test. Digits without "0x" are not a hash for this function, which is why
  // normal_hash adds the prefix and asks again.
  if ((s.starts_with("0x") || s.starts_with("0X")) && core::all_hex_digits(s.substr(2))) {
    size_t n = s.size() - 2;
    if (n == 64 || n == 40) {
      q.kind = n == 64 ? SearchQuery::Kind::Hash : SearchQuery::Kind::Addr;
      q.text = "0x" + core::ascii_lower(s.substr(2));
      return q;
    }
  }
  // A leading "+" is ruled out before the number is read, so "+12" stays free text. A text that is
  // no 64-bit decimal keeps the default kind, Text.
  if (!s.starts_with('+'))
    if (auto n = index::decimal_u64(s)) {
      q.kind = SearchQuery::Kind::Block;
      q.block = *n;
    }
  return q;
}

// The leading "@" signs are dropped for the ".hood" test only; the classifier gets the text as
// typed.
bool is_scan_query(std::string_view text) {
  std::string_view t = core::trim_space(text);
  while (t.starts_with('@')) t.remove_prefix(1);
  // Six characters mean at least one before the suffix: "a.hood" passes, ".hood" alone does not.
  if (t.size() >= 6 && core::ascii_iequal(t.substr(t.size() - 5), ".hood")) return true;
  return classify_query(text).kind != SearchQuery::Kind::Text;
}

namespace {

using core::json;

json found(const char* kind, json id) { return json{{"ok", true}, {"kind", kind}, {"id", std::move(id)}}; }
// search_answer reads this kind with an empty item list as "nothing found on this chain", so a
// miss must keep this shape.
json text_hits(json items) { return json{{"ok", true}, {"kind", "search"}, {"items", std::move(items)}}; }

// Asks the sources in turn and stops at the first that knows the address. A cached token page
// counts when its "ok" is true or its symbol is not empty, so a page that exists but says neither
// does not make the address a token.
bool known_token(const std::string& a) {
  if (index::is_usdg_address(a)) return true;
  if (liq::find_liq_token(a)) return true;
  if (auto page = index::peek_index_list(index::tokens_slot(), index::map_index_token))
    for (const auto& row : page->rows) {
      const json& ra = index::field(row, "address");
      if (ra.is_string() && core::ascii_iequal(ra.get_ref<const std::string&>(), a)) return true;
    }
  if (auto page = index::read_token_cache(a, std::nullopt, std::nullopt)) {
    const json& sym = index::field(*page, "symbol");
    if (index::field(*page, "ok") == true || (sym.is_string() && !sym.get_ref<const std::string&>().empty())) return true;
  }
  return false;
}

json token_suggestion(std::string label, const std::string& address) {
  return json{{"kind", "token"}, {"label", std::move(label)}, {"id", address}, {"address", address}};
}

}  // namespace

namespace {

std::expected<core::json, std::string> search_here(std::string_view q);

// Whether an address has anything on the request's chain (ether, a sent transaction or code); a
// read that failed counts as nothing known.
bool address_active(const std::string& address) {
  auto results = scan_rpc_batch({
      json{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "eth_getBalance"}, {"params", {address, "latest"}}},
      json{{"jsonrpc", "2.0"}, {"id", 2}, {"method", "eth_getTransactionCount"}, {"params", {address, "latest"}}},
      json{{"jsonrpc", "2.0"}, {"id", 3}, {"method", "eth_getCode"}, {"params", {address, "latest"}}},
  });
  // One non-zero answer is enough. An account without code answers "0x", which hex_word_digits
  // reads as "0", the same as an empty balance; a failed slot is null and is skipped.
  for (const auto& r : results) {
    if (!r.is_string()) continue;
    auto digits = hex_word_digits(r.get_ref<const std::string&>());
    if (digits && *digits != "0") return true;
  }
  return false;
}

}  // namespace

std::expected<core::json, std::string> search_answer(std::string_view q) {
  // The chain asked first (the page starts on the wallet's network); a hash it does not hold, or an
  // address with nothing there but something on the other chain, is found on the other chain, and
  // the answer names the chain it was found on.
  const uint64_t here = scan_chain();
  const uint64_t other = here == kScanMainnet ? kScanTestnet : kScanMainnet;
  // Reads the chain at the moment it is called, so a second search must be marked while its scope
  // is still alive, or the answer would name the wrong chain.
  auto mark = [](std::expected<core::json, std::string> r) {
    if (r && r->is_object()) (*r)["chain_id"] = scan_chain();
    return r;
  };
  SearchQuery s = classify_query(q);
  auto first = mark(search_here(q));
  const bool missed = first && index::field(*first, "kind") == "search" && index::field(*first, "items").empty();
  // A hash is retried after a miss and also after a failure. The second answer is used only if it
  // leads to something; otherwise the first result stands, its error text included.
  if (s.kind == SearchQuery::Kind::Hash && (missed || !first)) {
    ScanChainScope scope(other);
    auto second = mark(search_here(q));
    if (second && index::field(*second, "kind") != "search") return second;
    return first;
  }
  // This check asks the starting chain and the one below asks the other chain. When neither has
  // anything for the address, the first answer is kept.
  if (s.kind == SearchQuery::Kind::Addr && first && !address_active(s.text)) {
    ScanChainScope scope(other);
    if (address_active(s.text)) return mark(search_here(q));
  }
  return first;
}

namespace {

std::expected<core::json, std::string> search_here(std::string_view q) {
  SearchQuery s = classify_query(q);
  switch (s.kind) {
    case SearchQuery::Kind::Block: {
      auto block = block_view(std::to_string(s.block), 1);
      if (!block) return std::unexpected(block.error());
      json o = found("block", s.block);
      o["block"] = std::move(*block);
      return o;
    }
    case SearchQuery::Kind::Hash: {
      // The transaction lookup comes first and the block lookup only follows a null answer, since
      // 64 digits can name either. Null from both gives the empty hit list that lets search_answer
      // try the other chain.
      auto tx = scan_rpc("eth_getTransactionByHash", json::array({s.text}));
      if (!tx) return std::unexpected(tx.error());
      if (tx->is_object()) return found("tx", s.text);
      auto block = scan_rpc("eth_getBlockByHash", json::array({s.text, false}));
      if (!block) return std::unexpected(block.error());
      if (block->is_object()) return found("block", hex_u64(index::field(*block, "number")));
      return text_hits(json::array());
    }
    case SearchQuery::Kind::Addr:
      if (!scan_on_mainnet()) {
        // "usdg" names the mainnet's USDG; on the testnet it is the wallet's testnet USDG, if any.
        const bool named = !core::trim_space(q).starts_with("0x") && !core::trim_space(q).starts_with("0X");
        if (!named) return found("addr", s.text);  // the token index is the mainnet's
        auto usdg = chain_usdg_address();
        return usdg ? found("token", *usdg) : text_hits(json::array());
      }
      index::start_scan_token(s.text, std::nullopt, std::nullopt);
      // An address that none of known_token's sources holds is still a valid answer, as a plain
      // address.
      return found(known_token(s.text) ? "token" : "addr", s.text);
    case SearchQuery::Kind::Text:
      break;
  }
  if (!scan_on_mainnet()) return text_hits(json::array());
  // The index gets the text as typed, not the stripped form classify_query worked on. No result
  // becomes an empty list rather than an error.
  auto hits = index::search_index(q);
  return text_hits(hits ? json(*hits) : json::array());
}

}  // namespace

core::json suggest_answer(std::string_view q) {
  json items = json::array();
  std::string_view t = core::trim_space(q);
  if (!t.empty()) {
    SearchQuery s = classify_query(t);
    if (s.kind == SearchQuery::Kind::Block) {
      items.push_back(json{{"kind", "block"}, {"label", "Block " + std::to_string(s.block)}, {"id", std::to_string(s.block)}});
    } else if (s.kind == SearchQuery::Kind::Hash) {
      items.push_back(json{{"kind", "hash"}, {"label", s.text}, {"id", s.text}});
    } else if (s.kind == SearchQuery::Kind::Addr) {
      // On the testnet an address stays a plain address: the token sources consulted in the next
      // branches are the mainnet's.
      if (!scan_on_mainnet()) {
        items.push_back(json{{"kind", "addr"}, {"label", s.text}, {"id", s.text}});
      } else if (index::is_usdg_address(s.text)) {
        items.push_back(token_suggestion("USDG", s.text));
      } else if (auto row = liq::find_liq_token(s.text)) {
        const json& sym = index::field(*row, "symbol");
        items.push_back(token_suggestion(sym.is_string() ? sym.get<std::string>() : "token", s.text));
      } else {
        items.push_back(json{{"kind", "addr"}, {"label", s.text}, {"id", s.text}});
      }
    } else if (auto snap = scan_on_mainnet() ? liq::read_liq_snapshot() : std::nullopt) {
      const json& tokens = index::field(*snap, "tokens");
      // The match is a substring of the lower-cased symbol, so "us" finds "USDG".
      const std::string needle = core::ascii_lower(t);
      if (tokens.is_array())
        for (const auto& row : tokens) {
          // Tested before each insertion: with five items a sixth may still be added, and at six
          // the loop ends.
          if (items.size() > 5) break;
          std::string sym = index::text_or(row, "symbol");
          if (core::ascii_lower(sym).find(needle) == std::string::npos) continue;
          items.push_back(token_suggestion(sym, index::text_or(row, "address")));
        }
    }
  }
  return json{{"ok", true}, {"items", std::move(items)}};
}

}  // namespace ombrix::rhc::scan
