// The engine's serialized form: an engine loaded from it answers exactly as the engine it was
// encoded from, and a form that is damaged in any way is refused with its reason.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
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

// Every check of the table, the element hiding of every page, and the encoding, which reads all.
void read_everything(const Engine& e) {
  for (const auto& r : kRequests) (void)e.check(r.url, r.page, parse_request_type(r.type), r.method);
  for (const char* page : kPages) {
    auto c = e.cosmetic_resources(page);
    const std::vector<std::string> classes{"ad-box"}, ids{"sidebar-ad"};
    (void)e.hidden_class_id_selectors(classes, ids, c.exceptions);
  }
  (void)e.all_selectors();
  (void)e.encode();
}

// The form's counts: sections and blocks, and where the body starts.
struct Counts {
  uint32_t sections;
  uint64_t blocks;
  size_t body_at() const { return sizeof(detail::FormHeader) + 8 + 8 * sections + 8 * blocks; }
  // Where the byte count of section `i` is kept.
  static size_t count_at(int i) { return sizeof(detail::FormHeader) + 8 + 8 * size_t(i); }
};
Counts counts(const std::string& form) {
  Counts c;
  std::memcpy(&c.sections, form.data() + offsetof(detail::FormHeader, sections), 4);
  std::memcpy(&c.blocks, form.data() + sizeof(detail::FormHeader), 8);
  return c;
}

// Byte offset of section `index`'s contents (0: the scalars, 1: the arena, 2: the rules, ...).
size_t section_data(const std::string& form, int index) {
  size_t pos = counts(form).body_at();
  for (int i = 0; i < index; ++i) {
    uint64_t len = 0;
    std::memcpy(&len, form.data() + Counts::count_at(i), 8);
    pos += (len + 7) / 8 * 8;
  }
  return pos;
}

// Rewrites the checksums for the form as it now is.
void reseal(std::string& form) { detail::seal_form(form); }

TEST(Form, DamagedFormsAreRefusedWithTheirReason) {
  const std::string good = build_engine(kRules)->encode();
  ASSERT_EQ(good.size() % 8, 0u);
  const std::string other_version =
      "version " + std::to_string(detail::kFormVersion + 1) + ", not " + std::to_string(detail::kFormVersion);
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
      {"another version", [](std::string& f) { f[8] = char(detail::kFormVersion + 1); }, other_version.c_str()},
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
      {"a regular expression's literal run outside the arena",
       [](std::string& f) {
         // NetRule: flags at byte 16, lit_off and lit_len at bytes 40 and 42 of 44.
         for (size_t at = section_data(f, 2);; at += 44) {
           uint32_t flags = 0;
           std::memcpy(&flags, f.data() + at + 16, 4);
           if (!(flags & (1u << 6))) continue;
           const uint16_t far[2] = {0xfff0, 0xfff0};
           std::memcpy(f.data() + at + 40, far, 4);
           break;
         }
         reseal(f);
       },
       "records point outside"},
      {"a section more",
       [](std::string& f) {
         const Counts c = counts(f);
         f.insert(Counts::count_at(int(c.sections)), 8, '\0');  // an empty one
         const uint32_t more = c.sections + 1;
         std::memcpy(f.data() + offsetof(detail::FormHeader, sections), &more, 4);
         reseal(f);
       },
       "sections do not match"},
      {"a section longer than the form",
       [](std::string& f) {
         const uint64_t huge = uint64_t(1) << 40;
         std::memcpy(f.data() + Counts::count_at(1), &huge, 8);
         reseal(f);
       },
       "sections do not match"},
      {"more sections announced than the form holds",
       [](std::string& f) {
         const uint32_t many = 0x40000000;
         std::memcpy(f.data() + offsetof(detail::FormHeader, sections), &many, 4);
       },
       "sections do not match"},
      {"a block count that does not fit the body",
       [](std::string& f) {
         const uint64_t blocks = counts(f).blocks + 1;
         std::memcpy(f.data() + sizeof(detail::FormHeader), &blocks, 8);
       },
       "sections do not match"},
      {"a block checksum changed",
       [](std::string& f) { f[counts(f).body_at() - 1] ^= 4; },
       "checksum"},
  };
  for (const auto& c : cases) {
    auto form = std::make_shared<std::string>(good);
    c.damage(*form);
    std::string why;
    EXPECT_FALSE(load_engine(*form, form, &why)) << c.name;
    EXPECT_NE(why.find(c.why), std::string::npos) << c.name << ": " << why;

    // Checked as it is read, the form is refused on load for the same reason, or the damage is
    // found when the part holding it is read: the engine then reports it and answers nothing.
    why.clear();
    auto lazy = load_engine(*form, form, &why, FormCheck::OnUse);
    if (!lazy) {
      EXPECT_NE(why.find(c.why), std::string::npos) << c.name << ": " << why;
      continue;
    }
    read_everything(*lazy);
    EXPECT_TRUE(lazy->damaged()) << c.name;
    EXPECT_NE(lazy->damage().find(c.why), std::string::npos) << c.name << ": " << lazy->damage();
    EXPECT_EQ(show(lazy->check("https://ads.example.com/x.js", "https://site.org/", RequestType::Script)), "0 ");
    EXPECT_TRUE(lazy->cosmetic_resources("https://s.org/").hide_selectors.empty()) << c.name;
  }

  // Read in place: a form off an 8-byte boundary is refused, not copied.
  auto shifted = std::make_shared<std::string>("x" + good);
  std::string why;
  EXPECT_FALSE(load_engine(std::string_view(*shifted).substr(1), shifted, &why));
  EXPECT_NE(why.find("8-byte boundary"), std::string::npos) << why;
}

// A form of many blocks, checked as it is read: the load reads only its header, a check reads only
// the blocks it needs, and damage is found by the check that reads it, not before.
TEST(Form, DamageIsFoundByTheReadThatMeetsIt) {
  constexpr int kHosts = 4000;
  std::string rules;
  for (int i = 0; i < kHosts; ++i) rules += "||ad" + std::to_string(i) + ".test^\n";
  for (int i = 0; i < 400; ++i) rules += "site" + std::to_string(i) + ".org##.promo-" + std::to_string(i) + "\n";
  const std::string good = build_engine(rules)->encode();
  auto url = [](int i) { return "https://ad" + std::to_string(i) + ".test/x.js"; };
  auto blocks = [](const Engine& e, const std::string& url) {
    auto v = e.check(url, "https://news.test/", RequestType::Script);
    return v && v->blocked();
  };
  // Each damage, and the check that meets it (none: only element hiding does).
  struct Case {
    const char* name;
    std::function<size_t(const std::string&)> where;
    int meets;
  } cases[] = {
      {"the last rule's record", [](const std::string& f) { return section_data(f, 3) - 44 + 20; }, kHosts - 1},
      {"a rule's text in the middle of the arena", [](const std::string& f) { return f.find("||ad2000.test^"); },
       2000},
      {"the last element-hiding rule", [](const std::string& f) { return f.rfind(".promo-399"); }, -1},
  };
  for (const auto& c : cases) {
    auto form = std::make_shared<std::string>(good);
    const size_t at = c.where(*form);
    ASSERT_LT(at, form->size()) << c.name;
    ASSERT_GE(at, counts(*form).body_at()) << c.name;
    (*form)[at] ^= 0x20;
    std::string why;
    EXPECT_FALSE(load_engine(*form, form, &why)) << c.name;  // a whole check finds it at once
    auto e = load_engine(*form, form, &why, FormCheck::OnUse);
    ASSERT_TRUE(e) << c.name << ": " << why;

    EXPECT_TRUE(blocks(*e, url(5))) << c.name;  // reads other blocks only
    EXPECT_FALSE(e->damaged()) << c.name;
    if (c.meets >= 0) {
      EXPECT_FALSE(blocks(*e, url(c.meets))) << c.name;
    } else {
      EXPECT_TRUE(blocks(*e, url(kHosts - 1))) << c.name;
      EXPECT_FALSE(e->damaged()) << c.name;
      EXPECT_TRUE(e->cosmetic_resources("https://site399.org/").hide_selectors.empty()) << c.name;
    }
    EXPECT_TRUE(e->damaged()) << c.name;
    EXPECT_NE(e->damage().find("checksum"), std::string::npos) << c.name << ": " << e->damage();
    // From then on it answers nothing, not even from the blocks that held.
    EXPECT_FALSE(blocks(*e, url(5))) << c.name;
    EXPECT_TRUE(e->encode().empty()) << c.name;
  }

  // A record found sound is not checked again, and that spares no other record of its block: the
  // last rule's pattern is sent outside the arena (sealed again, so only the layout check sees it)
  // after its neighbour was read twice.
  {
    auto form = std::make_shared<std::string>(good);
    const uint32_t far = 0xfffffff0u;
    std::memcpy(form->data() + section_data(*form, 3) - 44 + 8, &far, 4);
    reseal(*form);
    std::string why;
    EXPECT_FALSE(load_engine(*form, form, &why));
    auto e = load_engine(*form, form, &why, FormCheck::OnUse);
    ASSERT_TRUE(e) << why;
    for (int i = 0; i < 2; ++i) EXPECT_TRUE(blocks(*e, url(kHosts - 2))) << i;
    EXPECT_FALSE(e->damaged());
    EXPECT_FALSE(blocks(*e, url(kHosts - 1)));
    EXPECT_TRUE(e->damaged());
    EXPECT_NE(e->damage().find("outside"), std::string::npos) << e->damage();
    EXPECT_FALSE(blocks(*e, url(kHosts - 2)));
  }

  // Undamaged, the engine read this way answers as the built one, element hiding included.
  auto form = std::make_shared<std::string>(good);
  auto e = load_engine(*form, form, nullptr, FormCheck::OnUse);
  ASSERT_TRUE(e);
  EXPECT_TRUE(blocks(*e, url(kHosts - 1)));
  EXPECT_FALSE(blocks(*e, url(kHosts)));
  EXPECT_EQ(e->cosmetic_resources("https://site399.org/").hide_selectors, std::vector<std::string>{".promo-399"});
  EXPECT_EQ(e->encode(), good);
  EXPECT_FALSE(e->damaged());
}

}  // namespace
