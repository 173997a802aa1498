/*
 * Runs one request and returns the JSON object for the page. econ_execute visits the request
 * twice: first to compare a reviewed write with the current configuration, then to dispatch it by
 * type. A failure in the first pass ends the request before any operation starts. Both choices are
 * made at compile time from the request's type, and errors of the operations are passed on
 * unchanged.
 */
#include "econ/exec.h"

#include "econ/amount.h"
#include "econ/boards.h"
#include "econ/book.h"
#include "econ/deploy.h"
#include "econ/positions.h"
#include "econ/reading.h"
#include "econ/status.h"

namespace ombrix::econ {

namespace {

// The contract operation of a write that a person reviews, none for the others.
template <class T>
constexpr std::string_view reviewed_op() {
  // The name returned here is what econ_review_holds checks against. A request type missing from
  // this chain gets an empty name and runs without the comparison, so a new reviewed write needs
  // its own line.
  if constexpr (std::is_same_v<T, req::Mint>) return "mint";
  else if constexpr (std::is_same_v<T, req::Redeem>) return "redeem";
  else if constexpr (std::is_same_v<T, req::OutbidBid>) return "bid";
  else if constexpr (std::is_same_v<T, req::QuzListPay>) return "listing";
  else if constexpr (std::is_same_v<T, req::HouseSeed>) return "house-seed";
  else if constexpr (std::is_same_v<T, req::LoopOp>) return "vault";
  else if constexpr (std::is_same_v<T, req::HouseSwap>) return "house-swap";
  else return {};
}

}  // namespace

std::expected<core::json, EconError> econ_execute(EconCtx& ctx, EconRequest r) {
  // A reviewed write goes only to the contract its review named: market.json is read again for
  // this request and may have changed since.
  if (auto held = std::visit(
          [&](const auto& q) -> std::expected<void, EconError> {
            using T = std::decay_t<decltype(q)>;
            // The test must be constexpr: the discarded branch is not compiled, so request types
            // without a `reviewed` member still build.
            if constexpr (!reviewed_op<T>().empty()) return econ_review_holds(ctx.cfg, reviewed_op<T>(), q.reviewed);
            else return {};
          },
          r);
      !held)
    return std::unexpected(held.error());
  return std::visit(
      [&](auto& q) -> std::expected<core::json, EconError> {
        using T = std::decay_t<decltype(q)>;
        if constexpr (std::is_same_v<T, req::Snap>) {
          return econ_status_with_treasury(ctx);
        } else if constexpr (std::is_same_v<T, req::Mint> || std::is_same_v<T, req::Redeem>) {
          // The amount is parsed before anything is sent, so a malformed one ends here without a
          // transaction.
          auto amount = econ_parse_amount(q.amt);
          if (!amount) return std::unexpected(amount.error());
          auto sent = std::is_same_v<T, req::Mint> ? book_mint(ctx, *amount) : book_redeem(ctx, *amount);
          if (!sent) return std::unexpected(sent.error());
          // The status is built after the write has succeeded, in the same shape as a Snap answer.
          return econ_status_with_treasury(ctx);
        } else if constexpr (std::is_same_v<T, req::Deploy>) {
          return econ_market_deploy(ctx);
        } else if constexpr (std::is_same_v<T, req::OutbidStatus>) {
          return outbid_board_json(ctx);
        } else if constexpr (std::is_same_v<T, req::OutbidBid>) {
          return outbid_bid(ctx, q.url, q.title, q.amt);
        } else if constexpr (std::is_same_v<T, req::OutbidDeploy>) {
          return outbid_deploy(ctx);
        } else if constexpr (std::is_same_v<T, req::QuzListStatus>) {
          return quzlist_board_json(ctx);
        } else if constexpr (std::is_same_v<T, req::QuzListPay>) {
          return quzlist_pay(ctx, q.token, q.pool, q.symbol, q.name, q.amt, q.meta);
        } else if constexpr (std::is_same_v<T, req::QuzListDeploy>) {
          return quzlist_deploy(ctx);
        } else if constexpr (std::is_same_v<T, req::Read>) {
          return econ_read_write(ctx, q.op, q.amt);
        } else if constexpr (std::is_same_v<T, req::Seed>) {
          // Seed stays a request type but is refused every time with this text.
          return std::unexpected(EconError::other("Burn $OMBRIX to mint $QUSD. No USDG seed."));
        } else {
          // HouseSeed, LoopOp and HouseSwap arrive here after passing the review comparison above.
          // A new request type with neither a branch nor a matching overload fails to compile.
          return econ_execute_position(ctx, q);  // one overload for each remaining request
        }
      },
      r);
}

}  // namespace ombrix::econ
