// The address bar's two stages: what the field sends for typed text (go_address) and what the
// shell loads for an address (resolve_input), with the wallet's readiness faked.
#include <gtest/gtest.h>

#include "shell/address.h"
#include "shell/wallet_link.h"
#include "core/endpoints.h"
#include "kit/fake_rpc.h"

using namespace ombrix;
using namespace ombrix::shell;

namespace {

const std::string kAddressBase = "ombrix://ombrix.localhost/";

struct Readiness {
  bool wallet, passcode, unlocked;
};
void install(Readiness r) {
  WalletProbes p;
  p.wallet_exists = [r] { return r.wallet; };
  p.passcode_exists = [r] { return r.passcode; };
  p.unlocked = [r] { return r.unlocked; };
  set_wallet_probes(p);
}

struct Address : ::testing::Test {
  testkit::BuiltInSiteAddresses sites;
  void SetUp() override { install({true, true, true}); }
  void TearDown() override { reset_wallet_probes(); }
};

TEST_F(Address, TypedText) {
  const std::string addr40 = "0x" + std::string(40, 'a');
  const std::string hash64 = "0x" + std::string(63, '0') + "F";
  struct Case {
    std::string typed, sent;
  } cases[] = {
      {"   ", "https://duckduckgo.com/"},
      {"ombrix://wallet", "ombrix://wallet"},
      {" https://example.org/a b ", "https://example.org/a b"},
      {"http://[::1", "https://duckduckgo.com/?q=http%3A%2F%2F%5B%3A%3A1"},
      {"https://exa mple.com/", "https://duckduckgo.com/?q=https%3A%2F%2Fexa%20mple.com%2F"},
      {"duckduckgo.  0", "https://duckduckgo.com/?q=duckduckgo.%20%200"},
      {"@demo.hood", "ombrix://scan?q=demo.hood"},
      {"Demo.HOOD/x?y", "ombrix://scan?q=Demo.HOOD"},
      {addr40, "ombrix://scan?q=" + addr40},
      {hash64, "ombrix://scan?q=" + hash64},
      {"0x" + std::string(39, 'a'), "https://duckduckgo.com/?q=0x" + std::string(39, 'a')},
      {"0x" + std::string(40, 'g'), "https://duckduckgo.com/?q=0x" + std::string(40, 'g')},
      {"Block #: 12", "ombrix://scan?q=Block%20%23%3A%2012"},
      {"blk12", "ombrix://scan?q=blk12"},
      // the explorer's own forms: block numbers, "#" numbers, the usdg shortcut
      {"42", "ombrix://scan?q=42"},
      {"#42", "ombrix://scan?q=%2342"},
      {"block:block:12", "ombrix://scan?q=block%3Ablock%3A12"},
      {"usdg", "ombrix://scan?q=usdg"},
      {"$USDG", "ombrix://scan?q=%24USDG"},
      {"+12", "https://duckduckgo.com/?q=%2B12"},
      {"18446744073709551616", "https://duckduckgo.com/?q=18446744073709551616"},
      {"@12", "https://duckduckgo.com/?q=%4012"},
      {"block twelve", "https://duckduckgo.com/?q=block%20twelve"},
      {"DWEX", "https://trenches.dwex.app"},
      {"trenches.dwex.app", "https://trenches.dwex.app"},
      {"hood-tape", "ombrix://trenches"},
      {"Liquidity", "ombrix://scan?tab=liq"},
      {"robinhood wallet", "ombrix://wallet"},
      {"$qusd", "ombrix://qusd"},
      {"sign in", "ombrix://login"},
      {"example.com", "https://example.com"},
      {"example.com:8080/a?b#c", "https://example.com:8080/a?b#c"},
      {"sub.example.co.uk/x", "https://sub.example.co.uk/x"},
      {"bücher.de", "https://bücher.de"},
      {"bücher.de/straße", "https://bücher.de/straße"},
      {"1.2.3.4", "https://1.2.3.4"},
      {"duckduckgo", "https://duckduckgo"},
      {"what is a.b", "https://duckduckgo.com/?q=what%20is%20a.b"},
      {"ümlaut text", "https://duckduckgo.com/?q=%C3%BCmlaut%20text"},
      {"a&b=c", "https://duckduckgo.com/?q=a%26b%3Dc"},
      {"javascript:alert(1)", "https://duckduckgo.com/?q=javascript%3Aalert(1)"},
  };
  for (const Case& c : cases) EXPECT_EQ(go_address(c.typed), c.sent) << c.typed;
  // Through both stages, the explorer's forms land on the explorer with the text as its query.
  for (const char* typed : {"42", "#42", "usdg"})
    EXPECT_EQ(resolve_input(go_address(typed)), kAddressBase + "explorer.html?q=" + uri_component(typed)) << typed;
}

TEST_F(Address, ResolvedAddresses) {
  const std::string addr40 = "0x" + std::string(40, 'b');
  struct Case {
    std::string in, out;
  } cases[] = {
      {"ombrix://", kAddressBase + "home.html?v=wordmark"},
      {"ombrix://home?x=1", kAddressBase + "home.html?v=wordmark"},
      {"ombrix://gwei?x", kAddressBase + "explorer.html?tab=gas"},
      {"ombrix://scan", kAddressBase + "explorer.html"},
      {"ombrix://scan?q=abc", kAddressBase + "explorer.html?q=abc"},
      {"ombrix://lp?x=1", kAddressBase + "qusd.html?tab=house&x=1"},
      {"ombrix://pay?x=1", kAddressBase + "pay.html?x=1"},
      {"ombrix://Wallet", kAddressBase + "pane.html?id=Wallet"},
      {"ombrix://wallet", kAddressBase + "wallet.html?v=in"},
      {"ombrix://settings", kAddressBase + "settings.html"},
      {"ombrix://dwex", "https://trenches.dwex.app"},
      // A built-in page's own address (the local origin is written in the internal scheme) is
      // loaded as it is, not read as an alias naming no page; another host or a port is an alias.
      {kAddressBase + "pay.html?x=1", kAddressBase + "pay.html?x=1"},
      {" " + kAddressBase + "explorer.html#/tx/0xab ", kAddressBase + "explorer.html#/tx/0xab"},
      {"ombrix://ombrix.localhost:8080/", kAddressBase + "pane.html?id=ombrix.localhost:8080/"},
      {"OMBRIX://wallet", "OMBRIX://wallet"},  // exact case only; not a URL the parser rewrites
      {"@@demo.hood", kAddressBase + "explorer.html?q=demo.hood"},
      {" demo.hood ", kAddressBase + "explorer.html?q=demo.hood"},
      {".hood", ".hood"},
      {addr40, kAddressBase + "explorer.html?q=" + addr40},
      {"@" + addr40, "@" + addr40},  // an at sign before an address is not an explorer query
      {"12345", kAddressBase + "explorer.html?q=12345"},
      {" block:12 ", kAddressBase + "explorer.html?q=block:12"},
      {"usdg", kAddressBase + "explorer.html?q=usdg"},
      {"https://www.ombrix.app/x?y#z", "https://ombrix.app/x?y#z"},
      {"https://WWW.Ombrix.App", "https://ombrix.app/"},
      {"https://www.ombrix.app.evil.com/", "https://www.ombrix.app.evil.com/"},
      {"https://example.com", "https://example.com"},  // not re-serialised
      {"not a url", "not a url"},
  };
  for (const Case& c : cases) EXPECT_EQ(resolve_input(c.in), c.out) << c.in;
}

TEST_F(Address, GatesFollowTheWalletState) {
  struct Case {
    Readiness state;
    std::string in, out;
  } cases[] = {
      {{true, true, false}, "ombrix://settings", kAddressBase + "lock.html?next=settings"},
      {{true, true, false}, "ombrix://wallet", kAddressBase + "lock.html?next=wallet"},
      {{true, false, false}, "ombrix://home", kAddressBase + "home.html?v=wordmark"},  // home itself is not gated here
      {{true, false, false}, "ombrix://settings", kAddressBase + "lock.html?mode=set&next=settings"},
      {{true, false, false}, "ombrix://lock", kAddressBase + "lock.html?mode=set&next=home"},
      {{false, false, false}, "ombrix://wallet", kAddressBase + "login.html?next=wallet"},
      {{false, false, false}, "ombrix://login", kAddressBase + "login.html"},
      {{false, false, false}, "ombrix://lock", kAddressBase + "lock.html?next=home"},
      {{true, true, false}, "ombrix://signin", kAddressBase + "lock.html?next=wallet"},
  };
  for (const Case& c : cases) {
    install(c.state);
    EXPECT_EQ(resolve_input(c.in), c.out) << c.in;
  }
}

// The lock page's default return and the "pane" command name "home": the home page itself, or
// its gate while the session is locked.
TEST_F(Address, HomeByNameIsTheHomePageOrItsGate) {
  install({false, false, false});
  EXPECT_EQ(alias_url("home"), kAddressBase + "home.html?v=wordmark");
  install({true, true, true});
  EXPECT_EQ(alias_url("home"), kAddressBase + "home.html?v=wordmark");
  install({true, true, false});
  EXPECT_EQ(alias_url("home"), kAddressBase + "lock.html?next=home");
}

TEST(AddressHelpers, NamesQueriesAndLinks) {
  testkit::BuiltInSiteAddresses sites;
  EXPECT_TRUE(is_hood_name(" @Demo.Hood "));
  EXPECT_FALSE(is_hood_name(".hood"));
  EXPECT_TRUE(is_hood_name("a.hood"));
  EXPECT_EQ(explorer_tx_url(""), "");
  // The testnet explorer's own address, with the transaction's path.
  EXPECT_EQ(explorer_tx_url("0xab"), core::endpoint("explorer.46630") + "/tx/0xab");
}

}  // namespace
