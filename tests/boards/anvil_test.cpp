// The boards on a real chain node (anvil, chain id 46630): the worker deploys both boards from
// their built-in init code, bids and lists through econ_handle, and reads rows written straight to
// the contracts by anvil's unlocked dev accounts. The agreement cases check the contracts' own
// acceptance rules against the pure checks.
#include <gtest/gtest.h>

#include <random>

#include "core/keccak.h"
#include "core/text.h"
#include "econ/boards.h"
#include "econ/calls.h"
#include "econ_fixture.h"
#include "kit/anvil.h"
#include "rhc/abi.h"
#include "rhc/calls.h"

using namespace ombrix;
using namespace ombrix::econ;
using core::json;

namespace {

// Each test gets its own chain and data folder. Actions go two ways: ok and err pass a request
// through econ_handle as the worker would, while send writes to a contract directly and so skips
// the worker's own checks.
class AnvilBoards : public testkit::EconDir {
 protected:
  void SetUp() override {
    EconDir::SetUp();
    anvil.emplace(46630);
    point_at(anvil->url(), {{"explorer.46630", "https://scan.test"}});
    node = rhc::rpc_client_new(anvil->url(), 30);
    ctx.emplace(make_ctx(anvil->keys()[0]));
    me = rhc::hex_0x(ctx->device_signer.address());
    other_ctx.emplace(make_ctx(anvil->keys()[1]));
    other = rhc::hex_0x(other_ctx->device_signer.address());
  }
  // Reverses SetUp: the contexts go before the node they talk to, and the base fixture is torn
  // down last.
  void TearDown() override {
    ctx.reset();
    other_ctx.reset();
    anvil.reset();
    EconDir::TearDown();
  }
  // A refusal is recorded without stopping the test, and a null json comes back, so a check such
  // as ["live"] == true at the call site then fails too instead of reading an absent value.
  json ok(EconCtx& c, EconRequest r) {
    auto v = econ_handle(c, std::move(r));
    EXPECT_TRUE(v) << (v ? "" : v.error().first + ": " + v.error().second);
    return v ? *v : json();
  }
  // Hands back only the second half of the error pair, the text; an unexpected success is recorded
  // and gives an empty string.
  std::string err(EconCtx& c, EconRequest r) {
    auto v = econ_handle(c, std::move(r));
    EXPECT_FALSE(v) << v->dump();
    return v ? "" : v.error().second;
  }
  // For node calls that have to succeed. send uses rhc::rpc_call for its own call and transaction
  // because it must return their errors to the test.
  json rpc(const std::string& method, json params) {
    auto r = rhc::rpc_call(node, method, params);
    EXPECT_TRUE(r) << method << ": " << (r ? "" : r.error().message);
    return r ? *r : json();
  }
  // The market deployed, both accounts holding QUSD, both boards deployed by the worker.
  void open_boards(const std::string& mint = "2000") {
    // The order matters: the market has to exist before anyone mints, and the other account needs
    // O from give_ombrix before its own mint. An ASSERT here leaves only this helper, not the test
    // that called it.
    ASSERT_EQ(ok(*ctx, req::Deploy{})["live"], true);
    ok(*ctx, req::Mint{mint});
    give_ombrix();
    ok(*other_ctx, req::Mint{"500"});
    json f = ok(*ctx, req::OutbidDeploy{});
    ASSERT_EQ(f["live"], true) << f.dump();
    json l = ok(*ctx, req::QuzListDeploy{});
    ASSERT_EQ(l["live"], true) << l.dump();
    floor = *rhc::parse_address(f["board"].get<std::string>());
    listing = *rhc::parse_address(l["board"].get<std::string>());
    qusd = *econ_qusd_token(*ctx);
    // Bids sent straight to a contract get no help from the worker with allowances, so both
    // accounts approve both boards, four transactions in all. Without them a later refusal could
    // come from the token and not from a board rule.
    for (auto* from : {&me, &other})
      for (auto* board : {&floor, &listing})
        ASSERT_TRUE(send(*from, qusd, rhc::calldata_address_uint("approve(address,uint256)", *board, core::U128_MAX)));
  }
  // A transaction straight from an unlocked dev account: the node's refusal of the same call, or
  // the receipt's status "0x1".
  std::expected<void, rhc::RpcError> send(const std::string& from, const rhc::Address& to, const rhc::Bytes& data) {
    json tx = {{"from", from}, {"to", rhc::hex_0x(to)}, {"data", rhc::hex_0x(data)}};
    // The dry run comes first because its error is what the tests feed to revert_to_econ_error. A
    // refused call returns here, so no transaction is sent and the chain stays as it was.
    if (auto call = rhc::rpc_call(node, "eth_call", json::array({tx, "latest"})); !call)
      return std::unexpected(call.error());
    auto hash = rhc::rpc_call(node, "eth_sendTransaction", json::array({tx}));
    if (!hash) return std::unexpected(hash.error());
    json rc;
    // The receipt is null until the transaction is mined, so this asks again until an object
    // arrives, at most 200 times.
    for (int i = 0; i < 200 && !rc.is_object(); ++i) rc = rpc("eth_getTransactionReceipt", json::array({*hash}));
    EXPECT_EQ(rc.value("status", ""), "0x1");
    return {};
  }
  // Some of the device's O for the other account, so it can mint QUSD.
  void give_ombrix() {
    // The context may not hold the address yet; market.json supplies it then.
    auto o = rhc::parse_address(ctx->cfg.ombrix.empty() ? parse_market_cfg(get("market.json"))->ombrix : ctx->cfg.ombrix);
    ASSERT_TRUE(o);
    ASSERT_TRUE(send(me, *o, rhc::calldata_address_uint("transfer(address,uint256)", *rhc::parse_address(other), 10'000 * kQusd)));
  }
  // Only builds the call data; the amount is in raw units, so 10 QUSD is passed as 10 * Q.
  rhc::Bytes bid(const std::string& url, const std::string& title, u128 amount) {
    return rhc::calldata_string_string_uint("bid(string,string,uint256)", url, title, amount);
  }
  u128 qusd_of(const std::string& who) { return econ_balance_of(*ctx, qusd, *rhc::parse_address(who)); }

  // Optional, so that SetUp can build the node and contexts after the base fixture is ready and
  // TearDown can end them in a chosen order.
  std::optional<testkit::Anvil> anvil;
  rhc::RpcClient node;
  std::optional<EconCtx> ctx, other_ctx;
  std::string me, other;
  // Zero until open_boards fills them, so qusd_of and direct sends to a board are meaningful only
  // after it.
  rhc::Address floor{}, listing{}, qusd{};
};

constexpr u128 Q = kQusd;

}  // namespace

TEST_F(AnvilBoards, DeployBidAndListThroughTheWorker) {
  // Before the market exists both boards answer the no-market form.
  json s = ok(*ctx, req::OutbidStatus{});
  EXPECT_EQ(s["need_market"], true);
  EXPECT_EQ(s["status"], "Mint $QUSD first.");
  EXPECT_EQ(err(*ctx, req::OutbidBid{"@foo", "", "10"}), "open the board");

  ASSERT_EQ(ok(*ctx, req::Deploy{})["live"], true);
  ok(*ctx, req::Mint{"2000"});
  s = ok(*ctx, req::OutbidStatus{});
  EXPECT_EQ(s["live"], false);
  EXPECT_EQ(s["need_deploy"], true);
  EXPECT_EQ(s["need_market"], false);
  // Minting 2000 leaves 1990.00, and the balances below count down from there: 1980.00 after the
  // bid of 10, then 1975.00 after the raise to 15, which costs only 5.
  EXPECT_EQ(s["qusd"], "1990.00");

  s = ok(*ctx, req::OutbidDeploy{});
  ASSERT_EQ(s["live"], true) << s.dump();
  auto cfg = parse_market_cfg(get("market.json"));
  ASSERT_TRUE(cfg);
  EXPECT_EQ(cfg->outbid, s["board"]);
  EXPECT_EQ(cfg->gen, 5u);
  const std::string board = s["board"];
  EXPECT_EQ(s["explorer"], "https://scan.test/address/" + core::ascii_lower(board));
  // Anvil by default mines a block for each transaction, so an unchanged block number proves that
  // the second deploy request sent none.
  const json block = rpc("eth_blockNumber", json::array());
  EXPECT_EQ(ok(*ctx, req::OutbidDeploy{})["board"], board);  // already live: nothing sent
  EXPECT_EQ(rpc("eth_blockNumber", json::array()), block);

  // The handle is trimmed and lower-cased before it is stored, and an empty title falls back to
  // it.
  s = ok(*ctx, req::OutbidBid{" @Foo ", "", "10"});
  ASSERT_EQ(s["listings"].size(), 1u) << s.dump();
  json row = s["listings"][0];
  EXPECT_EQ(row["url"], "@foo");
  EXPECT_EQ(row["title"], "@foo");
  EXPECT_EQ(row["href"], "https://x.com/foo");
  EXPECT_EQ(row["rank"], 1);
  EXPECT_EQ(row["mine"], true);
  EXPECT_EQ(row["paid_raw"], core::u128_to_string(10 * Q));
  EXPECT_EQ(s["mine"], (json{{"paid", "10.00"}, {"title", "@foo"}, {"url", "@foo"}}));
  EXPECT_EQ(s["qusd"], "1980.00");
  EXPECT_EQ(s["top"], "10.00");
  // The price of first place is the top plus a step: 10 gives 15.00 here, while on the listing
  // board below 50 gives 75.00.
  EXPECT_EQ(s["quote_first"], "15.00");
  // "0x" and the 64 hex digits of a 32-byte hash.
  EXPECT_EQ(s["tx"].get<std::string>().size(), 66u);

  // The same handle spelt otherwise is the same listing: a raise, charged the difference.
  s = ok(*ctx, req::OutbidBid{"@@FOO", "renamed", "15"});
  EXPECT_EQ(s["listings"].size(), 1u);
  EXPECT_EQ(s["pot"], "15.00");
  EXPECT_EQ(s["qusd"], "1975.00");
  // 15 is already paid for this handle, so offering 15 again raises nothing.
  EXPECT_EQ(err(*ctx, req::OutbidBid{"@foo", "", "15"}), "amount too small");
  EXPECT_EQ(err(*ctx, req::OutbidBid{"ftp://x", "", "15"}), "need a URL or @handle");

  // The listing board: deployed with gen 5, then the other account lists a token first.
  ASSERT_EQ(ok(*ctx, req::QuzListDeploy{})["live"], true);
  const std::string token = cfg->ombrix, pool = cfg->market;
  give_ombrix();
  ok(*other_ctx, req::Mint{"500"});
  json l = ok(*other_ctx, req::QuzListPay{token, pool, " pepe ", "Pepe", "50", R"({"website":"https://pepe.io","x":"@pepe"})"});
  ASSERT_EQ(l["listings"].size(), 1u) << l.dump();
  EXPECT_EQ(l["listings"][0]["symbol"], "PEPE");
  EXPECT_EQ(l["listings"][0]["website"], "https://pepe.io");
  EXPECT_EQ(l["listings"][0]["twitter"], "pepe");
  EXPECT_EQ(l["listings"][0]["mine"], true);
  EXPECT_EQ(l["quote_first"], "75.00");
  // 100 is above the 75.00 quote, so these three refusals come from the token's owner, the pool
  // and the link, not from the amount.
  EXPECT_EQ(err(*ctx, req::QuzListPay{token, pool, "PEPE", "Pepe", "100", ""}), "already listed");
  EXPECT_EQ(err(*ctx, req::QuzListPay{token, token, "PEPE", "Pepe", "100", ""}), "need a pool address");
  EXPECT_EQ(err(*ctx, req::QuzListPay{token, pool, "PEPE", "Pepe", "100", R"({"w":"javascript:x"})"}),
            "need a URL or @handle");

  // The device's own view: the row is not mine; quzlist.json holds what the status showed.
  l = ok(*ctx, req::QuzListStatus{});
  EXPECT_EQ(l["listings"][0]["mine"], false);
  EXPECT_EQ(l["mine"], nullptr);
  auto file = core::parse_strict(get("quzlist.json"));
  ASSERT_TRUE(file);
  EXPECT_EQ(*file, (json{{"board", l["board"]}, {"listings", l["listings"]}}));
  // The key is the lower-case address, so a mixed-case one must be folded before the look-up.
  EXPECT_EQ(l["by_token"][core::ascii_lower(token)], l["listings"][0]);
  auto reloaded = parse_market_cfg(get("market.json"));
  EXPECT_EQ(reloaded->quzlist, l["board"]);
}

TEST_F(AnvilBoards, ContractRevertsMapToTheWorkersTexts) {
  open_boards();
  ASSERT_TRUE(send(me, floor, bid("https://a.example", "A", 100 * Q)));
  // 101 beats the top of 100 but not by the full step of 5, so it is refused.
  auto r = send(other, floor, bid("https://b.example", "B", 101 * Q));
  ASSERT_FALSE(r);
  EXPECT_EQ(econ_error_text(revert_to_econ_error(r.error())), "need more $QUSD to take #1");
  // The amounts keep the causes apart: 200 would be enough for first place, so the first case
  // fails on who owns the link; 9 is under the opening price; 10 meets it, so the last two fail on
  // their texts.
  struct {
    std::string from;
    rhc::Bytes data;
    const char* text;
  } cases[] = {
      {other, bid("https://a.example", "A", 200 * Q), "already listed"},
      {me, bid("https://c.example", "C", 9 * Q), "amount too small"},
      {me, bid("", "C", 10 * Q), "need a URL or @handle"},
      {me, bid("https://c.example", std::string(257, 't'), 10 * Q), "need a URL or @handle"},
  };
  for (auto& c : cases) {
    auto e = send(c.from, floor, c.data);
    // Must stop here on an accepted call, since the next line reads the error.
    ASSERT_FALSE(e) << c.text;
    EXPECT_EQ(econ_error_text(revert_to_econ_error(e.error())), c.text) << e.error().message;
  }
}

TEST_F(AnvilBoards, SeventyRowsShowSixtyFourRankedByPaidThenFirstAt) {
  open_boards();
  // Row 0 written straight to the contract with a script link and markup for a title.
  ASSERT_TRUE(send(other, floor, bid("javascript:alert(1)", "<img src=x onerror=alert(1)>", 10 * Q)));
  for (int i = 1; i < 70; ++i)
    ASSERT_TRUE(send(me, floor, bid("https://s" + std::to_string(i) + ".example", "S" + std::to_string(i), 10 * Q)));
  // Row 5's first time rewritten earlier than all: with equal paid it ranks first. Row layout:
  // listings at slot 0, rows at slot 1, six slots per row, first_at the third.
  rhc::Word one{};
  // Solidity stores a dynamic array's elements from keccak256 of its slot number onwards, the
  // number being a 32-byte big-endian word; slot 1 therefore has its 1 in the last byte.
  one[31] = 1;
  core::Hash32 slot = core::keccak256(std::span<const uint8_t>(one));
  // Row 5's first_at lies 6 * 5 + 2 = 32 slots past the start. The loop adds that to the
  // big-endian hash from its last byte: 0xf0 + 32 is 0x110, which leaves 0x10 and carries 1 to the
  // byte before.
  unsigned carry = 6 * 5 + 2;
  for (int b = 31; b >= 0 && carry; --b) {
    carry += slot[b];
    slot[b] = static_cast<uint8_t>(carry & 0xff);
    carry >>= 8;
  }
  rpc("anvil_setStorageAt", json::array({rhc::hex_0x(floor), rhc::hex_0x(slot), rhc::hex_0x(rhc::uint_word(1))}));
  json s = ok(*ctx, req::OutbidStatus{});
  ASSERT_EQ(s["listings"].size(), 64u);
  EXPECT_EQ(s["listings"][0]["url"], "https://s5.example");
  EXPECT_EQ(s["listings"][0]["first_at"], 1);
  EXPECT_EQ(s["listings"][1]["url"], "javascript:alert(1)");
  EXPECT_EQ(s["listings"][2]["url"], "https://s1.example");
  // Row 5 moves to the front and pushes rows 0 to 4 down one place, so from index 6 on the index
  // equals the row number again. Rows 64 to 69 are cut off.
  EXPECT_EQ(s["listings"][63]["url"], "https://s63.example");
  for (size_t i = 1; i < 64; ++i) {
    EXPECT_LE(s["listings"][i - 1]["first_at"].get<uint64_t>(), s["listings"][i]["first_at"].get<uint64_t>());
    EXPECT_EQ(s["listings"][i]["rank"], i + 1);
  }
  // The device owns 69 of the rows; the best ranked one is reported.
  EXPECT_EQ(s["mine"]["url"], "https://s5.example");
  // Raised to #1 the script row shows its texts as they are, with no address to open.
  ASSERT_TRUE(send(other, floor, bid("javascript:alert(1)", "", 20 * Q)));
  s = ok(*ctx, req::OutbidStatus{});
  json top = s["listings"][0];
  EXPECT_EQ(top["url"], "javascript:alert(1)");
  // The raise carried an empty title, and the row kept the one from its first bid.
  EXPECT_EQ(top["title"], "<img src=x onerror=alert(1)>");
  EXPECT_EQ(top["href"], "");
  EXPECT_EQ(top["mine"], false);
  EXPECT_EQ(s["listings"][1]["href"], "https://s5.example");
  EXPECT_EQ(s["top"], "20.00");
  EXPECT_EQ(s["quote_first"], "25.00");
}

TEST_F(AnvilBoards, ContractsAcceptExactlyWhatThePureChecksAccept) {
  open_boards("5000");
  // A fixed seed with plain remainders repeats the same draws on every run. Adding, removing or
  // reordering a draw changes all the cases after it.
  std::mt19937 rng(25);
  const std::string senders[] = {me, other};
  const char* links[] = {"https://a.example", "https://b.example", "@c", "https://d.example"};
  rhc::Address tokens[] = {*rhc::parse_address(ctx->cfg.ombrix), qusd,
                           *rhc::parse_address(ctx->cfg.market)};
  const rhc::Address pool = floor;  // any address with code other than the token
  // Picks amounts around the limits: with a top of 50 QUSD, steps 4, 5 and 6 give 54, 55 and 56,
  // on both sides of the floor's step. Three draws in twenty give a half QUSD, a fraction above
  // the opening price, or a million.
  auto pick_amount = [&](u128 top, u128 paid, u128 first) {
    const u128 bases[] = {top, paid, first, 1 * Q};
    const int64_t steps[] = {-1, 0, 1, 4, 5, 6, 9, 10, 24, 25, 26};
    int r = static_cast<int>(rng() % 20);
    if (r == 0) return static_cast<u128>(Q / 2);
    if (r == 1) return first + Q / 2;
    if (r == 2) return static_cast<u128>(1'000'000) * Q;
    u128 base = bases[rng() % 4];
    int64_t step = steps[rng() % 11];
    // The type is unsigned, so taking 1 QUSD from a smaller base, such as a paid of 0, would wrap
    // to a huge number; the base is used as it is.
    if (step < 0 && base < Q) return base;
    return step < 0 ? base - Q : base + static_cast<u128>(step) * Q;
  };
  int accepted = 0, refused = 0;
  for (int i = 0; i < 120; ++i) {
    const bool on_floor = i % 2 == 0;
    const std::string& from = senders[rng() % 2];
    const rhc::Address who = *rhc::parse_address(from);
    const rhc::Address board = on_floor ? floor : listing;
    // Read again in each round, because an accepted bid changes the top and the rows that the next
    // check depends on.
    auto stats = outbid_stats(*ctx, board);
    ASSERT_TRUE(stats);
    std::string link = links[rng() % 4];
    rhc::Address token = tokens[rng() % 3];
    auto l = on_floor ? outbid_listing(*ctx, board, link) : quzlist_listing(*ctx, board, token);
    ASSERT_TRUE(l);
    const BoardRules& rules = on_floor ? kFloorRules : kListingRules;
    const u128 amount = pick_amount(stats->top, l->present ? l->paid : 0, rules.first * Q);
    // Predicts the outcome from the state before the transaction: the sum to be charged, or the
    // error.
    auto want = board_check(rules, amount, stats->top, stats->rows, *l, who);
    const u128 before = qusd_of(from);
    auto data = on_floor ? bid(link, "t", amount)
                         : rhc::calldata_listing("list(address,address,string,string,string,uint256)", token, pool,
                                                 "TKN", "Token", "", amount);
    auto got = send(from, board, data);
    const std::string what = std::to_string(i) + (on_floor ? " floor " : " listing ") + core::u128_to_string(amount);
    ASSERT_EQ(got.has_value(), want.has_value()) << what << (got ? "" : " " + got.error().message);
    if (want) {
      // The charge must match too, not just the acceptance: a raise takes only the difference, a
      // new row the full amount.
      EXPECT_EQ(before - qusd_of(from), *want) << what;
      ++accepted;
    } else {
      EXPECT_EQ(revert_to_econ_error(got.error()), want.error()) << what << " " << got.error().message;
      ++refused;
    }
  }
  // Keeps the agreement from holding emptily: at least six cases must fall on each side.
  EXPECT_GT(accepted, 5);
  EXPECT_GT(refused, 5);
}
