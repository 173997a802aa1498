/*
 * Moves the configuration from the legacy contracts to a set created by one factory. The old
 * addresses and supply are read first, then the factory is created and asked for its contracts,
 * and the config is rewritten and saved at the end. That order matters: every check that can fail
 * without a transaction runs before the one that creates the factory.
 */
#include "econ/cutover.h"

#include <array>

#include "econ/amount.h"
#include "econ/calls.h"
#include "econ/deploy.h"
#include "econ/initcode.h"
#include "econ/status.h"
#include "rhc/abi.h"

namespace ombrix::econ {

namespace {
}

std::expected<rhc::Bytes, EconError> canonical_factory_initcode_from(std::string_view hex, const rhc::Address& market,
                                                                     const rhc::Address& legacy_o, core::u128 supply) {
  auto code = init_code_with(hex, {}, "canonical Brisa bytecode");
  if (!code) return std::unexpected(code.error());
  if (code->size() > kInitCodeLimit)
    return std::unexpected(EconError::other("canonical Brisa factory exceeds initcode limit"));
  // The constructor reads these 32-byte words by position, so their order is fixed. Five words add
  // 160 bytes after the code.
  for (const auto& w : {rhc::address_word(market), rhc::address_word(legacy_o), rhc::uint_word(supply),
                        rhc::uint_word(100'000 * kE18), rhc::uint_word(kE18)})
    code->insert(code->end(), w.begin(), w.end());
  return std::move(*code);
}

std::expected<rhc::Bytes, EconError> canonical_factory_initcode(const rhc::Address& market,
                                                                const rhc::Address& legacy_o, core::u128 supply) {
  return canonical_factory_initcode_from(canonical_factory_init_hex(), market, legacy_o, supply);
}

std::expected<core::json, EconError> econ_cutover(EconCtx& ctx) {
  // Generation 5 alone proves nothing, since econ_market_deploy sets it too; the factory address
  // tells the two apart. A failed code read still counts as deployed, so a node outage does not
  // lead to a second factory.
  if (ctx.cfg.gen >= 5 && !ctx.cfg.cutover_factory.empty() && econ_deployed_at(ctx, ctx.cfg.cutover_factory))
    return econ_status_with_treasury(ctx);
  auto m = econ_deployed_at(ctx, ctx.cfg.market);
  if (!m) return std::unexpected(EconError::of(EconErrorKind::MarketNotOnChain));
  auto l = rhc::parse_address(ctx.cfg.ombrix);
  if (!l) return std::unexpected(EconError::other("legacy O"));
  auto q = rhc::parse_address(ctx.cfg.qusd);
  if (!q) return std::unexpected(EconError::other("legacy QUSD"));
  auto sel = rhc::abi_selector("totalSupply()");
  auto r = econ_call(ctx, *l, rhc::Bytes(sel.begin(), sel.end()));
  if (!r) return std::unexpected(revert_to_econ_error(r.error()));
  auto b = answer_bytes(*r);
  if (!b || b->size() < 32) return std::unexpected(EconError::other("legacy O supply"));
  const core::u128 supply = *rhc::abi_word_u128(*b, 0);
  // The supply becomes a constructor argument, so a zero stops the cutover before anything is
  // sent.
  if (supply == 0) return std::unexpected(EconError::other("legacy O supply is zero"));
  if (auto ok = econ_deploy_eth_check(ctx); !ok) return std::unexpected(ok.error());
  auto code = canonical_factory_initcode(*m, *l, supply);
  if (!code) return std::unexpected(code.error());
  auto f = econ_create(ctx, *code, "canonical Brisa deploy reverted");
  if (!f) {
    // econ_create reports these cases by text alone, so the strings compared here must stay
    // identical to the ones it returns.
    if (f.error() == EconError::other("no contractAddress")) return std::unexpected(EconError::other("no factory address"));
    if (f.error() == EconError::other("bad ca")) return std::unexpected(EconError::other("bad factory address"));
    return std::unexpected(f.error());
  }
  // Position is meaning here: entry i is stored in got[i], and the assignments below pick fields
  // by that index. Reordering the list would write addresses into the wrong fields.
  constexpr std::array<const char*, 7> kGetters = {"canonicalO()", "market()",   "loop()", "converter()",
                                                   "migrator()",   "policy()", "gO()"};
  std::array<rhc::Address, 8> got{};
  // ctx.cfg stays untouched until all eight addresses are read, so a failing getter cannot leave a
  // mix of old and new contracts in it.
  for (size_t i = 0; i < kGetters.size(); ++i) {
    auto a = econ_read_address(ctx, *f, kGetters[i]);
    if (!a) return std::unexpected(a.error());
    got[i] = *a;
  }
  // The list above has no getter for the new dollar token; it comes from the new market, got[1],
  // and takes the last slot.
  auto new_qusd = econ_read_address(ctx, got[1], "qusd()");
  if (!new_qusd) return std::unexpected(new_qusd.error());
  got[7] = *new_qusd;
  MarketCfg& c = ctx.cfg;
  c.gen = 5;
  c.legacy_market = rhc::checksum_address(*m);
  c.legacy_ombrix = rhc::checksum_address(*l);
  c.legacy_qusd = rhc::checksum_address(*q);
  c.cutover_factory = rhc::checksum_address(*f);
  c.ombrix = rhc::checksum_address(got[0]);
  c.market = rhc::checksum_address(got[1]);
  c.loop = rhc::checksum_address(got[2]);
  c.o_converter = rhc::checksum_address(got[3]);
  c.qusd_migrator = rhc::checksum_address(got[4]);
  c.rebase_policy = rhc::checksum_address(got[5]);
  c.go = rhc::checksum_address(got[6]);
  c.qusd = rhc::checksum_address(got[7]);
  // These addresses belong to the setup before the cutover. Once emptied, econ_deployed_at reports
  // none for them.
  for (std::string* t : {&c.house, &c.swap, &c.pair_config, &c.outbid, &c.quzlist}) t->clear();
  // The save compares against cfg_loaded, so the baseline is renewed only afterwards; renewing it
  // first would hide the changes.
  market_cfg_save(ctx.cfg, ctx.cfg_loaded);
  ctx.cfg_loaded = ctx.cfg;
  return econ_status_with_treasury(ctx);
}

}  // namespace ombrix::econ
