#include "econ/reading.h"

#include "econ/amount.h"
#include "econ/boards.h"
#include "econ/house_swap.h"
#include "wallet/amount.h"

namespace ombrix::econ {

std::string econ_units_text(core::u128 amount) { return wallet::format_units(amount, 18); }

std::optional<rhc::Address> econ_write_contract(const MarketCfg& cfg, std::string_view op) {
  const std::string* text = nullptr;
  if (op == "mint" || op == "redeem") text = &cfg.market;
  else if (op == "bid") text = &cfg.outbid;
  else if (op == "listing") text = &cfg.quzlist;
  else if (op == "house-seed") text = &cfg.house;
  else if (op == "vault") text = &cfg.loop;
  else if (op == "house-swap" || op == "house-sell-wgo" || op == "house-sell-qusd") text = &cfg.swap;
  if (!text || econ_str_trim(*text).empty()) return std::nullopt;
  return rhc::parse_address(econ_str_trim(*text));
}

std::string econ_write_contract_text(const MarketCfg& cfg, std::string_view op) {
  auto a = econ_write_contract(cfg, op);
  return a ? rhc::checksum_address(*a) : std::string();
}

std::expected<void, EconError> econ_review_holds(const MarketCfg& cfg, std::string_view op, const req::Reviewed& reviewed) {
  if (reviewed && *reviewed != econ_write_contract_text(cfg, op))
    return std::unexpected(EconError::other(std::string(kReviewedContractChanged)));
  return {};
}

std::string_view econ_write_unit(std::string_view op) {
  if (op == "mint") return "OMBRIX";
  if (op == "redeem" || op == "bid" || op == "listing" || op == "house-sell-qusd") return "QUSD";
  if (op == "house-sell-wgo") return "wgO";
  return {};
}

std::string econ_network_text(uint64_t chain_id) {
  return std::string(chain_id == kMainnetChain ? "Robinhood Chain mainnet (" : "Robinhood Chain testnet (") +
         std::to_string(chain_id) + ")";
}

std::expected<core::json, EconError> econ_read_write(const EconCtx& ctx, std::string_view op, std::string_view amount) {
  const std::string_view unit = econ_write_unit(op);
  if (unit.empty()) return std::unexpected(EconError::other("nothing to read for this operation"));
  // A bid pays the whole $QUSD of its amount (the reading shows what is paid); a listing takes
  // whole $QUSD only and refuses a fraction before the review.
  auto v = op == "bid" ? econ_parse_whole_qusd(amount) : econ_parse_amount(amount);
  if (!v) return std::unexpected(v.error());
  if (op == "listing" && *v % kQusd != 0) return std::unexpected(EconError::other(std::string(kWholeQusdOnly)));
  auto contract = econ_write_contract(ctx.cfg, op);
  const bool swap = op == "house-sell-wgo" || op == "house-sell-qusd";
  if (!contract)
    return std::unexpected(EconError::of(op == "bid" || op == "listing" ? EconErrorKind::OpenBoard
                                         : swap                         ? EconErrorKind::HouseSwapNotOnChain
                                                                        : EconErrorKind::MarketNotOnChain));
  core::json r = core::json::object();
  r["op"] = std::string(op);
  r["amount"] = econ_units_text(*v);
  r["unit"] = std::string(unit);
  r["base_units"] = core::u128_to_string(*v);
  r["contract"] = econ_write_contract_text(ctx.cfg, op);
  r["network"] = econ_network_text(ctx.chain_id);
  r["chain_id"] = ctx.chain_id;
  if (swap) {
    // What the House's price gives for the amount, and the least the swap will accept.
    auto price = house_price_e18(ctx);
    if (!price) return std::unexpected(price.error());
    const bool sell = op == "house-sell-wgo";
    r["out"] = econ_units_text(house_priced_out(sell, *v, *price));
    r["min"] = econ_units_text(house_swap_floor(sell, *v, *price));
    r["out_unit"] = sell ? "QUSD" : "wgO";
  }
  return core::json{{"reading", std::move(r)}};
}

}  // namespace ombrix::econ
