// The two boards on the economy worker: status objects, reads of the board contracts, the bid
// and the listing payment, and the deployments. Both boards share one status shape; the kind
// record holds what differs.
#include "econ/boards.h"

#include <algorithm>

#include "core/atomic_file.h"
#include "core/data_dir.h"
#include "core/keccak.h"
#include "core/text.h"
#include "core/url.h"
#include "econ/amount.h"
#include "econ/boards_initcode.h"
#include "econ/calls.h"
#include "econ/deploy.h"
#include "econ/initcode.h"
#include "econ/send.h"
#include "econ/status.h"
#include "rhc/abi.h"
#include "rhc/calls.h"

namespace ombrix::econ {

using core::json;

namespace {

// What differs between the boards. cfg_key is a pointer to member, so the same code reads and
// writes the right address field of the config. rules is a reference and must be bound to a record
// that outlives the kind, as the two namespace-scope constants below do.
struct BoardKind {
  const BoardRules& rules;
  std::string MarketCfg::*cfg_key;
  const char* bytecode_text;
  const char* reverted_text;
  bool listing;
};

const BoardKind kFloor{kFloorRules, &MarketCfg::outbid, "outbid bytecode", "outbid deploy reverted", false};
const BoardKind kListing{kListingRules, &MarketCfg::quzlist, "quzlist bytecode", "quzlist deploy reverted", true};

std::string whole_text(u128 q) { return core::u128_to_string(q); }
rhc::Address me_of(const EconCtx& ctx) { return ctx.device_signer.address(); }

// An empty setting, text that does not parse and an address without code all give no board, so
// callers treat a stale or mistyped address as not deployed. The emptiness test comes first and
// saves the chain lookup.
std::optional<rhc::Address> board_address(const EconCtx& ctx, const BoardKind& k) {
  const std::string& text = ctx.cfg.*k.cfg_key;
  if (econ_str_trim(text).empty()) return std::nullopt;
  auto a = rhc::parse_address(text);
  if (!a || !econ_has_code(ctx.client, *a)) return std::nullopt;
  return a;
}

// The fallback column; the not-deployed and no-market forms start from it.
json fallback_base(const EconCtx& ctx, const BoardKind& k, const std::string& text, bool need_market) {
  json s = json::object();
  s["address"] = rhc::checksum_address(me_of(ctx));
  s["board"] = ctx.cfg.*k.cfg_key;
  s["chain_id"] = ctx.chain_id;
  s["error"] = text;
  s["eth"] = "0.000000";
  // The explorer key differs by board: the listing board keeps the bare explorer base here and
  // puts its contract page in board_url, while the floor board gets its contract page in this key
  // once it is live.
  s["explorer"] = k.listing ? ctx.explorer_base : "";
  if (k.listing) s["board_url"] = "";
  s["listings"] = json::array();
  if (k.listing) s["by_token"] = json::object();
  s["live"] = false;
  if (k.listing) {
    // The rule figures go out as plain whole QUSD ("50"), unlike the balances and quotes, which
    // are formatted from base units.
    s["min_list"] = whole_text(k.rules.first);
    s["min_raise"] = whole_text(k.rules.raise);
  } else {
    s["min_bid"] = whole_text(k.rules.first);
  }
  s["min_outbid"] = whole_text(k.rules.take);
  s["mine"] = nullptr;
  s["need_deploy"] = true;
  s["need_eth"] = true;
  s["need_market"] = need_market;
  s["net"] = net_of(ctx);
  s["pot"] = "0.00";
  s["qusd"] = "0.00";
  s["qusd_token"] = ctx.cfg.qusd;
  // The rules count whole QUSD and fmt_amount18 takes base units, hence the factor: the floor
  // board's first payment of 10 becomes 10 * 10^18 and shows as "10.00".
  s["quote_first"] = fmt_amount18(k.rules.first * kQusd);
  s["status"] = text;
  s["top"] = "0.00";
  s["tx"] = ctx.last_tx;
  s["tx_url"] = "";
  return s;
}

// Used when a status read failed. Only need_market is looked up on the chain again; the other
// flags keep their defaults, so the page shows a board that is not live, with the text as both
// error and status.
json fallback_json(const EconCtx& ctx, const BoardKind& k, const std::string& text) {
  return fallback_base(ctx, k, text, !econ_deployed_at(ctx, ctx.cfg.market));
}

// The answer words of an eth_call, or the reason the call gave none.
enum class ReadKind { Bytes, Empty, NotHex };
struct Read {
  ReadKind kind;
  rhc::Bytes bytes;
};
// A failed call is an error, whereas an answer that is blank or is not hex comes back as a kind,
// because callers judge those differently: blank means nothing is stored, and bad hex is refused
// or skips the row.
std::expected<Read, EconError> read_call(const EconCtx& ctx, const rhc::Address& to, const rhc::Bytes& data) {
  auto r = econ_call(ctx, to, data);
  if (!r) return std::unexpected(revert_to_econ_error(r.error()));
  std::string_view t = core::trim_space(*r);
  while (t.starts_with("0x")) t.remove_prefix(2);
  if (t.empty()) return Read{ReadKind::Empty, {}};
  auto b = rhc::parse_hex_bytes(t);
  if (!b) return Read{ReadKind::NotHex, {}};
  return Read{ReadKind::Bytes, std::move(*b)};
}

struct Stats {
  u128 rows = 0, pot = 0, top = 0;
};
// An empty or short answer counts as a board with no rows, no pot and no top, not as a failure.
// Text that is not hex is an error.
std::expected<Stats, EconError> read_stats(const EconCtx& ctx, const rhc::Address& board) {
  auto r = read_call(ctx, board, rhc::Bytes(rhc::abi_selector("stats()").begin(), rhc::abi_selector("stats()").end()));
  if (!r) return std::unexpected(r.error());
  if (r->kind == ReadKind::NotHex) return std::unexpected(EconError::other("stats"));
  Stats s;
  if (r->kind == ReadKind::Empty || r->bytes.size() < 32) return s;
  // The size test above guarantees word 0, so it is read directly. Words 1 and 2 may be absent
  // from a shorter answer and then count as 0.
  s.rows = *rhc::abi_word_u128(r->bytes, 0);
  s.pot = rhc::abi_word_u128(r->bytes, 1).value_or(0);
  s.top = rhc::abi_word_u128(r->bytes, 2).value_or(0);
  return s;
}

// Reads one listing by its 32-byte key. The two contracts lay out the answer differently, so the
// caller gives the smallest valid size and the word positions of the paid amount and the presence
// flag; the owner is word 0 in both. A short answer means no listing, with present left false.
std::expected<OutbidListing, EconError> read_listing(const EconCtx& ctx, const rhc::Address& board,
                                                     const core::Hash32& key, size_t min_bytes, uint64_t paid_word,
                                                     uint64_t present_word) {
  rhc::Word w;
  std::copy(key.begin(), key.end(), w.begin());
  auto r = read_call(ctx, board, rhc::calldata_bytes32("listings(bytes32)", w));
  if (!r) return std::unexpected(r.error());
  if (r->kind == ReadKind::NotHex) return std::unexpected(EconError::other("listing"));
  OutbidListing l;
  if (r->kind == ReadKind::Empty || r->bytes.size() < min_bytes) return l;
  if (rhc::abi_word_u128(r->bytes, present_word).value_or(0) == 0) {
    // A word above 128 bits reads as the maximum, so zero means all 32 bytes are zero.
    return l;
  }
  l.present = true;
  // These direct reads rely on min_bytes covering both word positions: 128 bytes hold words 0 to 3
  // for the floor board, and 192 bytes hold words 0 to 5 for the listing board. A new caller must
  // keep that relation.
  l.owner = *rhc::abi_word_address(r->bytes, 0);
  l.paid = *rhc::abi_word_u128(r->bytes, paid_word);
  return l;
}

std::optional<std::string> string_at(const rhc::Bytes& b, uint64_t word) {
  auto off = rhc::abi_word_u128(b, word);
  // An offset above 64 bits is refused before the cast, which would otherwise drop its high bits
  // and could point at unrelated bytes inside the answer.
  if (!off || *off > UINT64_MAX) return std::nullopt;
  return rhc::abi_string_at(b, static_cast<uint64_t>(*off));
}

template <class Row>
void rank_rows(std::vector<Row>& rows) {
  // Highest payment first, and among equal payments the earlier first_at wins. The stable sort
  // keeps rows equal in both in contract index order, so ranks do not shuffle between refreshes.
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    if (a.paid != b.paid) return a.paid > b.paid;
    return a.first_at < b.first_at;
  });
}

// Steps shared by both status reads up to the board's stats: the no-market and not-deployed forms
// are answered here; nothing means the board is live and `env` holds what was read.
struct Env {
  u128 eth = 0, qusd_bal = 0;
  rhc::Address qusd{}, board{};
  Stats stats;
};
// Works through the forms in order: no token or market, then no board, then live. The first two
// return finished JSON that the caller passes on unchanged. Failed stats on an existing board are
// an error, so that an unreadable board is not shown as an empty one.
std::expected<std::variant<json, Env>, EconError> board_env(const EconCtx& ctx, const BoardKind& k) {
  Env e;
  // A balance that cannot be read counts as 0, which makes need_eth true instead of failing the
  // whole status.
  e.eth = rhc::eth_getBalance(ctx.client, rhc::hex_0x(me_of(ctx))).value_or(0);
  const bool need_eth = e.eth < kNeedEthWei;
  auto market = econ_deployed_at(ctx, ctx.cfg.market);
  auto qusd = econ_qusd_token(ctx);
  auto board = board_address(ctx, k);
  if (qusd) e.qusd_bal = econ_balance_of(ctx, *qusd, me_of(ctx));
  // This test comes before the board test because a board is paid in and deployed with the token.
  // The form also leaves qusd at "0.00", even if a balance was read above.
  if (!qusd || !market) {
    json s = fallback_base(ctx, k, "", true);
    s["need_eth"] = need_eth;
    s["eth"] = fmt_fixed(e.eth, 6);
    s["status"] = "Mint $QUSD first.";
    return s;
  }
  if (!board) {
    json s = fallback_base(ctx, k, "", false);
    s["need_eth"] = need_eth;
    s["eth"] = fmt_fixed(e.eth, 6);
    s["qusd"] = fmt_amount18(e.qusd_bal);
    s["qusd_token"] = rhc::checksum_address(*qusd);
    s["status"] = need_eth ? "Need gas." : "";
    return s;
  }
  e.qusd = *qusd;
  e.board = *board;
  auto st = read_stats(ctx, *board);
  if (!st) return std::unexpected(st.error());
  e.stats = *st;
  return e;
}

// Starts from the fallback object so that both forms share their keys, then removes error and
// overwrites what the chain reads supplied. The listings, the token index and the own row stay at
// their empty defaults until the caller fills them in.
json live_base(const EconCtx& ctx, const BoardKind& k, const Env& e, std::optional<u128> mine_paid) {
  json s = fallback_base(ctx, k, "", false);
  s.erase("error");
  const std::string board_hex = rhc::hex_0x(e.board);
  s["board"] = rhc::checksum_address(e.board);
  if (k.listing) s["board_url"] = ctx.explorer_base + "/address/" + board_hex;
  else s["explorer"] = ctx.explorer_base + "/address/" + board_hex;
  s["eth"] = fmt_fixed(e.eth, 6);
  s["live"] = true;
  s["need_deploy"] = false;
  s["need_eth"] = e.eth < kNeedEthWei;
  s["pot"] = fmt_amount18(e.stats.pot);
  s["qusd"] = fmt_amount18(e.qusd_bal);
  s["qusd_token"] = rhc::checksum_address(e.qusd);
  // The quote depends on the caller's own row as well as the top. With no own row, a floor board
  // whose top is 20 QUSD quotes 20 + 5, shown as "25.00".
  s["quote_first"] = fmt_amount18(board_quote(k.rules, e.stats.top, mine_paid));
  s["status"] = "";
  s["top"] = fmt_amount18(e.stats.top);
  s["tx_url"] = ctx.last_tx.empty() ? "" : ctx.explorer_base + "/tx/" + ctx.last_tx;
  return s;
}

// Creates the board contract with the QUSD address as its one argument word and records the new
// address in the config in memory only. The caller has to run save_cfg afterwards, or the address
// is lost on restart.
std::expected<rhc::Address, EconError> deploy_board(EconCtx& ctx, const BoardKind& k, std::string_view init_hex) {
  auto qusd = econ_qusd_token(ctx);
  if (!qusd) return std::unexpected(EconError::of(EconErrorKind::MarketNotOnChain));
  // A blank token setting is filled in before the ETH check and the creation, so it stays set in
  // memory even when one of those steps fails.
  if (econ_str_trim(ctx.cfg.qusd).empty()) ctx.cfg.qusd = rhc::checksum_address(*qusd);
  if (auto ok = econ_deploy_eth_check(ctx); !ok) return std::unexpected(ok.error());
  auto code = init_code_with(init_hex, {rhc::address_word(*qusd)}, k.bytecode_text);
  if (!code) return std::unexpected(code.error());
  auto board = econ_create(ctx, *code, k.reverted_text);
  if (!board) return std::unexpected(board.error());
  ctx.cfg.*k.cfg_key = rhc::checksum_address(*board);
  return *board;
}

// The save takes both the edited config and the copy last loaded. Moving that copy forward
// afterwards gives the next save the state just written as its baseline.
void save_cfg(EconCtx& ctx) {
  market_cfg_save(ctx.cfg, ctx.cfg_loaded);
  ctx.cfg_loaded = ctx.cfg;
}

}  // namespace

// --- Floor board -------------------------------------------------------------------------------

std::optional<rhc::Address> outbid_address(const EconCtx& ctx) { return board_address(ctx, kFloor); }

// The key is the hash of the exact link text, so callers pass the cleaned link that the bid itself
// sends; another spelling of the same link would look up a different listing.
std::expected<OutbidListing, EconError> outbid_listing(const EconCtx& ctx, const rhc::Address& board,
                                                       std::string_view key) {
  return read_listing(ctx, board, core::keccak256(key), 128, 1, 2);
}

// Drops the pot, which the payment checks do not need. Despite the name it serves both boards,
// since their stats answers have the same layout.
std::expected<BoardStats, EconError> outbid_stats(const EconCtx& ctx, const rhc::Address& board) {
  auto s = read_stats(ctx, board);
  if (!s) return std::unexpected(s.error());
  return BoardStats{s->rows, s->top};
}

json outbid_row_json(const OutbidRow& row) {
  return json{{"paid", fmt_amount18(row.paid)}, {"title", row.title}, {"url", row.url}};
}

json outbid_fallback_json(const EconCtx& ctx, const std::string& text) { return fallback_json(ctx, kFloor, text); }

// Reads the rows one call at a time, ranks them, then builds the live object. The own row has to
// be found before live_base runs because its payment feeds the quote.
std::expected<json, EconError> outbid_status(const EconCtx& ctx) {
  auto env = board_env(ctx, kFloor);
  if (!env) return std::unexpected(env.error());
  if (auto* done = std::get_if<json>(&*env)) return std::move(*done);
  const Env& e = std::get<Env>(*env);
  // Caps the number of calls: a board with 200 rows is read at indexes 0 to 63 only, and the ranks
  // are worked out among those rows.
  const u128 n = std::min<u128>(e.stats.rows, kFloorRules.rows_shown);
  std::vector<OutbidRow> rows;
  for (u128 i = 0; i < n; ++i) {
    auto r = read_call(ctx, e.board, rhc::calldata_uint("row(uint256)", i));
    // A row that fails to read is skipped so that one bad answer does not blank the board; later
    // ranks close up over the gap. The 224 bytes are seven words, which makes the direct reads of
    // words 1 to 3 below valid.
    if (!r || r->kind != ReadKind::Bytes || r->bytes.size() < 224) continue;
    auto url = string_at(r->bytes, 5);
    if (!url || url->empty()) continue;
    OutbidRow row{*rhc::abi_word_address(r->bytes, 1), *rhc::abi_word_u128(r->bytes, 2),
                  *rhc::abi_word_u128(r->bytes, 3), *url, string_at(r->bytes, 6).value_or("")};
    rows.push_back(std::move(row));
  }
  rank_rows(rows);
  const rhc::Address me = me_of(ctx);
  // Points into rows, which must not be changed or re-sorted from here on. As the rows are already
  // ranked, the first match is the highest of the person's own rows.
  const OutbidRow* mine = nullptr;
  json list = json::array();
  for (size_t i = 0; i < rows.size(); ++i) {
    const OutbidRow& r = rows[i];
    if (!mine && r.bidder == me) mine = &r;
    list.push_back(json{{"bidder", rhc::checksum_address(r.bidder)},
                        {"first_at", board_first_at(r.first_at)},
                        {"href", outbid_href(r.url)},
                        {"mine", r.bidder == me},
                        {"paid", fmt_amount18(r.paid)},
                        {"paid_raw", core::u128_to_string(r.paid)},
                        {"rank", i + 1},
                        {"title", r.title},
                        {"url", r.url}});
  }
  json s = live_base(ctx, kFloor, e, mine ? std::optional<u128>(mine->paid) : std::nullopt);
  s["listings"] = std::move(list);
  s["mine"] = mine ? outbid_row_json(*mine) : json(nullptr);
  return s;
}

// Gives the page an object in every case: an error becomes the fallback form carrying its text.
// The bid and the deployment end here, so a failed refresh after a sent transaction does not
// report the transaction itself as failed.
json outbid_board_json(const EconCtx& ctx) {
  auto s = outbid_status(ctx);
  return s ? std::move(*s) : outbid_fallback_json(ctx, econ_error_text(s.error()));
}

// Falls through typed title, handle, host, and last the link text cut to 64 characters. The handle
// test precedes the URL parse because an "@name" is used whole and has no host to extract.
std::string outbid_title(std::string_view clean_url, std::string_view typed) {
  std::string_view t = econ_str_trim(typed);
  if (!t.empty()) return core::first_chars(t, 64);
  if (clean_url.starts_with("@")) return std::string(clean_url);
  auto u = core::parse_url(clean_url);
  if (u && u->host && !u->host->empty()) return *u->host;
  return core::first_chars(clean_url, 64);
}

// Checks run from cheap to costly: the typed text first, then the board and token, then fresh
// stats and the listing, and only then the transactions. The same cleaned link is used for the
// listing lookup and the bid, so the rules are checked against the row that will be paid.
std::expected<json, EconError> outbid_bid(EconCtx& ctx, std::string_view url, std::string_view title,
                                          std::string_view amt) {
  auto link = outbid_clean_url(url);
  if (!link) return std::unexpected(link.error());
  const std::string name = outbid_title(*link, title);
  auto amount = econ_parse_whole_qusd(amt);  // the whole part, as its review showed it
  if (!amount) return std::unexpected(amount.error());
  auto board = outbid_address(ctx);
  if (!board) return std::unexpected(EconError::of(EconErrorKind::OpenBoard));
  if (!econ_qusd_token(ctx)) return std::unexpected(EconError::of(EconErrorKind::MarketNotOnChain));
  auto stats = outbid_stats(ctx, *board);
  if (!stats) return std::unexpected(stats.error());
  auto listing = outbid_listing(ctx, *board, *link);
  if (!listing) return std::unexpected(listing.error());
  // The cost is what is charged now, while amount is the listing's new total. The allowance below
  // therefore covers the cost, but the contract call carries the total; swapping them would change
  // what is asked of the board.
  auto cost = outbid_check_bid(*amount, stats->top, stats->rows, *listing, me_of(ctx));
  if (!cost) return std::unexpected(cost.error());
  // The allowance has to be in place before the payment is sent, since the board can take the
  // tokens only with prior approval.
  if (auto ok = econ_ensure_allowance(ctx, *board, *cost); !ok) return std::unexpected(ok.error());
  auto sent = econ_send_tx(ctx, *board, rhc::calldata_string_string_uint("bid(string,string,uint256)", *link, name, *amount));
  if (!sent) return std::unexpected(sent.error());
  return outbid_board_json(ctx);
}

std::expected<json, EconError> outbid_deploy(EconCtx& ctx) {
  // An existing board is answered as it is, so repeating the request does not deploy a second
  // contract or replace the stored address.
  if (outbid_address(ctx)) return outbid_board_json(ctx);
  auto board = deploy_board(ctx, kFloor, floorboard_init_hex());
  if (!board) return std::unexpected(board.error());
  save_cfg(ctx);
  return outbid_board_json(ctx);
}

// --- Listing board -----------------------------------------------------------------------------

std::optional<rhc::Address> quzlist_address(const EconCtx& ctx) { return board_address(ctx, kListing); }

// Hashes the token's raw address bytes, not its text, so upper or lower case in the typed address
// makes no difference to the key.
std::expected<OutbidListing, EconError> quzlist_listing(const EconCtx& ctx, const rhc::Address& board,
                                                        const rhc::Address& token) {
  return read_listing(ctx, board, core::keccak256(std::span<const uint8_t>(token.bytes)), 192, 3, 4);
}

json quzlist_row_json(uint64_t rank, const QuzListRow& row, const rhc::Address& me) {
  // The meta text is anyone's: each link is held to the listing rules again, a refused one is empty.
  QuzListLinks l = quzlist_parse_links(row.meta);
  // A refused link empties only its own field and the row stays listed. The logo and website pass
  // true for the web flag; the three social links pass false.
  auto clean = [](const std::string& v, bool web) { return quzlist_clean_link(v, web).value_or(""); };
  return json{{"bio", l.bio},
              {"discord", clean(l.discord, false)},
              {"first_at", board_first_at(row.first_at)},
              {"lister", rhc::checksum_address(row.lister)},
              {"logo", clean(l.logo, true)},
              {"mine", row.lister == me},
              {"name", row.name},
              {"paid", fmt_amount18(row.paid)},
              {"paid_raw", core::u128_to_string(row.paid)},
              {"pool", rhc::checksum_address(row.pool)},
              {"rank", rank},
              {"symbol", row.symbol},
              {"telegram", clean(l.telegram, false)},
              {"token", rhc::checksum_address(row.token)},
              {"twitter", clean(l.twitter, false)},
              {"website", clean(l.site, true)}};
}

json quzlist_fallback_json(const EconCtx& ctx, const std::string& text) { return fallback_json(ctx, kListing, text); }

// Follows the same path as the floor board's status, and also builds an index by token and leaves
// a copy of the ranked list on disk.
std::expected<json, EconError> quzlist_status(const EconCtx& ctx) {
  auto env = board_env(ctx, kListing);
  if (!env) return std::unexpected(env.error());
  if (auto* done = std::get_if<json>(&*env)) return std::move(*done);
  const Env& e = std::get<Env>(*env);
  const u128 n = std::min<u128>(e.stats.rows, kListingRules.rows_shown);
  std::vector<QuzListRow> rows;
  for (u128 i = 0; i < n; ++i) {
    auto r = read_call(ctx, e.board, rhc::calldata_uint("row(uint256)", i));
    // Ten words are needed because word 9, the offset of the meta text, is read below. Shorter
    // answers and failed calls skip the row.
    if (!r || r->kind != ReadKind::Bytes || r->bytes.size() < 320) continue;
    QuzListRow row{*rhc::abi_word_address(r->bytes, 1), *rhc::abi_word_address(r->bytes, 2),
                   *rhc::abi_word_address(r->bytes, 3), *rhc::abi_word_u128(r->bytes, 4),
                   *rhc::abi_word_u128(r->bytes, 5), string_at(r->bytes, 7).value_or(""),
                   string_at(r->bytes, 8).value_or(""), ""};
    if (row.token == rhc::Address{}) continue;
    // An offset below one word, zero included, counts as no meta text. The row is still listed,
    // with empty links and bio.
    if (rhc::abi_word_u128(r->bytes, 9).value_or(0) >= 32) row.meta = string_at(r->bytes, 9).value_or("");
    rows.push_back(std::move(row));
  }
  rank_rows(rows);
  const rhc::Address me = me_of(ctx);
  const QuzListRow* mine = nullptr;
  json list = json::array(), by_token = json::object();
  for (size_t i = 0; i < rows.size(); ++i) {
    if (!mine && rows[i].lister == me) mine = &rows[i];
    json o = quzlist_row_json(i + 1, rows[i], me);
    // The index key is the hex_0x spelling of the address, while the token field inside the row is
    // the checksum form, so a lookup must use the former. If a token came up twice, the
    // lower-ranked row would replace the higher one here.
    by_token[rhc::hex_0x(rows[i].token)] = o;
    list.push_back(std::move(o));
  }
  json s = live_base(ctx, kListing, e, mine ? std::optional<u128>(mine->paid) : std::nullopt);
  // Copied, not moved, because the same list is moved into the file object below.
  s["listings"] = list;
  s["by_token"] = std::move(by_token);
  // The own row is rebuilt with rank 0, so its real rank has to be taken from the listings.
  s["mine"] = mine ? quzlist_row_json(0, *mine, me) : json(nullptr);
  // Reached only after a live read, so the no-market, not-deployed and error forms leave the
  // earlier file in place. A failed write is ignored and does not affect the status.
  json file = json{{"board", s["board"]}, {"listings", std::move(list)}};
  (void)core::write_atomic(core::data_dir() / "quzlist.json", core::dump_pretty(file));
  return s;
}

json quzlist_board_json(const EconCtx& ctx) {
  auto s = quzlist_status(ctx);
  return s ? std::move(*s) : quzlist_fallback_json(ctx, econ_error_text(s.error()));
}

std::optional<std::string> quzlist_ticker(std::string_view text) {
  // The second trim is needed because the cut can end on a blank: fifteen letters, a space and
  // more text are cut to sixteen characters, and the trailing space would otherwise fail the
  // character test.
  std::string t = core::ascii_upper(econ_str_trim(core::first_chars(econ_str_trim(text), 16)));
  if (t.empty() || t.size() > 16) return std::nullopt;
  for (char c : t)
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '$' || c == '.' || c == '_')) return std::nullopt;
  return t;
}

// Refuses bad text before touching the chain, then checks the board, the token and pool contracts
// and the board's rules, and sends last. Each refusal names the field to correct, and nothing has
// been sent until every check has passed.
std::expected<json, EconError> quzlist_pay(EconCtx& ctx, std::string_view token_text, std::string_view pool_text,
                                           std::string_view symbol, std::string_view name_text, std::string_view amt,
                                           std::string_view meta_text) {
  auto token = rhc::parse_address(econ_str_trim(token_text));
  if (!token || *token == rhc::Address{}) return std::unexpected(EconError::of(EconErrorKind::NeedToken));
  auto pool = rhc::parse_address(econ_str_trim(pool_text));
  if (!pool || *pool == rhc::Address{} || *pool == *token) return std::unexpected(EconError::of(EconErrorKind::NeedPool));
  auto ticker = quzlist_ticker(symbol);
  if (!ticker) return std::unexpected(EconError::of(EconErrorKind::NeedTickerName));
  const std::string name = core::first_chars(econ_str_trim(name_text), 64);
  if (name.empty()) return std::unexpected(EconError::of(EconErrorKind::NeedTickerName));
  auto meta = quzlist_build_meta(meta_text);
  if (!meta) return std::unexpected(meta.error());
  // Unlike a floor bid, a listing payment keeps its fraction: "50.5" stays 50.5 QUSD here, where
  // the bid would make it 50.
  auto amount = econ_parse_amount(amt);
  if (!amount) return std::unexpected(amount.error());
  auto board = quzlist_address(ctx);
  if (!board) return std::unexpected(EconError::of(EconErrorKind::OpenBoard));
  if (!econ_qusd_token(ctx)) return std::unexpected(EconError::of(EconErrorKind::MarketNotOnChain));
  // A well-formed address can still be an ordinary account, so both addresses must hold code
  // before anything is paid for them.
  if (!econ_has_code(ctx.client, *token)) return std::unexpected(EconError::of(EconErrorKind::NeedToken));
  if (!econ_has_code(ctx.client, *pool)) return std::unexpected(EconError::of(EconErrorKind::NeedPool));
  auto stats = outbid_stats(ctx, *board);
  if (!stats) return std::unexpected(stats.error());
  auto listing = quzlist_listing(ctx, *board, *token);
  if (!listing) return std::unexpected(listing.error());
  // As with a bid, the cost sets the allowance and the list call carries the new total.
  auto cost = quzlist_check_list(*amount, stats->top, stats->rows, *listing, me_of(ctx));
  if (!cost) return std::unexpected(cost.error());
  if (auto ok = econ_ensure_allowance(ctx, *board, *cost); !ok) return std::unexpected(ok.error());
  auto sent = econ_send_tx(ctx, *board,
                           rhc::calldata_listing("list(address,address,string,string,string,uint256)", *token, *pool,
                                                 *ticker, name, *meta, *amount));
  if (!sent) return std::unexpected(sent.error());
  return quzlist_board_json(ctx);
}

std::expected<json, EconError> quzlist_deploy(EconCtx& ctx) {
  if (quzlist_address(ctx)) return quzlist_board_json(ctx);
  auto board = deploy_board(ctx, kListing, listingboard_init_hex());
  if (!board) return std::unexpected(board.error());
  // Set only after a successful deployment and before the save, so the new address and this value
  // reach the stored config in the same write.
  ctx.cfg.gen = 5;
  save_cfg(ctx);
  return quzlist_board_json(ctx);
}

}  // namespace ombrix::econ
