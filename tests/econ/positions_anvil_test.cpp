// The economy's positions end to end on anvil through econ_handle: the credit vault, staking and
// wrapping, the cutover, and the bootstrap's refusal on mainnet.
#include <gtest/gtest.h>

#include <cstdio>

#include "anvil_fixture.h"
#include "core/text.h"
#include "econ/amount.h"
#include "econ/keeper.h"
#include "econ/calls.h"
#include "econ/house.h"
#include "econ/stake.h"
#include "econ/vault.h"
#include "kit/v4.h"
#include "econ/house_swap.h"
#include "rhc/liq/house.h"
#include "rhc/liq/tape.h"
#include "rhc/route/book.h"
#include "rhc/route/quote.h"

using namespace ombrix;
using namespace ombrix::econ;
using core::json;
using testkit::AnvilEcon;

namespace {

rhc::Word word_of(const std::string& address) { return rhc::address_word(*rhc::parse_address(address)); }

}  // namespace

TEST_F(AnvilEcon, VaultSupplyDepositBorrowAndARefusedBorrow) {
  ok(req::Deploy{});
  EXPECT_EQ(ok(req::Mint{"200"})["qusd"], "199.00");
  json s = ok(req::LoopDeploy{});
  EXPECT_EQ(s["loop"]["live"], true) << s["loop"].dump();
  EXPECT_EQ(s["loop"]["status"], "live");
  auto file = parse_market_cfg(get("market.json"));
  ASSERT_TRUE(file);
  EXPECT_EQ(s["loop"]["vault"], file->loop);
  const uint64_t b = block();
  ok(req::LoopDeploy{});
  EXPECT_EQ(block(), b);  // already on chain: nothing sent

  ok(req::LoopOp{"supply", "100", ""});
  ok(req::LoopOp{" DepositO ", "50", ""});
  s = ok(req::LoopOp{"borrow", "40", ""});
  EXPECT_EQ(s["loop"]["debt"], "40.00");
  EXPECT_EQ(s["loop"]["collat_o"], "50.00");
  EXPECT_EQ(s["loop"]["supplied"], "100.00");
  EXPECT_EQ(s["loop"]["cash"], "60.00");
  EXPECT_EQ(s["loop"]["px"], "1.0000");
  EXPECT_TRUE(s["treasury"].is_object());

  const uint64_t n = nonce();
  const size_t sent = sends(), journal = rhc::journal_load()->size();
  struct Case { EconRequest r; std::string want; } refused[] = {
      {req::LoopOp{"borrow", "90", ""}, "over 85% LTV"},
      {req::LoopOp{"deposit", "1", ""}, "unknown vault op"},
      {req::LoopOp{"withdraw", "100", ""}, "vault cash too thin \u2014 unwind or wait"},
      {req::LoopOp{"supply", "", ""}, "enter an amount"},
      {req::LoopOp{"supply", "1.+5", ""}, "bad amount"},
      {req::LoopOp{"loop", "1", "0"}, std::string(kVaultStepsRange)},
      {req::LoopOp{"loop", "1", "40"}, std::string(kVaultStepsRange)},
      {req::LoopOp{"unwind", "", "abc"}, std::string(kVaultStepsRange)},
  };
  for (auto& c : refused) {
    auto v = econ_handle(*ctx, c.r);
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error(), std::make_pair(std::string("loop"), c.want));
  }
  EXPECT_EQ(nonce(), n);
  EXPECT_EQ(sends(), sent);
  EXPECT_EQ(rhc::journal_load()->size(), journal);

  s = ok(req::LoopOp{"unwind", "ignored", "4"});
  EXPECT_EQ(s["loop"]["debt"], "0.00");
  // 100 supplied less the 40 burnt against the debt, give or take the seconds of interest.
  EXPECT_NEAR(keeper_number(s["loop"]["supplied"]), 60, 0.01);

  s = ok(req::LoopOp{"loop", "", "2"});
  EXPECT_GT(keeper_number(s["loop"]["debt"]), 0);
  EXPECT_EQ(s["loop"]["cash"], "60.00");  // a loop borrows and supplies back: the cash stays
}

TEST_F(AnvilEcon, StakeAndWrapApprovesEachChargeAndCatchesAWrapperThatMintsNothing) {
  ok(req::Deploy{});
  auto file = parse_market_cfg(get("market.json"));
  const std::string go = create("stakedo", {word_of(file->ombrix)});
  const std::string wgo = create("wrappedstakedo", {word_of(go)});
  set_market([&](json& m) {
    m["go"] = go;
    m["wgo"] = wgo;
  });
  econ_reload_cfg(*ctx);
  size_t before = sends();
  auto made = econ_stake_and_wrap(*ctx, 10 * kE18);
  ASSERT_TRUE(made) << econ_error_text(made.error());
  EXPECT_EQ(*made, 10 * kE18);
  EXPECT_EQ(sends() - before, 4u);  // approve O, stake, approve gO, wrap
  before = sends();
  made = econ_stake_and_wrap(*ctx, 5 * kE18);
  ASSERT_TRUE(made);
  EXPECT_EQ(*made, 5 * kE18);
  // Each approval was for its charge alone and was spent: both are asked again, for 5.
  EXPECT_EQ(sends() - before, 4u);
  auto left = [&](const std::string& token, const std::string& spender) {
    auto r = econ_call(*ctx, *rhc::parse_address(token),
                       rhc::calldata_address_address("allowance(address,address)", ctx->device_signer.address(),
                                                     *rhc::parse_address(spender)));
    return r ? answer_word0(*r).value_or(1) : 1;
  };
  EXPECT_EQ(left(file->ombrix, go), 0u);
  EXPECT_EQ(left(go, wgo), 0u);
  // A standing allowance that covers the charge is used as it is.
  send_as_device(file->ombrix, rhc::calldata_address_uint("approve(address,uint256)", *rhc::parse_address(go), 3 * kE18));
  before = sends();
  ASSERT_TRUE(econ_stake_and_wrap(*ctx, 2 * kE18));
  EXPECT_EQ(sends() - before, 3u);  // stake, approve gO, wrap
  EXPECT_EQ(left(file->ombrix, go), kE18);

  const std::string barren = create("barrenwrapper", {word_of(go)});
  set_market([&](json& m) { m["wgo"] = barren; });
  econ_reload_cfg(*ctx);
  before = sends();
  made = econ_stake_and_wrap(*ctx, kE18);
  ASSERT_FALSE(made);
  EXPECT_EQ(econ_error_text(made.error()), "wrap produced 0 wgO");
  EXPECT_EQ(sends() - before, 3u);  // stake (on the 1 left standing), approve for the new wrapper, wrap: all landed
}

TEST_F(AnvilEcon, CutoverMovesToTheFactorysGenerationOnce) {
  ok(req::Deploy{});
  const auto old = *parse_market_cfg(get("market.json"));
  set_market([](json& m) {
    for (const char* k : {"house", "swap", "pair_config", "outbid", "quzlist"})
      m[k] = "0x00000000000000000000000000000000000000a1";
  });
  json s = ok(req::Cutover{});
  auto c = parse_market_cfg(get("market.json"));
  ASSERT_TRUE(c);
  EXPECT_EQ(c->gen, 5u);
  EXPECT_EQ(c->legacy_market, old.market);
  EXPECT_EQ(c->legacy_ombrix, old.ombrix);
  EXPECT_EQ(c->legacy_qusd, old.qusd);
  for (const std::string* a : {&c->cutover_factory, &c->market, &c->ombrix, &c->qusd, &c->loop, &c->o_converter,
                               &c->qusd_migrator, &c->rebase_policy, &c->go}) {
    auto parsed = rhc::parse_address(*a);
    ASSERT_TRUE(parsed) << *a;
    EXPECT_EQ(*a, rhc::checksum_address(*parsed));
  }
  EXPECT_NE(c->market, old.market);
  EXPECT_NE(c->ombrix, old.ombrix);
  for (const std::string* e : {&c->house, &c->swap, &c->pair_config, &c->outbid, &c->quzlist}) EXPECT_EQ(*e, "");
  // The reported market and vault are working contracts.
  EXPECT_EQ(s["live"], true);
  EXPECT_EQ(s["market"], c->market);
  EXPECT_EQ(s["ombrix_token"], c->ombrix);
  EXPECT_EQ(s["loop"]["live"], true) << s["loop"].dump();
  EXPECT_EQ(s["loop"]["market"], c->market);

  const uint64_t b = block();
  ok(req::Cutover{});
  EXPECT_EQ(block(), b);
}

TEST_F(AnvilEcon, CutoverRefusesAZeroLegacySupplyBeforeTheEthCheck) {
  ok(req::Deploy{});
  const std::string empty_token = create("fixturetoken");
  set_market([&](json& m) { m["ombrix"] = empty_token; });
  rpc("anvil_setBalance", json::array({me, "0x0"}));
  const size_t sent = sends();
  auto v = econ_handle(*ctx, req::Cutover{});
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error(), std::make_pair(std::string("cutover"), std::string("legacy O supply is zero")));
  EXPECT_EQ(sends(), sent);
}

namespace {

class AnvilMainnet : public AnvilEcon {
 protected:
  uint64_t chain() const override { return 4663; }
  void SetUp() override {
    AnvilEcon::SetUp();
    ASSERT_TRUE(wallet::update_market_file([](json& m) { m["net"] = "mainnet"; }));
    ctx.emplace(make_ctx(anvil->keys()[0]));
    ASSERT_EQ(ctx->chain_id, 4663u);
  }
};

}  // namespace

TEST_F(AnvilMainnet, BootstrapRefusesWithoutStakingTokensAndSendsNothing) {
  json s = ok(req::Deploy{});
  EXPECT_EQ(s["net"], "mainnet");
  const auto cfg = *parse_market_cfg(get("market.json"));
  EXPECT_EQ(cfg.go, "");
  const std::string go = create("stakedo", {word_of(cfg.ombrix)});
  struct Case { std::string go, wgo, want; } cases[] = {
      {"", "", "need gO"},
      {"0x00000000000000000000000000000000000000a1", "", "need gO"},  // no code there
      {go, "", "need wgO"},
      {go, "0x00000000000000000000000000000000000000a1", "need wgO"},
  };
  const size_t journal = rhc::journal_load()->size(), sent = sends();
  for (auto& c : cases) {
    set_market([&](json& m) {
      m["go"] = c.go;
      m["wgo"] = c.wgo;
    });
    auto v = econ_handle(*ctx, req::HouseBootstrap{});
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error(), std::make_pair(std::string("house"), c.want));
  }
  EXPECT_EQ(rhc::journal_load()->size(), journal);
  EXPECT_EQ(sends(), sent);
}

TEST_F(AnvilEcon, HouseDeployedAndNotSeeded) {
  ok(req::Deploy{});
  const auto cfg = *parse_market_cfg(get("market.json"));
  const std::string wgo = create("fixturetoken");
  const std::string pair = create("housepairconfig", {word_of(wgo), word_of(cfg.qusd)});
  set_market([&](json& m) {
    m["pair_config"] = pair;
    m["wgo"] = wgo;
  });
  json h = ok(req::HouseDeploy{})["house"];
  EXPECT_EQ(h["need_deploy"], false) << h.dump();
  EXPECT_EQ(h["live"], false);
  EXPECT_EQ(h["status"], "deployed, not seeded");
  EXPECT_EQ(h["token_id"], "0");
  EXPECT_EQ(h["tick_lower"], -1860);
  EXPECT_EQ(h["tick_upper"], 1860);
  EXPECT_EQ(h["owner"], rhc::checksum_address(ctx->device_signer.address()));
  EXPECT_EQ(h["posm"], "0x58daec3116aae6D93017bAAea7749052E8a04fA7");
  EXPECT_EQ(h["ombrix_token"], rhc::checksum_address(*rhc::parse_address(wgo)));
  EXPECT_EQ(h["house"], parse_market_cfg(get("market.json"))->house);
  const uint64_t b = block();
  ok(req::HouseDeploy{});
  EXPECT_EQ(block(), b);
}

TEST_F(AnvilEcon, PulseNotesEachStepAndTakesOneVaultStep) {
  ok(req::Deploy{});
  ok(req::Mint{"200"});
  ok(req::LoopDeploy{});
  const auto cfg = *parse_market_cfg(get("market.json"));
  const std::string go = create("stakedo", {word_of(cfg.ombrix)});
  set_market([&](json& m) { m["wgo"] = create("wrappedstakedo", {word_of(go)}); });
  json s = ok(req::Pulse{});
  // No pair configuration, so no house swap; 199 QUSD and an empty vault: one supply of 20.
  EXPECT_EQ(s["notes"],
            std::string("swap-deploy:") + kNeedPairConfig + " sellQ:house swap is not on chain yet supply");
  EXPECT_EQ(s["loop"]["supplied"], "20.00");
  EXPECT_FALSE(s.contains("treasury"));
}

namespace {

// anvil with v4 at the built-in addresses, the market deployed, gO and wgO staking O, and the House
// pair configuration of wgO and QUSD.
class AnvilHouse : public AnvilEcon {
 protected:
  void SetUp() override {
    AnvilEcon::SetUp();
    ASSERT_NO_THROW(testkit::place_v4(upstream, {std::string(rhc::liq::kPoolManager),
                                                 core::endpoint("econ.posm"), std::string(kPermit2)}));
    ok(req::Deploy{});
    cfg = *parse_market_cfg(get("market.json"));
    const std::string go = create("stakedo", {word_of(cfg.ombrix)});
    wgo = create("wrappedstakedo", {word_of(go)});
    const std::string pair = create("housepairconfig", {word_of(wgo), word_of(cfg.qusd)});
    set_market([&](json& m) {
      m["go"] = go;
      m["wgo"] = wgo;
      m["pair_config"] = pair;
    });
  }
  u128 balance(const std::string& token) {
    return econ_balance_of(*ctx, *rhc::parse_address(token), ctx->device_signer.address());
  }

  // The wgO the device sent in blocks from `from` on, from the token's Transfer logs.
  u128 wgo_sent_since(uint64_t from) {
    const std::string transfer = "0xddf252ad1be2c89b69c2b068fc378daa952ba7f163c4a11628f55a4df523b3ef";
    char first[24];
    std::snprintf(first, sizeof first, "0x%llx", static_cast<unsigned long long>(from));
    json logs = rpc("eth_getLogs", json::array({{{"address", wgo},
                                                 {"fromBlock", first},
                                                 {"topics", json::array({transfer, rhc::hex_0x(word_of(me))})}}}));
    u128 sum = 0;
    for (auto& l : logs) sum += rhc::hex_u128(l.value("data", ""));
    return sum;
  }

  u128 allowance(const std::string& token, const std::string& spender) {
    auto r = econ_call(*ctx, *rhc::parse_address(token),
                       rhc::calldata_address_address("allowance(address,address)", ctx->device_signer.address(),
                                                     *rhc::parse_address(spender)));
    return r ? answer_word0(*r).value_or(0) : 0;
  }
  std::string swap() { return parse_market_cfg(get("market.json"))->swap; }
  // The least output the economy's reading of a swap offers for review.
  std::string reviewed_min(bool sell, const std::string& amt) {
    json r = ok(req::Read{sell ? "house-sell-wgo" : "house-sell-qusd", amt})["reading"];
    EXPECT_EQ(r["contract"], swap());
    return r.value("min", "");
  }
  // The House's own price of wgO in QUSD, 18 decimals.
  u128 house_price() {
    auto p = house_price_e18(*ctx);
    EXPECT_TRUE(p);
    return p ? *p : 0;
  }

  MarketCfg cfg;
  std::string wgo;
};

}  // namespace

TEST_F(AnvilHouse, BootstrapSeedsALiveHouseFromAMillionO) {
  EXPECT_EQ(balance(cfg.ombrix), 1'000'000 * kE18);
  json h = ok(req::HouseBootstrap{})["house"];
  EXPECT_EQ(h["live"], true) << h.dump();
  EXPECT_NE(h["token_id"], "0");
  EXPECT_EQ(h["tick_lower"], -1860);
  EXPECT_EQ(h["tick_upper"], 1860);
  EXPECT_EQ(h["posm"], core::endpoint("econ.posm"));
  // A quarter minted into QUSD, a quarter staked and wrapped into the pool, half kept as O.
  EXPECT_EQ(balance(cfg.ombrix), 500'000 * kE18);
  EXPECT_LT(balance(wgo), kE18);
}

TEST_F(AnvilHouse, HouseSwapAndThePulseSellWgOOnThePool) {
  ok(req::HouseBootstrap{});
  ok(req::HouseSwapDeploy{});
  ASSERT_TRUE(econ_stake_and_wrap(*ctx, 26 * kE18));
  const u128 w0 = balance(wgo), q0 = balance(cfg.qusd);
  ok(req::HouseSwap{true, "10", reviewed_min(true, "10")});
  EXPECT_EQ(w0 - balance(wgo), 10 * kE18);
  // About 0.995 QUSD a wgO at the seeded price, less the 0.30% fee; the floor is 90%.
  const u128 got = balance(cfg.qusd) - q0;
  EXPECT_GT(got, 9 * kE18);
  EXPECT_LT(got, 10 * kE18);
  // Every approval was for the charge alone: nothing stays pullable once it is spent.
  EXPECT_EQ(allowance(wgo, swap()), 0u);
  EXPECT_EQ(allowance(wgo, cfg.house), 0u);
  EXPECT_EQ(allowance(cfg.qusd, cfg.house), 0u);

  // 16 wgO held: the pulse sells exactly 10 (and may buy some back with its QUSD afterwards).
  ASSERT_EQ(balance(wgo), w0 - 10 * kE18);
  const uint64_t from = block() + 1;
  json s = ok(req::Pulse{});
  const std::string notes = s["notes"];
  EXPECT_NE((" " + notes + " ").find(" sellWgO "), std::string::npos) << notes;
  EXPECT_EQ(wgo_sent_since(from), 10 * kE18) << notes;
}

TEST_F(AnvilHouse, TheHouseReaderTheRouteBookAndTheTapeReadTheCompiledContracts) {
  ok(req::HouseBootstrap{});
  ok(req::HouseSwapDeploy{});
  cfg = *parse_market_cfg(get("market.json"));
  const double price = static_cast<double>(house_price()) / 1e18;
  ASSERT_GT(price, 0.5);

  // The House row's price from poolId() and the pool manager's slot.
  rhc::RpcClient client = rhc::rpc_client_new(rhc::liq::testnet_rpc(), 8);
  auto slot = rhc::liq::house_slot0(client);
  ASSERT_TRUE(slot);
  EXPECT_TRUE(slot->ok);
  EXPECT_NEAR(slot->mid, price, price * 1e-6);
  auto read = rhc::liq::read_house_price();
  ASSERT_TRUE(read);
  EXPECT_NEAR(*read, price, price * 1e-6);
  EXPECT_EQ(ok(req::Snap{})["house"]["px_source"], "pool_mid");

  // The route book's deployment check: the swap names the book's tokens and its fee.
  auto book = rhc::route::load_house_book(46630);
  ASSERT_TRUE(book);
  auto fee = rhc::route::verify_house_deployment(client, *book);
  ASSERT_TRUE(fee) << fee.error();
  EXPECT_EQ(*fee, 3000u);

  // A trade logs Swap(sender, sellWgO, in, out) and the tape shows it.
  ASSERT_TRUE(econ_stake_and_wrap(*ctx, 12 * kE18));
  const u128 q0 = balance(cfg.qusd);
  ok(req::HouseSwap{true, "10", reviewed_min(true, "10")});
  const u128 got = balance(cfg.qusd) - q0;
  // The priced floor: at least 90% of what the House's price gives after the fee.
  EXPECT_GE(got, house_swap_floor(true, 10 * kE18, static_cast<u128>(price * 1e18)) * 99 / 100);
  rhc::liq::fetch_trades(core::ascii_lower(cfg.house));
  json tape = json::parse(rhc::liq::trades_api(core::ascii_lower(cfg.house)));
  ASSERT_EQ(tape["trades"].size(), 1u) << tape.dump();
  const json& t = tape["trades"][0];
  EXPECT_EQ(t["src"], "house");
  EXPECT_EQ(t["buy"], false);
  EXPECT_NEAR(t.value("base_amt", 0.0), 10.0, 1e-9) << t.dump();
  EXPECT_NEAR(t.value("px", 0.0), static_cast<double>(got) / 1e19, 1e-6) << t.dump();

  // A reviewed minimum under today's floor is refused before anything is sent; one above what the
  // pool gives is what the swap sends, and the contract refuses it.
  ASSERT_TRUE(econ_stake_and_wrap(*ctx, 22 * kE18));
  const size_t before = sends();
  auto low = econ_handle(*ctx, req::HouseSwap{true, "10", "0.5"});
  ASSERT_FALSE(low);
  EXPECT_EQ(low.error().second, kSwapPriceMoved);
  EXPECT_EQ(sends(), before);
  auto high = econ_handle(*ctx, req::HouseSwap{true, "10", "50"});
  ASSERT_FALSE(high);
  EXPECT_NE(high.error().second.find("SLIP"), std::string::npos) << high.error().second;
}

TEST_F(AnvilHouse, AHouseWithoutPoolIdIsReplacedBeforeTheSeed) {
  // A contract that reverts every call stands in for the House built before poolId().
  const std::string old = create("barrenwrapper", {word_of(wgo)});
  set_market([&](json& m) { m["house"] = old; });
  json before = ok(req::Snap{})["house"];
  EXPECT_EQ(before["status"], kHouseOutdated);
  EXPECT_EQ(before["need_deploy"], true);
  json h = ok(req::HouseBootstrap{})["house"];
  EXPECT_EQ(h["live"], true) << h.dump();
  const std::string now = parse_market_cfg(get("market.json"))->house;
  EXPECT_NE(core::ascii_lower(now), core::ascii_lower(old));
  EXPECT_EQ(h["house"], now);
}

TEST_F(AnvilHouse, AHouseSwapWithoutTheReadersIsReplaced) {
  ok(req::HouseBootstrap{});
  // A contract that reverts every call stands in for the swap built before wgO() and qusd().
  const std::string old = create("barrenwrapper", {word_of(wgo)});
  set_market([&](json& m) { m["swap"] = old; });
  ctx->cfg = *parse_market_cfg(get("market.json"));
  EXPECT_TRUE(house_swap_outdated(*ctx));
  EXPECT_EQ(ok(req::Snap{})["house"]["swap_note"], kHouseSwapOutdated);
  // The upkeep deploys a current one in its place.
  json s = ok(req::Pulse{});
  EXPECT_EQ(s["notes"].get<std::string>().rfind("swap-deploy", 0), 0u) << s.dump();
  EXPECT_NE(swap(), old);
  ctx->cfg = *parse_market_cfg(get("market.json"));
  EXPECT_FALSE(house_swap_outdated(*ctx));
}

// The swap page's House route on the compiled contracts: QUSD -> wgO asks for an approval of the
// amount alone, then gives a payable card whose transaction, sent, moves what the card showed.
TEST_F(AnvilHouse, TheHouseRouteQuotesAPayableCardThatMovesWhatItShows) {
  ok(req::HouseBootstrap{});
  ok(req::HouseSwapDeploy{});
  ok(req::Mint{"20"});
  cfg = *parse_market_cfg(get("market.json"));
  const std::string query = "amount=4&fromChain=46630&fromToken=" + cfg.qusd + "&toToken=" + wgo +
                            "&fromDecimals=18&toDecimals=18&fromAddress=" + me;
  json card = json::parse(rhc::route::route_quote_api(query));
  ASSERT_EQ(card["tool"], "house") << card.dump();
  EXPECT_EQ(card["payable"], false);
  ASSERT_EQ(card["needs_approve"], true) << card.dump();
  EXPECT_EQ(card["approve"]["data"], rhc::hex_0x(rhc::calldata_address_uint("approve(address,uint256)",
                                                                               *rhc::parse_address(swap()), 4 * kE18)));
  send_as_device(cfg.qusd, *rhc::parse_hex_bytes(rhc::strip_0x(card["approve"]["data"].get<std::string>())));

  card = json::parse(rhc::route::route_quote_api(query));
  ASSERT_EQ(card["payable"], true) << card.dump();
  const u128 shown = *core::u128_from_string(card["to_amount"].get<std::string>());
  const u128 least = *core::u128_from_string(card["to_min"].get<std::string>());
  EXPECT_GT(shown, 0u);
  EXPECT_EQ(least, shown - shown * 50 / 10000);
  const u128 q0 = balance(cfg.qusd), w0 = balance(wgo);
  send_as_device(card["tx"]["to"], *rhc::parse_hex_bytes(rhc::strip_0x(card["tx"]["data"].get<std::string>())));
  EXPECT_EQ(q0 - balance(cfg.qusd), 4 * kE18);
  EXPECT_EQ(balance(wgo) - w0, shown);
  EXPECT_EQ(allowance(cfg.qusd, swap()), 0u);
}
