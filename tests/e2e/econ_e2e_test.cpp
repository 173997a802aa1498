// The economy page in the real browser under Xvfb, on a local chain node (anvil) with an empty
// chain: the setup card deploys the market (review sheet confirmed, Authorize answered with a
// pointer click) and the live layout appears; a Brisa mint closes its sheet with the hash and the
// balances repaint. Then the Corvex and House desks: the vault is deployed and supplied, the House
// deployed and seeded 50/50 on the v4 pool (placed on the node by the test, with gO, wgO and the
// House pair configuration) until its desk shows the position; last the house swap deployed from
// the desk and a sale of QUSD through it, priced by the House, whose transaction carries the
// reviewed minimum and leaves no allowance behind; the trade tape shows the sale and the swap
// page's quote is a House card.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "chain_steps.h"
#include "core/endpoints.h"
#include "core/text.h"
#include "econ/amount.h"
#include "econ/house.h"
#include "kit/fake_http.h"
#include "kit/temp_dir.h"
#include "kit/v4.h"
#include "rhc/abi.h"
#include "rhc/address.h"
#include "rhc/amount_text.h"
#include "rhc/calls.h"
#include "rhc/liq/common.h"
#include "rhc/liq/house.h"

using namespace ombrix;
using namespace ombrix::testkit;
using nlohmann::json;

namespace {

const std::string kQusd = "ombrix://ombrix.localhost/qusd.html";

// A page expression, evaluated in the page view (false while between documents).
bool holds(BrowserProcess& b, const std::string& expr) {
  try {
    return b.eval("page", "return !!(" + expr + ");").get<bool>();
  } catch (const std::exception&) {
    return false;
  }
}
std::string text_of(BrowserProcess& b, const std::string& id) {
  try {
    return b.eval("page", "const e = document.getElementById(" + json(id).dump() + "); return e ? e.textContent : '';")
        .get<std::string>();
  } catch (const std::exception&) {
    return "";
  }
}
void run(BrowserProcess& b, const std::string& body) { b.eval("page", body + "; return true;"); }

// Clicks `button`, checks the review's title, confirms it and authorizes the command; `asked` runs
// while the Authorize window stands open.
void sign_through(BrowserProcess& b, const std::string& button, const std::string& title, const std::filesystem::path& shot,
                  const std::function<void()>& asked = {}) {
  run(b, "document.getElementById(" + json(button).dump() + ").click()");
  json sheet;
  ASSERT_TRUE(BrowserProcess::wait_until(
      [&] { return (sheet = sign_sheet(b))["visible"] == true && sheet["title"] == title && sheet["waiting"] == false; },
      std::chrono::seconds(30)))
      << sheet.dump();
  hold_confirm(b);
  if (testing::Test::HasFatalFailure()) return;
  click_authorize(b, shot, asked);
  // The dialog goes before the next one may come: a later step must not find this one closing.
  if (!wait_window_gone("ombrix - authorize", std::chrono::seconds(60))) {
    const auto screen = shot.parent_path() / ("econ-stuck-" + button + ".png");
    picture_screen(screen);
    ADD_FAILURE() << "the Authorize window for " << title << " stayed open; the screen is in " << screen;
  }
}

// The end of the browser's log, for a failure's message.
std::string log_tail(BrowserProcess& b) {
  const std::string log = slurp(b.data_dir() / "ombrix.log");
  return log.size() > 3000 ? log.substr(log.size() - 3000) : log;
}

// The sheet's outcome once it stops waiting.
json settled_sheet(BrowserProcess& b) {
  json s;
  EXPECT_TRUE(BrowserProcess::wait_until([&] { return (s = sign_sheet(b))["waiting"] == false; }, std::chrono::seconds(120)))
      << s.dump();
  return s;
}

std::string sheet_hash(const json& sheet) {
  for (const auto& r : sheet["rows"])
    if (r[0] == "Tx") return r[1];
  return "";
}

}  // namespace

TEST(EconE2E, SetupCardDeploysTheMarketAndABrisaMintRepaintsTheDesk) {
  TempDir dir;
  private_keyring(dir.path());
  const auto shots = build_dir() / "screenshots" / "e2e";
  std::filesystem::create_directories(shots);
  write_fixture_wallet(dir.path(), kChainPhrase, "2468");
  if (HasFatalFailure()) return;

  Node node;
  ASSERT_TRUE(node.fund());
  ASSERT_NO_THROW(place_v4(node.anvil.url(), {std::string(rhc::liq::kPoolManager), core::endpoint("econ.posm"),
                                              std::string(econ::kPermit2)}));
  FakeHttp explorer;
  explorer.fallback([](const FakeRequest&) { return FakeResponse{.body = R"({"items":[]})"}; });
  std::ofstream(dir.path() / "endpoints.json")
      << json{{"rpc.46630", node.anvil.url()}, {"explorer.46630", explorer.url()}}.dump();
  BrowserProcess b{{.data_base = dir.path(), .env = {{"OMBRIX_ENDPOINTS", (dir.path() / "endpoints.json").string()}}}};
  b.wait_loaded();
  unlock(b, "2468");
  if (HasFatalFailure()) return;

  // An empty chain and a funded device: only the setup card, ready to deploy.
  ASSERT_TRUE(b.load_and_wait(kQusd, "document.getElementById('setup-title').textContent === 'Ready'"))
      << text_of(b, "setup-title") << " / " << text_of(b, "setup-text");
  EXPECT_TRUE(holds(b, "document.getElementById('live-layout').hidden"));
  screenshot(b, shots / "econ-setup.png");

  sign_through(b, "setup-deploy", "Deploy $QUSD", shots / "econ-authorize.png");
  if (HasFatalFailure()) return;
  ASSERT_TRUE(BrowserProcess::wait_until(
      [&] { return holds(b, "!document.getElementById('live-layout').hidden && document.getElementById('setup').hidden"); },
      std::chrono::seconds(120)))
      << text_of(b, "setup-text") << " / " << text_of(b, "setup-msg") << "\n" << log_tail(b);
  json sheet = settled_sheet(b);
  EXPECT_EQ(sheet["error"], "") << sheet.dump();
  EXPECT_EQ(text_of(b, "live"), "Testnet");
  EXPECT_EQ(text_of(b, "wallet-o"), "1000000 $OMBRIX in wallet");
  EXPECT_TRUE(holds(b, "document.querySelectorAll('#contract-list button').length >= 3"));
  painted_shot(b, shots / "econ-live.png");

  // Brisa mints. What the sheet and the Authorize window show is the economy's reading, and the
  // transaction the node receives carries it; "0,5" is refused by that reading: no sheet, no
  // window, nothing sent.
  const std::string market = rhc::checksum_address(
      *rhc::parse_address(json::parse(slurp(b.data_dir() / "market.json")).value("market", "")));
  auto prompts = [&] {
    json r = b.call(json{{"op", "prompts"}});
    return r.contains("value") ? r["value"] : r;
  };
  auto type_amount = [&](const std::string& v) {
    run(b, "const f = document.getElementById('b-amt'); f.value = " + json(v).dump() +
               "; f.dispatchEvent(new Event('input', {bubbles: true}))");
  };
  const json block_before = node.call("eth_blockNumber", json::array());
  const size_t asked_before = prompts().size();
  type_amount("0,5");
  run(b, "document.getElementById('b-go').click()");
  EXPECT_TRUE(BrowserProcess::wait_until([&] { return text_of(b, "b-msg") == rhc::kDecimalComma; }, std::chrono::seconds(60)))
      << text_of(b, "b-msg");
  // (The deploy's outcome may still stand in the sheet; no review of a mint came.)
  EXPECT_NE(sign_sheet(b).value("title", ""), "Mint $QUSD");
  EXPECT_EQ(prompts().size(), asked_before) << "no Authorize window for what cannot be signed";
  EXPECT_EQ(node.call("eth_blockNumber", json::array()), block_before) << "nothing was sent";

  // 12.50: the sheet closes with the mint's hash and the balances repaint.
  type_amount("12.50");
  json reviewed;
  sign_through(b, "b-go", "Mint $QUSD", shots / "econ-authorize-mint.png", [&] {
    reviewed = sign_sheet(b);
    json asked = prompts();
    ASSERT_EQ(asked.size(), asked_before + 1);
    EXPECT_EQ(asked.back(), "Burn 12.5 OMBRIX to mint QUSD?\nContract: " + market + "\nNetwork: Robinhood Chain testnet (46630)");
  });
  if (HasFatalFailure()) return;
  for (const json& want : {json::array({"Network", "Robinhood Chain testnet (46630)"}), json::array({"Contract", market}),
                           json::array({"Burned", "12.5 $OMBRIX"})})
    EXPECT_NE(std::find(reviewed["rows"].begin(), reviewed["rows"].end(), want), reviewed["rows"].end())
        << want.dump() << " in " << reviewed.dump();
  ASSERT_TRUE(BrowserProcess::wait_until([&] { return !sheet_hash(sign_sheet(b)).empty(); }, std::chrono::seconds(120)))
      << sign_sheet(b).dump() << " / " << text_of(b, "b-msg") << "\n" << log_tail(b);
  const std::string hash = sheet_hash(sign_sheet(b));
  EXPECT_TRUE(std::regex_match(hash, std::regex("0x[0-9a-f]{64}"))) << hash;
  EXPECT_EQ(node.call("eth_getTransactionReceipt", json::array({hash})).value("status", ""), "0x1");
  {
    // The call goes to the contract shown, with the amount shown in 10^-18 units, on this chain.
    json tx = node.call("eth_getTransactionByHash", json::array({hash}));
    EXPECT_EQ(core::ascii_lower(tx.value("to", "")), core::ascii_lower(market)) << tx.dump();
    const std::string input = tx.value("input", "");
    ASSERT_EQ(input.size(), 2u + 8u + 64u) << input;
    EXPECT_EQ(input.substr(10), std::string(48, '0') + "ad78ebc5ac620000") << "12.5 * 10^18";
    EXPECT_EQ(tx.value("chainId", ""), "0xb626");
    EXPECT_EQ(tx.value("value", ""), "0x0");
  }
  EXPECT_TRUE(BrowserProcess::wait_until([&] { return text_of(b, "wallet-o") == "999987.5 $OMBRIX in wallet"; },
                                         std::chrono::seconds(60)))
      << text_of(b, "wallet-o");
  EXPECT_NE(text_of(b, "net-qusd"), "$0.00");
  painted_shot(b, shots / "econ-minted.png");

  // Corvex: deploy, then supply 5.
  run(b, "document.querySelector('[data-desk-tab=credit]').click()");
  ASSERT_TRUE(BrowserProcess::wait_until([&] { return holds(b, "!document.getElementById('cv-deploy').hidden"); },
                                         std::chrono::seconds(60)))
      << text_of(b, "cv-setup-text");
  sign_through(b, "cv-deploy", "Deploy Corvex", shots / "econ-authorize-vault.png");
  if (HasFatalFailure()) return;
  ASSERT_TRUE(BrowserProcess::wait_until(
      [&] { return holds(b, "!document.getElementById('cv-live').hidden") || text_of(b, "cv-setup-msg") != ""; },
      std::chrono::seconds(120)));
  ASSERT_EQ(text_of(b, "cv-setup-msg"), "");
  settled_sheet(b);
  run(b, "const f = document.getElementById('cv-amt'); f.value = '5'; f.dispatchEvent(new Event('input', {bubbles: true}))");
  sign_through(b, "cv-go", "Supply $QUSD", shots / "econ-authorize-supply.png");
  if (HasFatalFailure()) return;
  EXPECT_TRUE(BrowserProcess::wait_until([&] { return text_of(b, "cv-hold").starts_with("Supplied 5.00"); },
                                         std::chrono::seconds(120)))
      << text_of(b, "cv-hold") << " / " << text_of(b, "cv-msg");
  painted_shot(b, shots / "econ-corvex.png");

  // House: its staking tokens and pair configuration made on the chain and named in market.json
  // (the market's own file, which the worker reads on every command), then deploy and seed 50/50
  // until the desk shows the position and its band.
  const auto market_file = b.data_dir() / "market.json";
  auto change_market = [&](const std::function<void(json&)>& change) {
    json m = json::parse(slurp(market_file));
    change(m);
    std::ofstream(market_file.string() + ".tmp") << m.dump(2);
    std::filesystem::rename(market_file.string() + ".tmp", market_file);
  };
  std::string qusd;
  change_market([&](json& m) {
    qusd = m.value("qusd", "");
    const std::string go = node.create("stakedo", {m.value("ombrix", "")});
    const std::string wgo = node.create("wrappedstakedo", {go});
    const std::string pair = node.create("housepairconfig", {wgo, qusd});
    ASSERT_FALSE(go.empty() || wgo.empty() || pair.empty());
    m["go"] = go;
    m["wgo"] = wgo;
    m["pair_config"] = pair;
  });
  if (HasFatalFailure()) return;
  run(b, "document.querySelector('[data-desk-tab=house]').click()");
  // Deploy stays off, with its reason beside it, until the page's next status names the pair
  // configuration (the page asks for one every 8 s).
  ASSERT_TRUE(BrowserProcess::wait_until([&] { return holds(b, "!document.getElementById('h-deploy').disabled"); },
                                         std::chrono::seconds(60)))
      << text_of(b, "h-why");
  sign_through(b, "h-deploy", "Deploy house book", shots / "econ-authorize-house.png");
  if (HasFatalFailure()) return;
  ASSERT_TRUE(BrowserProcess::wait_until([&] { return settled_sheet(b)["error"] == ""; }, std::chrono::seconds(120)))
      << text_of(b, "h-msg");
  sign_through(b, "h-seed", "Seed house book 50/50", shots / "econ-authorize-seed.png");
  if (HasFatalFailure()) return;
  EXPECT_TRUE(BrowserProcess::wait_until([&] { return text_of(b, "h-state").starts_with("NFT #"); }, std::chrono::seconds(180)))
      << text_of(b, "h-state") << " / " << text_of(b, "h-msg");
  // The sheet closes with the seed's hash once the bootstrap answers.
  EXPECT_TRUE(BrowserProcess::wait_until([&] { return !sheet_hash(sign_sheet(b)).empty(); }, std::chrono::seconds(120)))
      << sign_sheet(b).dump() << " / " << text_of(b, "h-msg");
  EXPECT_EQ(text_of(b, "h-c4k"), "Band");
  EXPECT_NE(text_of(b, "h-state").find("\u00b1"), std::string::npos) << text_of(b, "h-state");
  run(b, "document.getElementById('h-state').scrollIntoView({block: 'center'})");
  painted_shot(b, shots / "econ-house.png");

  // The live House's swap form waits on the house swap, whose deploy it offers in its place.
  ASSERT_TRUE(BrowserProcess::wait_until([&] { return holds(b, "!document.getElementById('h-swap-setup').hidden"); },
                                         std::chrono::seconds(60)))
      << text_of(b, "h-why");
  sign_through(b, "h-swap-deploy", "Deploy house swap", shots / "econ-authorize-house-swap-deploy.png");
  if (HasFatalFailure()) {
    ADD_FAILURE() << log_tail(b);
    return;
  }
  ASSERT_TRUE(BrowserProcess::wait_until([&] { return settled_sheet(b)["error"] == ""; }, std::chrono::seconds(120)))
      << text_of(b, "h-msg");
  const std::string swap = json::parse(slurp(market_file)).value("swap", "");
  ASSERT_TRUE(rhc::parse_address(swap)) << swap;
  // The seed took the device's QUSD: mint 20 more on the Brisa desk.
  run(b, "document.querySelector('[data-desk-tab=brisa]').click()");
  type_amount("20");
  sign_through(b, "b-go", "Mint $QUSD", shots / "econ-authorize-mint-2.png");
  if (HasFatalFailure()) return;
  ASSERT_TRUE(BrowserProcess::wait_until([&] { return !sheet_hash(sign_sheet(b)).empty(); }, std::chrono::seconds(120)))
      << sign_sheet(b).dump();

  // Sell 4 QUSD for wgO on the House desk: the estimate is priced by the House, the sheet and the
  // question show the economy's reading, and the transaction carries its minimum.
  run(b, "document.querySelector('[data-desk-tab=house]').click(); document.getElementById('h-m-qusd').click();"
         "const f = document.getElementById('h-amt'); f.value = '4'; f.dispatchEvent(new Event('input', {bubbles: true}))");
  ASSERT_TRUE(BrowserProcess::wait_until([&] { return text_of(b, "h-est").ends_with(" wgO"); }, std::chrono::seconds(60)))
      << text_of(b, "h-est") << " / " << text_of(b, "h-why");
  const std::string checksummed_swap = rhc::checksum_address(*rhc::parse_address(swap));
  std::string least;
  const size_t asked_swap = prompts().size();
  sign_through(b, "h-go", "Sell $QUSD", shots / "econ-authorize-house-swap.png", [&] {
    const json shown = sign_sheet(b);
    for (const auto& r : shown["rows"])
      if (r[0] == "At least") least = r[1].get<std::string>();
    ASSERT_TRUE(least.ends_with(" wgO")) << shown.dump();
    least.resize(least.size() - 4);
    json asked = prompts();
    ASSERT_EQ(asked.size(), asked_swap + 1);
    EXPECT_EQ(asked.back(), "Swap 4 QUSD for at least " + least + " wgO through the house swap?\nContract: " +
                                checksummed_swap + "\nNetwork: Robinhood Chain testnet (46630)");
  });
  if (HasFatalFailure()) return;
  ASSERT_TRUE(BrowserProcess::wait_until([&] { return !sheet_hash(sign_sheet(b)).empty(); }, std::chrono::seconds(120)))
      << sign_sheet(b).dump() << " / " << text_of(b, "h-msg") << "\n" << log_tail(b);
  const std::string swap_hash = sheet_hash(sign_sheet(b));
  json tx = node.call("eth_getTransactionByHash", json::array({swap_hash}));
  EXPECT_EQ(core::ascii_lower(tx.value("to", "")), core::ascii_lower(swap)) << tx.dump();
  auto min = econ::econ_parse_amount(least);
  ASSERT_TRUE(min) << least;
  const std::string input = tx.value("input", "");
  EXPECT_EQ(input, "0x67b7479a" + std::string(64, '0') + rhc::hex_0x(rhc::uint_word(4 * econ::kE18)).substr(2) +
                       rhc::hex_0x(rhc::uint_word(*min)).substr(2));
  // The receipt holds the swap's own Swap event, with an output at or above the minimum.
  json rc = node.call("eth_getTransactionReceipt", json::array({swap_hash}));
  EXPECT_EQ(rc.value("status", ""), "0x1");
  bool logged = false;
  for (const auto& l : rc["logs"]) {
    if (core::ascii_lower(l.value("address", "")) != core::ascii_lower(swap)) continue;
    if (l["topics"][0] != rhc::liq::kHouseSwapTopic) continue;
    const std::string data = l.value("data", "");
    ASSERT_EQ(data.size(), 2u + 3 * 64u);
    EXPECT_EQ(rhc::hex_u128_tail(json("0x" + data.substr(2 + 64, 64))), 4 * econ::kE18);
    EXPECT_GE(rhc::hex_u128_tail(json("0x" + data.substr(2 + 128, 64))), *min);
    logged = true;
  }
  EXPECT_TRUE(logged) << rc.dump();
  // Nothing stays approved: the approval was for these 4 QUSD, and they are spent.
  const std::string me = rc.value("from", "");
  json left = node.call("eth_call", json::array({{{"to", qusd},
                                                  {"data", rhc::hex_0x(rhc::calldata_address_address(
                                                               "allowance(address,address)", *rhc::parse_address(me),
                                                               *rhc::parse_address(swap)))}},
                                                 "latest"}));
  EXPECT_EQ(rhc::hex_u128_tail(left), 0u) << left.dump();
  painted_shot(b, shots / "econ-house-swap.png");

  // The rest of the browser reads the same contracts: the trade tape shows the sale, and the swap
  // page's quote for QUSD -> wgO is a House card that asks to approve exactly the amount.
  auto api = [&](const std::string& path) {
    try {
      return b.eval("page", "const r = await fetch(" + json(path).dump() + "); return await r.json();");
    } catch (const std::exception&) {
      return json();
    }
  };
  const std::string house = core::ascii_lower(json::parse(slurp(market_file)).value("house", ""));
  json trades;
  EXPECT_TRUE(BrowserProcess::wait_until(
      [&] {
        trades = api("/liq/api/trades/" + house)["trades"];
        return trades.is_array() && !trades.empty();
      },
      std::chrono::seconds(60)))
      << trades.dump();
  if (trades.is_array() && !trades.empty()) {
    EXPECT_EQ(trades[0]["tx"], swap_hash);
    EXPECT_EQ(trades[0]["src"], "house");
    EXPECT_EQ(trades[0]["buy"], true);
    EXPECT_EQ(trades[0]["quote_amt"], 4.0);
  }
  const json card = api("/route/api/quote?amount=4&fromChain=46630&fromToken=" + qusd + "&toToken=" +
                        json::parse(slurp(market_file)).value("wgo", "") + "&fromDecimals=18&toDecimals=18&fromAddress=" + me);
  EXPECT_EQ(card["tool"], "house") << card.dump();
  EXPECT_EQ(card["needs_approve"], true) << card.dump();
  EXPECT_EQ(card["approve"]["data"],
            rhc::hex_0x(rhc::calldata_address_uint("approve(address,uint256)", *rhc::parse_address(swap), 4 * econ::kE18)))
      << card.dump();
  EXPECT_EQ(b.close(), 0);
}
