// The filter engine on small rule sets: pattern syntax, options, priorities and list handling.
#include <gtest/gtest.h>
#include <re2/re2.h>

#include "shield/engine.h"

using namespace ombrix::shield;

namespace {

// One row is one request put to an engine built from that row's rules alone, so rows can't
// influence each other and their order is free. The name does double duty: it labels failures and,
// with its punctuation replaced, becomes the test's name, so two names must still differ after
// that replacement.
struct NetCase {
  const char* name;
  const char* rules;  // lines separated by '\n'
  // Address of the page that makes the request. It decides the party and domain= options; an empty
  // one stands for no page, which a third-party rule accepts.
  const char* page;
  const char* url;
  // Goes through parse_request_type, which turns an unknown name into Other without complaint, so
  // a misspelt type here quietly tests something else.
  const char* type;
  Verdict::Outcome want;
  // Null leaves the deciding rule unchecked. The defaults of this field and the next let a row end
  // after its outcome.
  const char* rule = nullptr;  // the deciding rule, when checked
  // Empty when the request's method plays no part. Letter case doesn't matter: "POST" meets
  // method=post, and "get" is excluded by method=~get.
  const char* method = "";
};

// Short names keep the outcome readable at the end of each row.
constexpr auto B = Verdict::Blocked;
constexpr auto A = Verdict::Allowed;
// Also what a request gets when its only rule was dropped as unusable, so such a row can't tell a
// dropped rule from one that was kept and didn't match.
constexpr auto N = Verdict::NoMatch;

const NetCase kNet[] = {
    // host anchors
    {"host anchor matches host", "||ads.example.com^", "https://site.org/", "https://ads.example.com/x.js", "script", B},
    {"host anchor matches subdomain", "||ads.example.com^", "https://site.org/", "https://a.b.ads.example.com/", "image", B},
    {"host anchor needs a label start", "||ads.example.com^", "https://site.org/", "https://badads.example.com/", "image", N},
    {"host anchor is not a prefix of a longer host", "||example.com^", "https://s.org/", "https://example.com.evil.net/", "image", N},
    {"separator matches a port colon", "||example.com^", "https://s.org/", "https://example.com:8443/a", "image", B},
    {"separator matches the end", "||example.com^", "https://s.org/", "https://example.com", "image", B},
    {"host anchor with a path", "||example.com/ads/", "https://s.org/", "https://cdn.example.com/ads/1.png", "image", B},
    {"host anchor with a path elsewhere", "||example.com/ads/", "https://s.org/", "https://x.org/example.com/ads/", "image", N},
    {"host anchor without separator is a prefix", "||tracker.co", "https://s.org/", "https://tracker.com/", "image", B},
    {"host is case-insensitive", "||ADS.Example.com^", "https://s.org/", "https://ads.EXAMPLE.com/", "image", B},
    {"userinfo is not the host", "||ads.example.com^", "https://s.org/", "https://ads.example.com@good.org/", "image", N},
    // other anchors and wildcards
    {"left anchor", "|https://a.com/ads", "https://s.org/", "https://a.com/ads/1", "image", B},
    {"left anchor only at the start", "|https://a.com/ads", "https://s.org/", "https://b.com/?u=https://a.com/ads", "image", N},
    {"right anchor", "/track.gif|", "https://s.org/", "https://a.com/track.gif", "image", B},
    {"right anchor refuses a longer address", "/track.gif|", "https://s.org/", "https://a.com/track.gif?x=1", "image", N},
    {"wildcard", "/banner/*/img^", "https://s.org/", "https://a.com/banner/x/y/img?1", "image", B},
    {"separator is not a letter", "/banner/*/img^", "https://s.org/", "https://a.com/banner/x/imgs", "image", N},
    {"separator at the end", "/banner/*/img^", "https://s.org/", "https://a.com/banner/x/img", "image", B},
    {"a long literal differs late", "|https://a.com/banner/ads/", "https://s.org/", "https://a.com/banner/adx/", "image", N},
    {"a long literal matches", "|https://a.com/banner/ads/", "https://s.org/", "https://a.com/banner/ads/1.png", "image", B},
    {"a long literal longer than the address", "|https://a.com/banner/ads/", "https://s.org/", "https://a.com/banner/", "image", N},
    {"a separator among a host's path bytes", "||ex.com^ads/banner", "https://s.org/", "https://ex.com/ads/banner", "image", B},
    {"a wildcard among a host's path bytes", "||ex.com/a*s/banner", "https://s.org/", "https://ex.com/aXYs/banner", "image", B},
    {"a wildcard met by its own byte still stands for any run", "|https://x.com/*/ads", "https://s.org/",
     "https://x.com/*/q/ads", "image", B},
    {"substring anywhere", "-ad-banner.", "https://s.org/", "https://a.com/static/top-ad-banner.png", "image", B},
    {"token must be whole", "-ad-banner.", "https://s.org/", "https://a.com/static/top-bad-banner.png", "image", N},
    {"star before token", "*/adv_*.js", "https://s.org/", "https://a.com/p/adv_top.js", "script", B},
    {"empty pattern with options", "$websocket,domain=s.org", "https://s.org/", "wss://chat.any.net/", "websocket", B},
    {"pure host name line", "tracker.example.net", "https://s.org/", "https://tracker.example.net/p", "image", B},
    {"pure host name line is a host rule", "tracker.example.net", "https://s.org/", "https://a.com/tracker.example.net", "image", N},
    {"host name with domain= stays a substring", "prebid.js$domain=s.org", "https://s.org/", "https://cdn.net/prebid.js", "script", B},
    {"hosts-file line", "0.0.0.0 tracker.example.net", "https://s.org/", "https://tracker.example.net/", "image", B},
    // regular expressions
    {"regex", "/^https?:\\/\\/[a-z]{4}\\.net\\/track/", "https://s.org/", "https://abcd.net/track?x", "xhr", B},
    {"regex is case-insensitive", "/\\/AdFrame\\//", "https://s.org/", "https://a.com/adframe/1", "sub_frame", B},
    {"regex needing look-ahead is dropped", "/ads(?=x)/", "https://s.org/", "https://a.com/adsx", "image", N},
    {"regex with options", "/\\/pop[0-9]+\\.js/$script", "https://s.org/", "https://a.com/pop12.js", "script", B},
    {"regex options only for their types", "/\\/pop[0-9]+\\.js/$script", "https://s.org/", "https://a.com/pop12.js", "image", N},
    {"regex with a slash in an option is not a regex of the whole line",
     "/\\/t\\.js$/$script,header=via:/x/", "https://s.org/", "https://a.com/t.js", "script", N},
    // party
    {"third-party from another site", "||cdn.net^$third-party", "https://s.org/", "https://cdn.net/a.js", "script", B},
    {"third-party not from the same site", "||s.org^$3p", "https://www.s.org/", "https://cdn.s.org/a.js", "script", N},
    {"first-party by registrable domain", "||cdn.example.co.uk^$1p", "https://www.example.co.uk/", "https://cdn.example.co.uk/", "image", B},
    {"public suffix boundary", "||b.co.uk^$1p", "https://a.co.uk/", "https://b.co.uk/", "image", N},
    {"strict first party needs the same host", "||s.org^$strict1p", "https://www.s.org/", "https://cdn.s.org/", "image", N},
    {"strict third party", "||s.org^$strict3p", "https://www.s.org/", "https://cdn.s.org/", "image", B},
    {"IP addresses are their own site", "||10.0.0.5^$3p", "https://10.0.0.5/", "https://10.0.0.5/a", "image", N},
    {"no page counts as third party", "||cdn.net^$3p", "", "https://cdn.net/a.js", "script", B},
    // domain lists
    {"domain= matches subdomains", "/ad.js$domain=s.org", "https://www.s.org/", "https://x.net/ad.js", "script", B},
    {"domain= other site", "/ad.js$domain=s.org", "https://t.org/", "https://x.net/ad.js", "script", N},
    {"domain= negation", "/ad.js$domain=s.org|~m.s.org", "https://m.s.org/", "https://x.net/ad.js", "script", N},
    {"domain= only negations", "/ad.js$domain=~s.org", "https://t.org/", "https://x.net/ad.js", "script", B},
    {"domain= entity", "/ad.js$domain=google.*", "https://www.google.co.uk/", "https://x.net/ad.js", "script", B},
    {"domain= entity needs the name", "/ad.js$domain=google.*", "https://www.notgoogle.com/", "https://x.net/ad.js", "script", N},
    {"from= is domain=", "||x.net^$from=s.org", "https://s.org/", "https://x.net/", "image", B},
    {"to=", "*$script,to=x.net|~ok.x.net,domain=s.org", "https://s.org/", "https://a.x.net/1.js", "script", B},
    {"to= negation", "*$script,to=x.net|~ok.x.net,domain=s.org", "https://s.org/", "https://ok.x.net/1.js", "script", N},
    {"denyallow spares its hosts", "*$script,3p,denyallow=cdn.net,domain=s.org", "https://s.org/", "https://a.cdn.net/1.js", "script", N},
    {"denyallow blocks the rest", "*$script,3p,denyallow=cdn.net,domain=s.org", "https://s.org/", "https://evil.net/1.js", "script", B},
    // types
    {"type option limits", "||x.net^$image", "https://s.org/", "https://x.net/a.js", "script", N},
    {"negated type", "||x.net^$~script", "https://s.org/", "https://x.net/a.png", "image", B},
    {"negated type spares it", "||x.net^$~script", "https://s.org/", "https://x.net/a.js", "script", N},
    {"xhr alias", "||x.net^$xmlhttprequest", "https://s.org/", "https://x.net/api", "xhr", B},
    {"frame alias", "||x.net^$frame", "https://s.org/", "https://x.net/f.html", "sub_frame", B},
    {"popup-only rules never block requests", "||x.net^$popup", "https://s.org/", "https://x.net/", "sub_frame", N},
    {"inline-script alone is a content policy", "||x.net^$inline-script", "https://s.org/", "https://x.net/a.js", "script", N},
    {"inline-script beside script still blocks scripts", "*$1p,inline-script,script,domain=s.org", "https://s.org/",
     "https://s.org/a.js", "script", B},
    {"all", "||x.net^$all", "https://s.org/", "https://x.net/", "font", B},
    // methods
    {"method", "||x.net/api$method=post", "https://s.org/", "https://x.net/api", "xhr", B, nullptr, "POST"},
    {"method mismatch", "||x.net/api$method=post", "https://s.org/", "https://x.net/api", "xhr", N, nullptr, "GET"},
    {"negated method", "||x.net/api$method=~get", "https://s.org/", "https://x.net/api", "xhr", N, nullptr, "get"},
    // match-case
    {"match-case", "/AdServe/$match-case", "https://s.org/", "https://x.net/AdServe/1", "image", B},
    {"match-case refuses other case", "/AdServe/$match-case", "https://s.org/", "https://x.net/adserve/1", "image", N},
    // priorities
    {"exception beats block", "||x.net^\n@@||x.net/ok.js", "https://s.org/", "https://x.net/ok.js", "script", A, "@@||x.net/ok.js"},
    {"exception only where it matches", "||x.net^\n@@||x.net/ok.js", "https://s.org/", "https://x.net/bad.js", "script", B, "||x.net^"},
    {"important beats exception", "||x.net^$important\n@@||x.net^", "https://s.org/", "https://x.net/a", "image", B, "||x.net^$important"},
    {"exception for a page", "||x.net^\n@@||s.org^$document", "https://www.s.org/", "https://x.net/a", "image", A, "@@||s.org^$document"},
    {"page exception only on that page", "||x.net^\n@@||s.org^$document", "https://t.org/", "https://x.net/a", "image", B},
    {"generichide is no request exception", "||x.net^\n@@||x.net^$generichide", "https://s.org/", "https://x.net/a", "image", B},
    // options that are no plain blocks
    {"redirect blocks", "||x.net/ad.js$script,redirect=noopjs", "https://s.org/", "https://x.net/ad.js", "script", B},
    {"empty blocks", "||x.net/ad.js$empty", "https://s.org/", "https://x.net/ad.js", "script", B},
    {"redirect-rule alone does not block", "||x.net/ad.js$redirect-rule=noopjs", "https://s.org/", "https://x.net/ad.js", "script", N},
    {"removeparam does not block", "||x.net^$removeparam=utm_source", "https://s.org/", "https://x.net/?utm_source=1", "xhr", N},
    {"csp does not block", "||x.net^$csp=script-src 'none'", "https://s.org/", "https://x.net/", "script", N},
    {"csp exception is no exception", "||x.net^\n@@||x.net^$csp", "https://s.org/", "https://x.net/", "script", B},
    {"header option does not block", "||x.net^$header=via", "https://s.org/", "https://x.net/", "script", N},
    {"unknown option drops the rule", "||x.net^$frobnicate", "https://s.org/", "https://x.net/", "script", N},
    {"a bad line is dropped, the rest kept", "||x.net^$domain=\n||y.net^", "https://s.org/", "https://y.net/", "image", B},
    {"badfilter cancels", "||x.net^$script\n||x.net^$script,badfilter", "https://s.org/", "https://x.net/a.js", "script", N},
    {"badfilter ignores case and option order", "||X.net/A^$3p,script\n||x.net/a^$script,third-party,badfilter",
     "https://s.org/", "https://x.net/a", "script", N},
    {"badfilter needs the same options", "||x.net^$script\n||x.net^$image,badfilter", "https://s.org/", "https://x.net/a.js", "script", B},
    // list syntax
    {"comments and headers", "[Adblock Plus 2.0]\n! ||x.net^\n# hosts comment", "https://s.org/", "https://x.net/", "image", N},
    {"!#if with a token is false", "!#if env_firefox\n||x.net^\n!#endif", "https://s.org/", "https://x.net/", "image", N},
    {"!#if ! token is true", "!#if !ext_ubol\n||x.net^\n!#endif", "https://s.org/", "https://x.net/", "image", B},
    {"!#else branch", "!#if cap_html_filtering\n||y.net^\n!#else\n||x.net^\n!#endif", "https://s.org/", "https://x.net/", "image", B},
    {"nested !#if", "!#if !env_mobile\n!#if env_safari\n||x.net^\n!#endif\n!#endif", "https://s.org/", "https://x.net/", "image", N},
    {"carriage returns", "||x.net^\r\n", "https://s.org/", "https://x.net/", "image", B},
};

// Holds no state; it only ties the parameter type to the test body and to the instantiation below,
// which must both use this name.
class NetTable : public ::testing::TestWithParam<NetCase> {};

// The built engine, and the engine read from its serialized form, give the same verdict.
TEST_P(NetTable, Verdict) {
  const NetCase& c = GetParam();
  auto built = build_engine(c.rules);
  // The bytes sit in a shared string because the loaded engine reads them in place.
  auto form = std::make_shared<const std::string>(built->encode());
  // The form is passed twice: as the bytes to read and as the owner that keeps them alive for as
  // long as the engine needs them.
  auto loaded = load_engine(*form, form);
  // A refused form gives a null engine, which the loop below would dereference.
  ASSERT_TRUE(loaded) << c.name;
  // Both engines go through the same checks, so a fault in encoding or loading shows up as a
  // failure of the second pass only.
  for (const auto& e : {built, loaded}) {
    auto v = e->check(c.url, c.page, parse_request_type(c.type), c.method);
    // An empty result means the address couldn't be taken, which is different from NoMatch; every
    // row is expected to get a verdict.
    ASSERT_TRUE(v) << c.name;
    // Comparing the pointers tells which of the two engines gave the wrong answer.
    EXPECT_EQ(v->outcome, c.want) << c.name << " rule=" << v->rule << (e == loaded ? " (from the form)" : "");
    // Checked only where the row names a rule, mostly where several rules compete and the outcome
    // alone wouldn't show which one won.
    if (c.rule) {
      EXPECT_EQ(v->rule, c.rule) << c.name;
    }
  }
}

// Names each test after its row. GoogleTest takes only letters, digits and underscores here and
// refuses duplicates.
INSTANTIATE_TEST_SUITE_P(Engine, NetTable, ::testing::ValuesIn(kNet), [](const auto& info) {
  std::string n;
  // Each other character becomes one underscore, so "third-party from another site" turns into
  // third_party_from_another_site. The cast matters because isalnum is undefined for a negative
  // char.
  for (const char* p = info.param.name; *p; ++p) n += std::isalnum((unsigned char)*p) ? *p : '_';
  return n;
});

// A regular-expression rule blocks exactly the addresses its expression finds a match in, with
// or without case, however its literal text is spelled: escaped, optional, repeated, inside
// classes and groups, or next to letters whose case forms lie outside ASCII.
TEST(Engine, RegularExpressionRulesBlockWhatTheExpressionMatches) {
  // No expected outcome is stored: it is worked out below by running RE2 itself on the same
  // expression and address, so a new case needs only its text and some addresses.
  struct Case {
    // The bare expression, without the slashes that make it a filter rule.
    const char* re;
    // Should mix addresses that match with near misses, or a rule that blocks everything, or
    // nothing, would pass.
    std::vector<const char*> urls;
  } cases[] = {
      {R"(\/ad\.js$)", {"https://a.com/ad.js", "https://a.com/AD.JS", "https://a.com/adxjs", "https://a.com/ad.js?1"}},
      {R"(\/banner-?img\/)", {"https://a.com/bannerimg/1", "https://a.com/banner-img/1", "https://a.com/banner/1"}},
      {R"(\/pop[0-9]+x\.js)", {"https://a.com/pop1x.js", "https://a.com/popx.js", "https://a.com/pop12x.js"}},
      {R"(\/adx{2}y)", {"https://a.com/adxxy", "https://a.com/adxy", "https://a.com/ady"}},
      {R"(\/tr+ack)", {"https://a.com/trrrack", "https://a.com/track", "https://a.com/tack"}},
      {R"(\/(?:ads|promo)\/top)", {"https://a.com/ads/top", "https://a.com/promo/top", "https://a.com/x/top"}},
      {R"(\/ads\/|\/promo\/)", {"https://a.com/promo/1", "https://a.com/ads/1", "https://a.com/pro/1"}},
      {R"(\/[]x]ad\/)", {"https://a.com/]ad/", "https://a.com/xad/", "https://a.com/ad/"}},
      {R"(\/[^]]ad\/z)", {"https://a.com/qad/z", "https://a.com/]ad/z"}},
      {R"(\/[[:digit:]]ad\/)", {"https://a.com/1ad/", "https://a.com/xad/"}},
      {R"(\/\x41d\/)", {"https://a.com/Ad/", "https://a.com/ad/", "https://a.com/x41d/"}},
      {R"(\/(?i)pixel\/)", {"https://a.com/PIXEL/", "https://a.com/pixel/"}},
      {R"(\/(ab)+c\/)", {"https://a.com/ababc/", "https://a.com/c/"}},
      {R"(\/\Qa.b\E\/)", {"https://a.com/a.b/", "https://a.com/axb/"}},
      // "k" and "s" without case also match the Kelvin sign and the long s.
      {R"(\/\d+kit\/)", {"https://a.com/1kit/", "https://a.com/1KIT/", "https://a.com/1\xE2\x84\xAAit/"}},
      {R"(\/\d+ssp\/)", {"https://a.com/1ssp/", "https://a.com/1\xC5\xBFsp/", "https://a.com/1s\xC5\xBFp/"}},
      {R"(\/caf\xC3\xA9\/)", {"https://a.com/caf\xC3\xA9/", "https://a.com/caf\xC3\x89/", "https://a.com/cafe/"}},
      {R"(^https?:\/\/)", {"https://a.com/", "ws://a.com/"}},
  };
  // Each expression runs twice, and the expected result may change between the runs. With
  // \/\x41d\/ the escape is the letter A: without case both /Ad/ and /ad/ are blocked, with case
  // only /Ad/ is. An inline (?i) stays in force in both runs.
  for (const auto& c : cases)
    for (bool match_case : {false, true}) {
      // \/ad\.js$ becomes /\/ad\.js$/ and then /\/ad\.js$/$match-case. The $ inside the expression
      // must be kept as its end anchor and not be read as the start of the options.
      const std::string rule = "/" + std::string(c.re) + "/" + (match_case ? "$match-case" : "");
      RE2::Options o;
      // Keeps RE2 from writing its own message for a bad expression; the assertion on ok() reports
      // it instead.
      o.set_log_errors(false);
      // Has to follow the same flag as the rule's option, or the two sides would be answering
      // different questions.
      o.set_case_sensitive(match_case);
      const RE2 re(c.re, o);
      // The comparison means nothing for an expression RE2 can't compile, so a typo in the table
      // stops the test here.
      ASSERT_TRUE(re.ok()) << c.re;
      auto built = build_engine(rule);
      auto form = std::make_shared<const std::string>(built->encode());
      auto loaded = load_engine(*form, form);
      ASSERT_TRUE(loaded) << rule;
      for (const char* url : c.urls) {
        // A partial match finds the expression anywhere in the address, as an unanchored filter
        // rule does; expressions that need a fixed place carry their own ^ or $.
        const bool want = RE2::PartialMatch(url, re);
        for (const auto& e : {built, loaded}) {
          // The page and the type are arbitrary, since these rules carry no option that looks at
          // them.
          auto v = e->check(url, "https://s.org/", RequestType::Image);
          ASSERT_TRUE(v) << url;
          // Compares in both directions, so a rule that misses an address fails just as one that
          // blocks too much.
          EXPECT_EQ(v->blocked(), want) << rule << " on " << url << (e == loaded ? " (from the form)" : "");
        }
      }
    }
}

TEST(Engine, AddressesItCannotTakeGiveNoVerdict) {
  // Matches images at any address, so a missing verdict below can't be blamed on a rule that
  // doesn't fit.
  auto e = build_engine("*$image");
  // Covers addresses without a host, plain text and the empty string. The result must be empty,
  // not a verdict of NoMatch.
  for (const char* u : {"data:image/png;base64,AAAA", "not an address", "https://", "about:blank", ""})
    EXPECT_FALSE(e->check(u, "https://s.org/", RequestType::Image)) << u;
  // Only the request's address has to be usable: with an empty page there is still a verdict. This
  // tests that one exists, not that it blocks.
  EXPECT_TRUE(e->check("https://x.net/a.png", "", RequestType::Image));
}

// Several names may lead to one type, because lists and callers spell them differently.
TEST(Engine, RequestTypeNames) {
  EXPECT_EQ(parse_request_type("xhr"), RequestType::Xhr);
  EXPECT_EQ(parse_request_type("xmlhttprequest"), RequestType::Xhr);
  EXPECT_EQ(parse_request_type("sub_frame"), RequestType::SubFrame);
  // The main frame is the document itself, unlike sub_frame, which has its own type.
  EXPECT_EQ(parse_request_type("main_frame"), RequestType::Document);
  EXPECT_EQ(parse_request_type("csp_report"), RequestType::Other);
  // An unknown name falls back to Other instead of failing, just as csp_report does by design of
  // the mapping.
  EXPECT_EQ(parse_request_type("nonsense"), RequestType::Other);
}

// ---- element hiding ----

std::vector<std::string> hides(const std::string& rules, const char* page) {
  // Builds a fresh engine on each call and returns the selectors as strings of their own, so the
  // result outlives that engine. The comparisons below are of whole vectors, so the order counts
  // as well as the content.
  return build_engine(rules)->cosmetic_resources(page).hide_selectors;
}

using V = std::vector<std::string>;

TEST(Cosmetic, SpecificRulesFollowTheHostAndItsSubdomains) {
  // The second rule names a site that isn't visited, so any result holding .other would mean that
  // rules leak between sites.
  std::string rules = "s.org##.promo\nt.org##.other\n";
  EXPECT_EQ(hides(rules, "https://www.s.org/a"), V{".promo"});
  EXPECT_EQ(hides(rules, "https://s.org/"), V{".promo"});
  // nots.org ends in the letters s.org, but a domain matches only at a label boundary.
  EXPECT_EQ(hides(rules, "https://nots.org/"), V{});
}

TEST(Cosmetic, DomainListsNegationsAndEntities) {
  // Three ways to limit a rule: a site without one of its subdomains, a name under any public
  // suffix, and everywhere except one site.
  std::string rules = "s.org,~m.s.org##.a\ngoogle.*##.b\n~t.org##div[data-x]\n";
  // The extra parentheses keep the macro from reading the comma inside the braces as the start of
  // another argument.
  EXPECT_EQ(hides(rules, "https://s.org/"), (V{".a", "div[data-x]"}));
  // m.s.org lies under both s.org and ~m.s.org, and the negation wins. The last rule still
  // applies, since it excludes only t.org.
  EXPECT_EQ(hides(rules, "https://m.s.org/"), (V{"div[data-x]"}));
  EXPECT_EQ(hides(rules, "https://www.google.de/"), (V{".b", "div[data-x]"}));
  // The one rule without a named site excludes this one, and the other two name other sites.
  EXPECT_EQ(hides(rules, "https://t.org/"), V{});
}

TEST(Cosmetic, ExceptionsRemoveSelectors) {
  // One exception cancels a generic rule and the other a rule of the same site, so both paths are
  // tried at once.
  std::string rules = "##div[data-ad]\ns.org##.x\ns.org#@#div[data-ad]\ns.org#@#.x\n";
  auto r = build_engine(rules)->cosmetic_resources("https://s.org/");
  EXPECT_EQ(r.hide_selectors, V{});
  // The exceptions are handed out as well as applied, because the later query for class and id
  // rules has to be given them. Here .x comes first although its line is last, so the order isn't
  // that of the rules.
  EXPECT_EQ(r.exceptions, (V{".x", "div[data-ad]"}));
  // The exception is tied to s.org, so the generic rule still hides elsewhere.
  EXPECT_EQ(hides(rules, "https://t.org/"), V{"div[data-ad]"});
}

TEST(Cosmetic, GenericClassAndIdRulesComeThroughThePageReport) {
  // In the second line the first two # are the rule's marker and the third begins the id. The
  // third line is a list whose two members are filed separately.
  auto e = build_engine("##.ad-box\n###sidebar-ad > img\n##.ad-box.wide, [data-ad]\ns.org#@#.ad-box\n");
  // keyed generic rules are not in the per-page sheet
  EXPECT_EQ(e->cosmetic_resources("https://t.org/").hide_selectors, V{"[data-ad]"});
  // The names a page reports, without their . or #. The class "nothing" has no rule and must add
  // no selector.
  V classes{"ad-box", "nothing"}, ids{"sidebar-ad"};
  // Class results come before id results. The lookup goes by leading name alone: ad-box brings in
  // .ad-box.wide although the page reported no class "wide", and the stylesheet does the final
  // matching.
  EXPECT_EQ(e->hidden_class_id_selectors(classes, ids, {}), (V{".ad-box", ".ad-box.wide", "#sidebar-ad > img"}));
  auto r = e->cosmetic_resources("https://s.org/");
  // The caller passes on the exceptions from the page's own resources. They remove the exact
  // selector, so .ad-box goes while .ad-box.wide, filed under the same name, stays.
  EXPECT_EQ(e->hidden_class_id_selectors(classes, ids, r.exceptions), (V{".ad-box.wide", "#sidebar-ad > img"}));
}

TEST(Cosmetic, PageSwitchesFromNetworkExceptions) {
  // Three sites each get a generic rule and a rule of their own, with one switch per site, so what
  // is left shows which half that switch turned off.
  std::string rules = "##[data-ad]\ns.org##.x\n@@||s.org^$generichide\n@@||t.org^$elemhide\n@@||u.org^$specifichide\n"
                      "t.org##.x\nu.org##.x\n";
  auto s = build_engine(rules)->cosmetic_resources("https://s.org/");
  EXPECT_TRUE(s.generichide);
  // generichide drops the generic [data-ad] and keeps the site's own .x.
  EXPECT_EQ(s.hide_selectors, V{".x"});
  auto t = build_engine(rules)->cosmetic_resources("https://t.org/");
  // elemhide turns off both kinds, so it must raise this flag too, not just empty the list; the
  // flag is how a caller learns that generic hiding is off.
  EXPECT_TRUE(t.generichide);
  EXPECT_EQ(t.hide_selectors, V{});
  auto u = build_engine(rules)->cosmetic_resources("https://u.org/");
  EXPECT_FALSE(u.generichide);
  // specifichide is the reverse of generichide: the generic selector stays and the site's own
  // goes.
  EXPECT_EQ(u.hide_selectors, V{"[data-ad]"});
}

TEST(Cosmetic, OnlyPlainValidSelectorsAreKept) {
  // Ten rules for one site, of which two are kept. They all name the page visited below, so a
  // missing selector was dropped for its form and not for its domain.
  std::string rules =
      "s.org##.ok\n"
      "s.org##.x:has-text(Sponsored)\n"   // procedural
      "s.org#?#.y:upward(2)\n"            // procedural form
      "s.org##+js(set, a, 1)\n"           // scriptlet
      "s.org##^script:has-text(ad)\n"     // HTML filter
      "s.org#$#.z { display: none; }\n"   // CSS injection
      "s.org##.w:style(color: red)\n"
      "s.org##[width=300]\n"              // unquoted number: invalid CSS
      "s.org##div::before\n"              // pseudo-element
      "s.org##div:has(> a)\n";
  auto e = build_engine(rules);
  // The relative selector inside :has is plain CSS and stays, unlike the procedural forms around
  // it.
  EXPECT_EQ(e->cosmetic_resources("https://s.org/").hide_selectors, (V{".ok", "div:has(> a)"}));
  // The other eight are counted, whatever marker they use. A line added above must change either
  // this number or the expected list.
  EXPECT_EQ(e->stats().cosmetic_skipped, 8u);
}

}  // namespace
