// The hand-over to the page view's web processes and the check that runs there.
#include <gtest/gtest.h>

#include "shield/handover.h"

using namespace ombrix::shield;

TEST(Handover, RoundTripsSettingsAndRuleTextByteForByte) {
  const std::string rules = std::string("||ads.test^\n##.x\n") + '\0' + "tail without newline";
  for (const std::string* r : {static_cast<const std::string*>(nullptr), &rules}) {
    const uint32_t prefs = ShieldPrefs{true, false, true, false}.pack();
    std::string wire = encode_handover(prefs, r);
    auto h = decode_handover(wire);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->prefs, prefs);
    EXPECT_EQ(h->rules.has_value(), r != nullptr);
    if (r) EXPECT_EQ(*h->rules, rules);
  }
  std::string empty;
  auto h = decode_handover(encode_handover(0, &empty));
  ASSERT_TRUE(h && h->rules);
  EXPECT_TRUE(h->rules->empty());
}

TEST(Handover, RefusesAnythingButTheExactForm) {
  const char* bad[] = {
      "",
      "ombrix-shield 2\nprefs 1\n",
      "ombrix-shield 1\n",
      "ombrix-shield 1\nprefs\n",
      "ombrix-shield 1\nprefs 1",          // no line end
      "ombrix-shield 1\nprefs 01\n",        // leading zero
      "ombrix-shield 1\nprefs -1\n",
      "ombrix-shield 1\nprefs 4294967296\n",  // above 32 bits
      "ombrix-shield 1\nprefs 1x\n",
      "ombrix-shield 1\nprefs 1\nextra",
      "ombrix-shield 1\nprefs 1\nrules 5\nabc",      // shorter than announced
      "ombrix-shield 1\nprefs 1\nrules 2\nabc",      // longer than announced
      "ombrix-shield 1\nprefs 1\nrules\nabc",
      "ombrix-shield 1\nprefs 1\nrules 99999999999999999999999\n",
  };
  for (const char* b : bad) EXPECT_FALSE(decode_handover(b)) << b;
  EXPECT_TRUE(decode_handover("ombrix-shield 1\nprefs 16843009\nrules 3\nabc"));
}

TEST(ShieldAgent, ChecksWithWhatWasHandedOver) {
  const std::string rules = std::string(SHIELD_CORE_RULES) + "\n||tracker.test^\n";
  const uint32_t on = ShieldPrefs{}.pack();
  const std::string page = "https://news.test/a";
  ShieldAgent a;
  // Before any hand-over everything goes through.
  EXPECT_FALSE(a.check("https://ad.doubleclick.net/x.js", page, "script"));

  a.apply(*decode_handover(encode_handover(on, nullptr)));
  EXPECT_TRUE(a.check("https://ad.doubleclick.net/x.js", page, "script"));
  EXPECT_FALSE(a.check("https://tracker.test/p.gif", page, "image"));  // not in the built-in list

  a.apply(*decode_handover(encode_handover(on, &rules)));
  struct Case {
    const char *url, *page, *dest;
    bool blocked;
  } cases[] = {
      {"https://tracker.test/p.gif", "https://news.test/a", "image", true},
      {"https://tracker.test/p.gif", "https://news.test/a", "", true},  // no header: by extension
      {"https://tracker.test/frame.html", "https://news.test/a", "iframe", true},
      // A top-level navigation is never blocked, though the page still names the one being left.
      {"https://tracker.test/", "https://news.test/a", "document", false},
      {"https://tracker.test/", "https://news.test/a", "Document", false},
      {"ombrix://ombrix.localhost/x.js", "https://news.test/a", "script", false},
      {"https://tracker.test/p.gif", "ombrix://ombrix.localhost/home.html", "image", false},
      {"https://news.test/logo.png", "https://news.test/a", "image", false},
  };
  for (const auto& c : cases) EXPECT_EQ(a.check(c.url, c.page, c.dest), c.blocked) << c.url << " " << c.dest;

  // Settings alone keep the engine; the Shield off lets everything through.
  a.apply(*decode_handover(encode_handover(ShieldPrefs{false, true, true, true}.pack(), nullptr)));
  EXPECT_FALSE(a.check("https://tracker.test/p.gif", page, "image"));
  a.apply(*decode_handover(encode_handover(on, nullptr)));
  EXPECT_TRUE(a.check("https://tracker.test/p.gif", page, "image"));
  EXPECT_EQ(a.shield().blocked.load(), 5u);
}

TEST(Shield, NoteBlockCountsAndKeepsTheHost) {
  auto s = shield_create({});
  shield_note_block(*s, "https://AD.Example.test:8443/x?y");
  shield_note_block(*s, "not a url");
  EXPECT_EQ(s->blocked.load(), 2u);
  EXPECT_EQ(shield_status(*s)["last"], "");
  shield_note_block(*s, "https://AD.Example.test:8443/x?y");
  EXPECT_EQ(shield_status(*s)["last"], "ad.example.test");
}
