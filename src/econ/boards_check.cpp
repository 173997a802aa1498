/*
 * Checks and prices bids for two boards that share one rule engine and differ in the BoardRules
 * passed in. A successful check returns what to charge now, which for an existing listing is less
 * than the amount bid. The quote works from the same rules and suggests an amount that would take
 * the top.
 */
#include <limits>

#include "econ/boards.h"

namespace ombrix::econ {

namespace {
EconError err(EconErrorKind k) { return EconError::of(k); }
}  // namespace

std::expected<u128, EconError> board_check(const BoardRules& r, u128 amount, u128 top, u128 rows,
                                           const OutbidListing& listing, const rhc::Address& me) {
  if (amount < r.least * kQusd || amount > kBoardMostQusd * kQusd || amount % kQusd != 0)
    return std::unexpected(err(EconErrorKind::AmountTooSmall));
  // Saturating addition keeps a huge top from wrapping round to a small threshold.
  const u128 take_at = sat_add(top, r.take * kQusd);
  if (listing.present) {
    if (listing.owner != me) return std::unexpected(err(EconErrorKind::AlreadyListed));
    if (amount < sat_add(listing.paid, r.raise * kQusd)) return std::unexpected(err(EconErrorKind::AmountTooSmall));
    // Matching the top or staying below it is allowed; the gap just above it is not. With top 10
    // and take 2, in whole QUSD, 10 and 12 pass but 11 is refused.
    if (amount > top && amount < take_at) return std::unexpected(err(EconErrorKind::NeedMoreForTop));
    // Cannot underflow, because the raise test already put amount at or above listing.paid. Paid 5
    // and amount 8 charges 3.
    return amount - listing.paid;
  }
  if (amount < r.first * kQusd) return std::unexpected(err(EconErrorKind::AmountTooSmall));
  // The row limit applies to newcomers alone; an owner's raise adds no row and has returned by
  // now.
  if (rows >= kBoardMaxRows) return std::unexpected(err(EconErrorKind::BoardFull));
  if (top != 0 && amount > top && amount < take_at) return std::unexpected(err(EconErrorKind::NeedMoreForTop));
  return amount;
}

std::expected<u128, EconError> outbid_check_bid(u128 amount, u128 top, u128 rows, const OutbidListing& listing,
                                                const rhc::Address& me) {
  return board_check(kFloorRules, amount, top, rows, listing, me);
}

std::expected<u128, EconError> quzlist_check_list(u128 amount, u128 top, u128 rows, const OutbidListing& listing,
                                                  const rhc::Address& me) {
  return board_check(kListingRules, amount, top, rows, listing, me);
}

u128 board_quote(const BoardRules& r, u128 top, std::optional<u128> mine_paid) {
  u128 q = top != 0 ? sat_add(top, r.take * kQusd) : r.first * kQusd;
  // An owner who has already paid the quoted figure must still add a raise: with 12 paid, a quote
  // of 12 and a raise of 1, the result is 13.
  if (mine_paid && *mine_paid >= q) q = sat_add(*mine_paid, r.raise * kQusd);
  return q;
}

uint64_t board_first_at(u128 v) {
  constexpr u128 most = std::numeric_limits<uint64_t>::max();
  return v > most ? std::numeric_limits<uint64_t>::max() : static_cast<uint64_t>(v);
}

}  // namespace ombrix::econ
