/*
 * Routes minting and redeeming to the call that the deployed market understands. Both operations
 * first ask book_is_newer, which probes the contract and remembers a definite answer in the
 * context, then send either a fixed selector or a named swap.
 */
#include "econ/book.h"


#include "econ/calls.h"

namespace ombrix::econ {

namespace {

// A successful call whose first word is not zero.
bool probe(const EconCtx& ctx, const rhc::Address& market, const rhc::Bytes& data) {
  auto r = econ_call(ctx, market, data);
  if (!r) return false;
  auto b = rhc::parse_hex_bytes(rhc::strip_0x(*r));
  if (!b || b->size() < 32) return false;
  for (size_t i = 0; i < 32; ++i)
    if ((*b)[i] != 0) return true;
  return false;
}

}  // namespace

bool book_is_newer(EconCtx& ctx) {
  auto market = econ_deployed_at(ctx, ctx.cfg.market);
  if (!market) return false;
  // The address is compared as well, so pointing the config at another market triggers a new
  // probe.
  if (ctx.book_generation && ctx.book_generation->first == *market) return ctx.book_generation->second;
  auto rate = rhc::abi_selector("ombrixRate()");
  // The older book's getter is tried first, so a contract that answers both probes is treated as
  // the older one.
  if (probe(ctx, *market, rhc::Bytes(rate.begin(), rate.end()))) {
    ctx.book_generation = std::make_pair(*market, false);
    return false;
  }
  if (probe(ctx, *market, rhc::Bytes(kNewerProbe.begin(), kNewerProbe.end()))) {
    ctx.book_generation = std::make_pair(*market, true);
    return true;
  }
  // Neither probe answered, perhaps because the node failed. The older path is used for now and
  // nothing is stored, so the next call probes again.
  return false;
}

std::expected<std::string, EconError> book_send_raw(EconCtx& ctx, const std::array<uint8_t, 4>& selector, u128 amount) {
  return econ_market_call(ctx, selector, amount);
}

std::expected<std::string, EconError> book_mint(EconCtx& ctx, u128 amount) {
  if (book_is_newer(ctx)) return book_send_raw(ctx, kNewerMint, amount);
  return econ_market_swap(ctx, "swapOToQusd(uint256)", amount);
}

std::expected<std::string, EconError> book_redeem(EconCtx& ctx, u128 amount) {
  if (book_is_newer(ctx)) return book_send_raw(ctx, kNewerRedeem, amount);
  return econ_market_swap(ctx, "swapQusdToO(uint256)", amount);
}

}  // namespace ombrix::econ
