// The two pay-to-rank boards paid in QUSD: the floor board (links, contract key `outbid`) and the
// listing board (tokens, key `quzlist`). The acceptance checks are pure; the rest reads the board
// contracts, pays them and deploys them on the economy worker thread, answering the status objects
// the board pages show.
#pragma once
#include <expected>
#include <optional>
#include <string>

#include "core/json.h"
#include "core/u128.h"
#include "econ/ctx.h"
#include "econ/error.h"
#include "econ/links.h"
#include "rhc/address.h"

namespace ombrix::econ {

using core::u128;

inline constexpr u128 kQusd = static_cast<u128>(1'000'000'000'000'000'000ULL);

// What `listings(bytes32)` answers for a key: shared by both boards.
struct OutbidListing {
  bool present = false;
  rhc::Address owner{};
  u128 paid = 0;
};

// The numbers that set a board's acceptance rules, in whole QUSD.
struct BoardRules {
  u128 least;      // smallest payment of any kind
  u128 first;      // smallest first payment of a listing
  u128 raise;      // a raise reaches at least paid + raise
  u128 take;       // passing the top needs at least top + take
  size_t rows_shown;
};
inline constexpr u128 kBoardMostQusd = 999'999;
inline constexpr u128 kBoardMaxRows = 256;
inline constexpr BoardRules kFloorRules{1, 10, 1, 5, 64};
inline constexpr BoardRules kListingRules{10, 50, 10, 25, 96};

// The QUSD to charge now for a new total `amount`, or the refusal. Sums saturate at 2^128 - 1.
[[nodiscard]] std::expected<u128, EconError> board_check(const BoardRules& rules, u128 amount, u128 top, u128 rows,
                                                         const OutbidListing& listing, const rhc::Address& me);
[[nodiscard]] std::expected<u128, EconError> outbid_check_bid(u128 amount, u128 top, u128 rows,
                                                              const OutbidListing& listing, const rhc::Address& me);
[[nodiscard]] std::expected<u128, EconError> quzlist_check_list(u128 amount, u128 top, u128 rows,
                                                                const OutbidListing& listing, const rhc::Address& me);
// The status's quote: top + take (first when the board is empty), or the own row's paid + raise
// when that row already reaches it.
u128 board_quote(const BoardRules& rules, u128 top, std::optional<u128> mine_paid);

// a + b, saturating at 2^128 - 1.
inline u128 sat_add(u128 a, u128 b) { return a > core::U128_MAX - b ? core::U128_MAX : a + b; }

// --- Floor board -------------------------------------------------------------------------------

struct OutbidRow {
  rhc::Address bidder{};
  u128 paid = 0, first_at = 0;
  std::string url, title;
};

std::optional<rhc::Address> outbid_address(const EconCtx& ctx);
[[nodiscard]] std::expected<OutbidListing, EconError> outbid_listing(const EconCtx& ctx, const rhc::Address& board,
                                                                     std::string_view key);
struct BoardStats {
  u128 rows = 0, top = 0;
};
[[nodiscard]] std::expected<BoardStats, EconError> outbid_stats(const EconCtx& ctx, const rhc::Address& board);
[[nodiscard]] std::expected<core::json, EconError> outbid_status(const EconCtx& ctx);
core::json outbid_fallback_json(const EconCtx& ctx, const std::string& text);
core::json outbid_board_json(const EconCtx& ctx);
core::json outbid_row_json(const OutbidRow& row);
[[nodiscard]] std::expected<core::json, EconError> outbid_bid(EconCtx& ctx, std::string_view url, std::string_view title,
                                                              std::string_view amt);
[[nodiscard]] std::expected<core::json, EconError> outbid_deploy(EconCtx& ctx);
// The title a bid stores: the typed one trimmed and cut to 64 characters, else the handle or host.
std::string outbid_title(std::string_view clean_url, std::string_view typed);

// --- Listing board -----------------------------------------------------------------------------

struct QuzListRow {
  rhc::Address lister{}, token{}, pool{};
  u128 paid = 0, first_at = 0;
  std::string symbol, name, meta;
};

std::optional<rhc::Address> quzlist_address(const EconCtx& ctx);
[[nodiscard]] std::expected<OutbidListing, EconError> quzlist_listing(const EconCtx& ctx, const rhc::Address& board,
                                                                      const rhc::Address& token);
[[nodiscard]] std::expected<core::json, EconError> quzlist_status(const EconCtx& ctx);
core::json quzlist_fallback_json(const EconCtx& ctx, const std::string& text);
core::json quzlist_board_json(const EconCtx& ctx);
core::json quzlist_row_json(uint64_t rank, const QuzListRow& row, const rhc::Address& me);
[[nodiscard]] std::expected<core::json, EconError> quzlist_pay(EconCtx& ctx, std::string_view token,
                                                               std::string_view pool, std::string_view symbol,
                                                               std::string_view name, std::string_view amt,
                                                               std::string_view meta);
[[nodiscard]] std::expected<core::json, EconError> quzlist_deploy(EconCtx& ctx);
// The ticker as listed: trimmed, 16 characters, upper case, of A-Z 0-9 "$" "." "_"; none otherwise.
std::optional<std::string> quzlist_ticker(std::string_view text);

// A 128-bit first_at as the row objects show it: the 64-bit maximum when it does not fit.
uint64_t board_first_at(u128 v);

}  // namespace ombrix::econ
