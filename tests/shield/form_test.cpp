// The engine's serialized form: an engine loaded from it answers exactly as the engine it was
// encoded from, and a form that is damaged in any way is refused with its reason.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

#include "shield/engine.h"
#include "shield/form.h"
#include "shield/shield.h"

using namespace ombrix::shield;

namespace {

// Rules that fill every table of the form: host, token and page-domain keys (entities too),
// the generic bucket, regular expressions with and without case, party, type, method and domain
// options, priorities, page exceptions, badfilter, and element hiding of every kind.
const char* kRules = R"(||ads.example.com^
||cdn.example.net/ads/*.js$script,3p
-ad-banner.
/banner/*/img^$image
|https://a.com/track
/beacon.gif|
$script,domain=google.*
$websocket,domain=chat.s.org
*$script,to=x.net|~ok.x.net,domain=s.org
*$script,3p,denyallow=cdn.net,domain=t.org
||x.net/api$method=post
/\/pop[0-9]+\.js/$script
/\/AdX[0-9]/$match-case
||imp.test^$important
@@||imp.test^
||allow.test^
@@||allow.test/ok.js
@@||trusted.org^$document
||y.net^$script
||y.net^$script,badfilter
@@||nohide.org^$generichide
s.org##.promo
s.org,~m.s.org##.a
google.*##.b
~t.org##div[data-x]
##.ad-box
###sidebar-ad > img
##.ad-box.wide, [data-ad]
s.org#@#.ad-box
s.org#@#div[data-x]
)";

struct Req {
  const char *url, *page, *type, *method;
};

const Req kRequests[] = {
    {"https://ads.example.com/x.js", "https://site.org/", "script", ""},
    {"https://a.b.ads.example.com/p.png", "https://site.org/", "image", ""},
    {"https://cdn.example.net/ads/top.js", "https://site.org/", "script", ""},
    {"https://cdn.example.net/ads/top.js", "https://www.example.net/", "script", ""},
    {"https://a.com/static/top-ad-banner.png", "https://site.org/", "image", ""},
    {"https://a.com/banner/x/y/img?1", "https://site.org/", "image", ""},
    {"https://a.com/tracker/1", "https://site.org/", "xhr", ""},
    {"https://a.com/beacon.gif", "https://site.org/", "ping", ""},
    {"https://any.net/lib.js", "https://www.google.de/search", "script", ""},
    {"https://any.net/lib.js", "https://www.notgoogle.com/", "script", ""},
    {"wss://chat.any.net/", "https://chat.s.org/", "websocket", ""},
    {"https://a.x.net/1.js", "https://s.org/", "script", ""},
    {"https://ok.x.net/1.js", "https://s.org/", "script", ""},
    {"https://a.cdn.net/1.js", "https://t.org/", "script", ""},
    {"https://evil.net/1.js", "https://t.org/", "script", ""},
    {"https://x.net/api", "https://site.org/", "xhr", "POST"},
    {"https://x.net/api", "https://site.org/", "xhr", "GET"},
    {"https://a.com/pop12.js", "https://site.org/", "script", ""},
    {"https://a.com/pop12.js", "https://site.org/", "image", ""},
    {"https://a.com/AdX1", "https://site.org/", "image", ""},
    {"https://a.com/adx1", "https://site.org/", "image", ""},
    {"https://imp.test/a", "https://site.org/", "image", ""},
    {"https://allow.test/ok.js", "https://site.org/", "script", ""},
    {"https://allow.test/bad.js", "https://site.org/", "script", ""},
    {"https://ads.example.com/x.js", "https://www.trusted.org/", "script", ""},
    {"https://y.net/a.js", "https://site.org/", "script", ""},
    {"https://site.org/logo.png", "https://site.org/", "image", ""},
    {"not an address", "https://site.org/", "image", ""},
};

const char* kPages[] = {"https://s.org/",         "https://m.s.org/",      "https://www.google.de/",
                        "https://t.org/",         "https://nohide.org/",   "https://other.net/",
                        "https://www.trusted.org/", ""};

std::string show(const std::optional<Verdict>& v) {
  if (!v) return "none";
  return std::to_string(v->outcome) + (v->important ? " important " : " ") + std::string(v->rule);
}

std::shared_ptr<const Engine> reload(const Engine& e) {
  auto form = std::make_shared<const std::string>(e.encode());
  std::string why;
  auto loaded = load_engine(*form, form, &why);
  EXPECT_TRUE(loaded) << why;
  return loaded;
}

TEST(Form, TheLoadedEngineAnswersAsTheBuiltOne) {
  auto built = build_engine(kRules);
  auto loaded = reload(*built);
  ASSERT_TRUE(loaded);
  int blocked = 0;
  for (const auto& r : kRequests) {
    auto want = built->check(r.url, r.page, parse_request_type(r.type), r.method);
    EXPECT_EQ(show(loaded->check(r.url, r.page, parse_request_type(r.type), r.method)), show(want)) << r.url;
    blocked += want && want->blocked();
  }
  EXPECT_GE(blocked, 12);  // the table exercises blocks as well as the rest

  for (const char* page : kPages) {
    auto a = built->cosmetic_resources(page), b = loaded->cosmetic_resources(page);
    EXPECT_EQ(b.hide_selectors, a.hide_selectors) << page;
    EXPECT_EQ(b.exceptions, a.exceptions) << page;
    EXPECT_EQ(b.generichide, a.generichide) << page;
    const std::vector<std::string> classes{"ad-box", "story"}, ids{"sidebar-ad"};
    EXPECT_EQ(loaded->hidden_class_id_selectors(classes, ids, b.exceptions),
              built->hidden_class_id_selectors(classes, ids, a.exceptions))
        << page;
  }
  EXPECT_EQ(loaded->all_selectors(), built->all_selectors());
  const EngineStats s = built->stats(), t = loaded->stats();
  EXPECT_EQ(std::memcmp(&s, &t, sizeof s), 0);
  // A loaded engine encodes to the same form.
  EXPECT_EQ(loaded->encode(), built->encode());
}

TEST(Form, EmptyAndBuiltInEnginesRoundTrip) {
  for (std::string_view rules : {std::string_view(""), SHIELD_CORE_RULES}) {
    auto built = build_engine(rules);
    auto loaded = reload(*built);
    ASSERT_TRUE(loaded);
    for (const auto& r : kRequests)
      EXPECT_EQ(show(loaded->check(r.url, r.page, parse_request_type(r.type))),
                show(built->check(r.url, r.page, parse_request_type(r.type))));
  }
}

TEST(Form, TheEngineKeepsItsFormAlive) {
  auto form = std::make_shared<const std::string>(build_engine(kRules)->encode());
  std::string_view bytes = *form;
  auto loaded = load_engine(bytes, std::move(form));
  ASSERT_TRUE(loaded);
  auto v = loaded->check("https://ads.example.com/x.js", "https://site.org/", RequestType::Script);
  ASSERT_TRUE(v && v->blocked());
  EXPECT_EQ(v->rule, "||ads.example.com^");
}

TEST(Form, RegularExpressionsCompiledOnFirstUseFromSeveralThreads) {
  auto loaded = reload(*build_engine(kRules));
  ASSERT_TRUE(loaded);
  std::vector<std::thread> threads;
  std::atomic<int> right{0};
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] {
      auto v = loaded->check("https://a.com/pop12.js", "https://site.org/", RequestType::Script);
      auto w = loaded->check("https://a.com/adx1", "https://site.org/", RequestType::Image);
      right += v && v->blocked() && w && !w->blocked();
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(right.load(), 8);
}

// Byte offsets of the first sections' contents: the scalars, the arena, the rules.
size_t section_data(const std::string& form, int index) {
  size_t pos = sizeof(detail::FormHeader);
  for (int i = 0;; ++i) {
    uint64_t len = 0;
    std::memcpy(&len, form.data() + pos, 8);
    if (i == index) return pos + 8;
    pos += 8 + (len + 7) / 8 * 8;
  }
}

// Rewrites the header's checksum for the body as it now is.
void reseal(std::string& form) {
  detail::FormHeader h;
  std::memcpy(&h, form.data(), sizeof h);
  h.length = form.size();
  h.checksum = detail::form_checksum(std::string_view(form).substr(sizeof h));
  std::memcpy(form.data(), &h, sizeof h);
}

TEST(Form, DamagedFormsAreRefusedWithTheirReason) {
  const std::string good = build_engine(kRules)->encode();
  ASSERT_EQ(good.size() % 8, 0u);
  struct Case {
    const char* name;
    std::function<void(std::string&)> damage;
    const char* why;
  } cases[] = {
      {"empty", [](std::string& f) { f.clear(); }, "shorter than its header"},
      {"only part of the header", [](std::string& f) { f.resize(20); }, "shorter than its header"},
      {"truncated by a word", [](std::string& f) { f.resize(f.size() - 8); }, "length"},
      {"truncated to half", [](std::string& f) { f.resize(f.size() / 2 / 8 * 8); }, "length"},
      {"longer than announced", [](std::string& f) { f.append(8, '\0'); }, "length"},
      {"length field changed", [](std::string& f) { f[16] ^= 8; }, "length"},
      {"another version", [](std::string& f) { f[8] = 2; }, "version 2, not 1"},
      {"not a form", [](std::string& f) { f.replace(0, 8, "ombrix-s"); }, "not an engine form"},
      {"a flipped bit in the middle", [](std::string& f) { f[f.size() / 2] ^= 0x10; }, "checksum"},
      {"a flipped bit in the last byte", [](std::string& f) { f.back() ^= 1; }, "checksum"},
      {"a flipped bit in the checksum", [](std::string& f) { f[24] ^= 1; }, "checksum"},
      {"two words swapped",
       [](std::string& f) {
         size_t a = f.size() / 3 / 8 * 8, b = a + 8;
         for (int i = 0; i < 8; ++i) std::swap(f[a + i], f[b + i]);
         if (f.compare(a, 8, f, b, 8) == 0) f[a] ^= 1;
       },
       "checksum"},
      // Sealed again after the damage: the checksum holds, the layout check does not.
      {"a rule's text outside the arena",
       [](std::string& f) {
         const uint32_t far = 0xfffffff0u;
         std::memcpy(f.data() + section_data(f, 2), &far, 4);
         reseal(f);
       },
       "records point outside"},
      {"a section more",
       [](std::string& f) {
         f.append(8, '\0');
         detail::FormHeader h;
         std::memcpy(&h, f.data(), sizeof h);
         ++h.sections;
         std::memcpy(f.data(), &h, sizeof h);
         reseal(f);
       },
       "sections do not match"},
      {"a section longer than the form",
       [](std::string& f) {
         const uint64_t huge = uint64_t(1) << 40;
         std::memcpy(f.data() + section_data(f, 1) - 8, &huge, 8);
         reseal(f);
       },
       "sections do not match"},
  };
  for (const auto& c : cases) {
    auto form = std::make_shared<std::string>(good);
    c.damage(*form);
    std::string why;
    EXPECT_FALSE(load_engine(*form, form, &why)) << c.name;
    EXPECT_NE(why.find(c.why), std::string::npos) << c.name << ": " << why;
  }

  // Read in place: a form off an 8-byte boundary is refused, not copied.
  auto shifted = std::make_shared<std::string>("x" + good);
  std::string why;
  EXPECT_FALSE(load_engine(std::string_view(*shifted).substr(1), shifted, &why));
  EXPECT_NE(why.find("8-byte boundary"), std::string::npos) << why;
}

}  // namespace
