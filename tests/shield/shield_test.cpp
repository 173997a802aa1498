// The Shield's decisions around the engine: settings, sites never filtered, the counter, request
// types, the status object and the two page scripts.
#include <gtest/gtest.h>

#include "shield/shield.h"

using namespace ombrix::shield;

namespace {

// Checks the decisions through a shield handle, mostly with should_block and the two script
// builders. Tests of the built-in data take the handle as shield_create returns it; the others
// come through with_rules, which puts an engine built from a few lines in its place, so that just
// those rules decide. The engine is swapped before the first question is asked. Counter, last host
// and settings live in the handle, so the order of calls within a test matters, while each test
// starts from a fresh handle.
ShieldHandle with_rules(const std::string& rules, ShieldPrefs p = {}) {
  auto s = shield_create(p);
  s->engine = build_engine(rules);
  return s;
}

const char* kAd = "https://ads.adnxs.com/ad.js";  // in the built-in list

TEST(Shield, BuiltInRulesBlockBeforeTheListsLoad) {
  auto s = shield_create({});
  EXPECT_TRUE(should_block(*s, kAd, "https://news.example.org/", "script"));
  // The same script address is asked for again as an image and let through: the match depends on
  // the request type, not just the address.
  EXPECT_TRUE(should_block(*s, "https://cdn.example.net/js/prebid.js", "https://news.example.org/", "script"));
  EXPECT_FALSE(should_block(*s, "https://cdn.example.net/js/prebid.js", "https://news.example.org/", "image"));
  EXPECT_FALSE(should_block(*s, "https://news.example.org/app.js", "https://news.example.org/", "script"));
  EXPECT_TRUE(should_block(*s, "https://x.org/sponsors/a.png", "https://news.example.org/", "image"));
  // The same image was blocked on the news page just above, so here the page makes the difference.
  EXPECT_FALSE(should_block(*s, "https://x.org/sponsors/a.png", "https://github.com/", "image"));
  // The answers above came while `ready` was still false, that is, from the engine the handle was
  // created with.
  EXPECT_FALSE(s->ready.load());
}

// Pins the size of the built-in tables, so adding or removing an entry means changing the number
// here as well.
TEST(Shield, BuiltInDataHasItsForm) {
  size_t lines = 0, net = 0, hide = 0;
  std::string_view t = SHIELD_CORE_RULES;
  EXPECT_TRUE(t.starts_with("!"));
  EXPECT_TRUE(t.ends_with("\n"));
  for (size_t b = 0; b < t.size();) {
    // The step to e + 1 relies on a newline being found, which is why the text has to end with
    // one.
    size_t e = t.find('\n', b);
    std::string_view l = t.substr(b, e - b);
    b = e + 1;
    ++lines;
    // Hiding rules are sorted out first; otherwise their lines would count as network rules, as
    // they are neither empty nor start with "!".
    if (l.starts_with("##")) ++hide;
    else if (!l.empty() && l[0] != '!') ++net;
  }
  // 299 lines less 268 network and 27 hiding rules leaves 4 that are comments or blank.
  EXPECT_EQ(lines, 299u);
  EXPECT_EQ(net, 268u);
  EXPECT_EQ(hide, 27u);
  EXPECT_EQ(EXEMPT_HOSTS.size(), 12u);
  EXPECT_EQ(VIDEO_SEARCH_HOSTS.size(), 3u);
  EXPECT_EQ(CAPTCHA_HOSTS.size(), 2u);
  auto e = build_engine(SHIELD_CORE_RULES);
  // No rule may be dropped by the engine, and its own count of hiding rules must agree with the 27
  // counted from the text.
  EXPECT_EQ(e->stats().dropped, 0u);
  EXPECT_EQ(e->stats().cosmetic, 27u);
}

TEST(Shield, SwitchedOffAllowsEverythingAndGivesNoScripts) {
  auto s = shield_create({.enabled = false});
  EXPECT_FALSE(should_block(*s, kAd, "https://news.example.org/", "script"));
  EXPECT_EQ(shield_cosmetic_script(*s, "https://news.example.org/"), "");
  std::vector<std::string> c{"ad-slot"};
  EXPECT_EQ(shield_dom_script(*s, "https://news.example.org/", c, {}), "");
  // Default settings switch the same handle on again; the next question is answered by them
  // without a new engine being set here.
  set_shield_prefs(*s, {});
  EXPECT_TRUE(should_block(*s, kAd, "https://news.example.org/", "script"));
}

// The cosmetic setting governs the page script alone; requests are still blocked.
TEST(Shield, CosmeticOffStillFilters) {
  auto s = shield_create({.cosmetic = false});
  EXPECT_TRUE(should_block(*s, kAd, "https://news.example.org/", "script"));
  EXPECT_EQ(shield_cosmetic_script(*s, "https://news.example.org/"), "");
}

// One request made from one page; `name` is printed when the row fails.
struct SiteCase {
  const char* name;
  const char* url;
  const char* page;
  bool blocked;
};

// Each address here matches a rule of the test below, so a false row can come only from the site
// logic. The true rows for notprivy.io and googlex.com guard against comparing names by their
// letters alone.
const SiteCase kSites[] = {
    {"ordinary page", "https://ads.adnxs.com/x", "https://news.example.org/", true},
    {"internal page as the page", "https://ads.adnxs.com/x", "ombrix://home", false},
    {"internal origin as the page", "https://ads.adnxs.com/x", "ombrix://ombrix.localhost/wallet.html", false},
    {"internal origin as the request", "https://ombrix.localhost/adnxs.com/x", "https://news.example.org/", false},
    {"exempt page", "https://ads.adnxs.com/x", "https://app.walletconnect.com/", false},
    {"exempt request", "https://ads.privy.io/adnxs.com/x", "https://news.example.org/", false},
    {"a name merely ending in an exempt name", "https://ads.adnxs.com/x", "https://notprivy.io/", true},
    {"search page", "https://ads.adnxs.com/x", "https://www.google.com/search?q=a", false},
    {"search country site", "https://ads.adnxs.com/x", "https://www.www.google.co.jp/", false},
    {"video site", "https://ads.adnxs.com/x", "https://m.youtube.com/watch?v=1", false},
    {"short links", "https://ads.adnxs.com/x", "https://youtu.be/abc", false},
    {"not the search site", "https://ads.adnxs.com/x", "https://googlex.com/", true},
    {"captcha by name", "https://ads.adnxs.com/recaptcha/api.js", "https://news.example.org/", false},
    {"captcha page path", "https://ads.adnxs.com/sorry/index", "https://news.example.org/", false},
    {"captcha host", "https://www.gstatic.com/adnxs.com/x", "https://news.example.org/", false},
    {"faucet page", "https://ads.adnxs.com/x", "https://faucet.testnet.chain.robinhood.com/", false},
};

TEST(Shield, SitesNeverFiltered) {
  auto s = with_rules("||adnxs.com^\n/adnxs.com/\n");
  for (auto& c : kSites) EXPECT_EQ(should_block(*s, c.url, c.page, "script"), c.blocked) << c.name;
}

TEST(Shield, DocumentsAreNeverBlockedFramesAre) {
  auto s = with_rules("||ads.example.net^\n");
  EXPECT_FALSE(should_block(*s, "https://ads.example.net/", "https://news.example.org/", "document"));
  EXPECT_FALSE(should_block(*s, "https://ads.example.net/", "https://news.example.org/", "main_frame"));
  EXPECT_TRUE(should_block(*s, "https://ads.example.net/", "https://news.example.org/", "sub_frame"));
  // For context 1 the page address decides: equal to the request apart from the fragment, or
  // empty, means a document; a different page means a frame.
  EXPECT_EQ(request_type(1, "https://a.org/p#x", "https://a.org/p#y"), "document");
  EXPECT_EQ(request_type(1, "https://a.org/p", ""), "document");
  EXPECT_EQ(request_type(1, "https://ads.example.net/", "https://a.org/p"), "sub_frame");
}

TEST(Shield, CountsEveryBlockAndKeepsTheLastHost) {
  auto s = with_rules("||ads.example.net^\n");
  EXPECT_EQ(shield_status(*s)["last"], "");
  EXPECT_FALSE(should_block(*s, "https://ok.example.org/", "https://news.example.org/", "image"));
  EXPECT_EQ(s->blocked.load(), 0u);
  // Capitals and a subdomain still match the rule. This host is the last one only until the next
  // block replaces it.
  EXPECT_TRUE(should_block(*s, "https://X.Ads.Example.NET/a", "https://news.example.org/", "image"));
  EXPECT_TRUE(should_block(*s, "https://ads.example.net/b", "https://news.example.org/", "image"));
  EXPECT_EQ(s->blocked.load(), 2u);
  EXPECT_EQ(shield_status(*s)["last"], "ads.example.net");
  // an address the engine cannot take is allowed and not counted
  EXPECT_FALSE(should_block(*s, "not an address", "https://news.example.org/", "image"));
  EXPECT_EQ(s->blocked.load(), 2u);
}

TEST(Shield, StatusObject) {
  auto s = shield_create({.enabled = true, .privacy = false, .annoyances = true, .cosmetic = false});
  // The whole text is compared, so a renamed, added or missing key fails the test. Keys come out
  // in alphabetical order.
  EXPECT_EQ(shield_status(*s).dump(),
            R"({"annoyances":true,"blocked":0,"cosmetic":false,"enabled":true,"failed":[],"last":"","privacy":false,)"
            R"("ready":false,"tried":false})");
}

TEST(Shield, PrefsWord) {
  ShieldPrefs p{.enabled = true, .privacy = false, .annoyances = true, .cosmetic = false};
  // Each flag has a byte of its own: the two that are true here fill bytes 0 and 2, the two that
  // are false leave bytes 1 and 3 at zero. All four set gives 0x01010101, which is also the
  // default.
  EXPECT_EQ(p.pack(), 0x00010001u);
  EXPECT_EQ(ShieldPrefs::unpack(0x00010001u), p);
  EXPECT_EQ(ShieldPrefs::unpack(0x01010101u), ShieldPrefs{});
}

TEST(Shield, WhichSettingChangesRefreshTheLists) {
  // Arguments are the old settings, then the new. A refresh is due when the new ones are enabled
  // and either the old were not, or privacy or annoyances changed. Cosmetic alone does not call
  // for one, nor does a change made while staying switched off.
  ShieldPrefs on{}, off{.enabled = false};
  EXPECT_TRUE(shield_prefs_need_refresh(off, on));  // switched on, lists unchanged
  EXPECT_TRUE(shield_prefs_need_refresh(on, {.privacy = false}));
  EXPECT_TRUE(shield_prefs_need_refresh(on, {.annoyances = false}));
  EXPECT_FALSE(shield_prefs_need_refresh(on, {.cosmetic = false}));
  EXPECT_FALSE(shield_prefs_need_refresh(on, off));
  EXPECT_FALSE(shield_prefs_need_refresh(off, {.enabled = false, .privacy = false}));
  EXPECT_FALSE(shield_prefs_need_refresh(on, on));
}

TEST(Shield, RequestTypesFromTheResourceContext) {
  const std::pair<int, const char*> want[] = {{2, "stylesheet"}, {3, "image"}, {4, "media"},   {5, "font"},
                                              {6, "script"},     {7, "xhr"},   {8, "xhr"},     {11, "websocket"},
                                              {14, "ping"},      {15, "csp_report"}, {0, "other"}, {9, "other"},
                                              {16, "other"},     {99, "other"}};
  // Contexts 7 and 8 share one type, and numbers without a type of their own, such as 9 or 99,
  // fall back to "other".
  for (auto [ctx, t] : want) EXPECT_EQ(request_type(ctx, "https://a.org/x", "https://b.org/"), t) << ctx;
}

TEST(Shield, RequestTypesOnLinux) {
  // `dest` decides when it is given, in any case of letters: "manifest" stays "other" although its
  // address ends in .js. With an empty `dest` the scheme and then the ending of the path are used,
  // so wss with a .js path is still a websocket. "document" is a frame when the address is not
  // that of the page.
  struct C {
    const char* dest;
    const char* url;
    const char* want;
  } cases[] = {
      {"script", "https://a.org/x", "script"},      {"style", "https://a.org/x", "stylesheet"},
      {"image", "https://a.org/x", "image"},        {"iframe", "https://a.org/x", "sub_frame"},
      {"document", "https://b.org/", "document"},   {"document", "https://a.org/f", "sub_frame"},
      {"empty", "https://a.org/api", "xhr"},        {"video", "https://a.org/v", "media"},
      {"Font", "https://a.org/x", "font"},          {"manifest", "https://a.org/x.js", "other"},
      {"", "https://a.org/app.js?v=2", "script"},   {"", "https://a.org/s/site.CSS#x", "stylesheet"},
      {"", "https://a.org/logo.png", "image"},      {"", "wss://a.org/live", "websocket"},
      {"", "https://a.org/", "other"},              {"", "https://a.org/a.js/page", "other"},
      // The path as the URL parser reads it: not in the query, "\\" as "/", none in data: addresses.
      {"", "https://a.org?f=/x.js", "other"},       {"", "https://a.org\\img\\logo.PNG", "image"},
      {"", "data:text/css,a.css", "other"},         {"", "WSS://a.org/x.js", "websocket"},
      {"", "not an address.js", "other"},
  };
  for (auto& c : cases) EXPECT_EQ(request_type_from_dest(c.dest, c.url, "https://b.org/"), c.want) << c.dest << " " << c.url;
}

TEST(Shield, Hosts) {
  // The host comes back in lower case and without its port; text that does not parse, or an
  // address that has no host, gives an empty string.
  EXPECT_EQ(url_host_lower("HTTPS://Ads.Example.COM:8080/x"), "ads.example.com");
  EXPECT_EQ(url_host_lower("not a url"), "");
  EXPECT_EQ(url_host_lower("mailto:a@b.org"), "");
  EXPECT_TRUE(shield_exempt_host("privy.io"));        // a bare host name works too
  EXPECT_TRUE(shield_exempt_host("https://auth.privy.io/x"));
  // Subdomains of an exempt name are exempt, but the match has to begin at a dot or at the start
  // of the name.
  EXPECT_FALSE(shield_exempt_host("https://notprivy.io/"));
  EXPECT_TRUE(is_own_page("http://ombrix.wallet/"));
  EXPECT_FALSE(is_own_page("https://ombrix.app/"));
}

// ---- the page scripts ----

std::string css_of(const std::string& script) {
  // the style text is the first JSON string of the script
  size_t b = script.find("var css=");
  // An empty script, as given for pages that are not filtered, has no marker and yields empty
  // text.
  if (b == std::string::npos) return {};
  // The literal starts 8 characters on, the length of "var css=", and runs to ";var s=". Parsing
  // it as JSON undoes the escaping, so tests compare the style text as the page would see it.
  auto j = nlohmann::json::parse(script.substr(b + 8, script.find(";var s=") - b - 8));
  return j.get<std::string>();
}

TEST(Shield, CosmeticScriptCarriesTheBaseSheetAndThePageRules) {
  auto s = with_rules("news.example.org##.promo-box\n##[data-sponsor]\n##.keyed-only\n");
  std::string js = shield_cosmetic_script(*s, "https://news.example.org/a");
  std::string css = css_of(js);
  EXPECT_TRUE(css.starts_with(SHIELD_BASE_CSS));
  // .keyed-only is missing on purpose: a general rule that starts with a class waits until the
  // page reports that class, and then comes through shield_dom_script. The class rule written for
  // this site goes in at once.
  EXPECT_EQ(css.substr(SHIELD_BASE_CSS.size()), "\n.promo-box,[data-sponsor]{display:none!important}");
  EXPECT_NE(js.find("\"shield-dom\""), std::string::npos);
  EXPECT_NE(js.find("setTimeout(harvest,1400)"), std::string::npos);
  // pages never filtered get nothing
  EXPECT_EQ(shield_cosmetic_script(*s, "https://www.youtube.com/"), "");
  EXPECT_EQ(shield_cosmetic_script(*s, "ombrix://home"), "");
  EXPECT_EQ(shield_cosmetic_script(*s, "https://reown.com/"), "");
}

TEST(Shield, CosmeticSheetKeepsTheSmallest2500Selectors) {
  std::string rules;
  // Rules are written from highest to lowest, so keeping the first 2500 read would fail. Adding
  // 10000 gives each number five digits, which makes text order the same as number order.
  for (int i = 2999; i >= 0; --i) rules += "news.example.org##.s" + std::to_string(10000 + i) + "\n";
  auto s = with_rules(rules);
  auto sel = shield_cosmetic_selectors(*s, "https://news.example.org/");
  // A wrong size ends the test here, before front and back are read from a list that might be
  // empty.
  ASSERT_EQ(sel.size(), 2500u);
  EXPECT_EQ(sel.front(), ".s10000");
  // Numbers 0 to 2499 are kept, hence 10000 + 2499.
  EXPECT_EQ(sel.back(), ".s12499");
}

TEST(Shield, SelectorTextStaysInsideItsStringLiteral) {
  auto s = with_rules("news.example.org##a[title=\"</script><b>\\\"x\"]\n");
  std::string js = shield_cosmetic_script(*s, "https://news.example.org/");
  // The selector holds a closing script tag, quotes and a backslash, and must come back from the
  // literal unchanged.
  EXPECT_NE(css_of(js).find("a[title=\"</script><b>\\\"x\"]"), std::string::npos);
}

TEST(Shield, DomScriptAddsKeyedRulesForReportedNames) {
  // The three lines are a general class rule, a general id rule ("##" followed by "#top-ad") and
  // an exception for one site.
  auto s = with_rules("##.ad-box\n###top-ad\nnews.example.org#@#.ad-box\n");
  std::vector<std::string> classes{"ad-box", "x"}, ids{"top-ad"}, none;
  std::string js = shield_dom_script(*s, "https://other.example.org/", classes, ids);
  EXPECT_NE(js.find(R"("\n.ad-box,#top-ad{display:none!important}")"), std::string::npos) << js;
  // The text is appended to the sheet, so rules put there earlier stay in force.
  EXPECT_NE(js.find("s.textContent+="), std::string::npos);
  // the exception of the page removes its rule
  js = shield_dom_script(*s, "https://news.example.org/", classes, ids);
  EXPECT_NE(js.find(R"("\n#top-ad{display:none!important}")"), std::string::npos) << js;
  EXPECT_EQ(shield_dom_script(*s, "https://news.example.org/", none, none), "");
  std::vector<std::string> unknown{"nothing-here"};
  // A reported name that no rule mentions gives no script at all, just as an empty report does.
  EXPECT_EQ(shield_dom_script(*s, "https://news.example.org/", unknown, none), "");
}

TEST(Shield, GenericHideSiteKeepsBaseAndSpecificRulesOnly) {
  auto s = with_rules("##.ad-box\n##[data-ad]\nnews.example.org##.own-ad\n@@||news.example.org^$generichide\n");
  std::vector<std::string> classes{"ad-box"};
  // The class is reported and has a rule, yet nothing is sent, because the last rule turns general
  // hiding off for this site.
  EXPECT_EQ(shield_dom_script(*s, "https://news.example.org/", classes, {}), "");
  std::string css = css_of(shield_cosmetic_script(*s, "https://news.example.org/"));
  // [data-ad] is general and drops out of the sheet too; .own-ad names the site and stays, after
  // the base style.
  EXPECT_EQ(css.substr(SHIELD_BASE_CSS.size()), "\n.own-ad{display:none!important}");
}

}  // namespace
