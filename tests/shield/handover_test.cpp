// The hand-over to the page view's web processes, the form files it names and the check that
// runs there.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

#include "kit/temp_dir.h"
#include "shield/handover.h"

using namespace ombrix::shield;
using namespace std::string_literals;
namespace fs = std::filesystem;

namespace {

// One round without a form and one with it, since a hand-over may carry settings alone; the
// settings word must come back unchanged both times.
TEST(Handover, RoundTripsSettingsAndTheFormPath) {
  const std::string path = "/run/user/1000/ombrix/shield-77/3.form";
  // The cast gives both entries one pointer type; a bare nullptr beside &path would leave the
  // list's element type undeducible.
  for (const std::string* p : {static_cast<const std::string*>(nullptr), &path}) {
    const uint32_t prefs = ShieldPrefs{true, false, true, false}.pack();
    const std::string bytes = encode_handover(prefs, p);  // the decoded form views into it
    auto h = decode_handover(bytes);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->prefs, prefs);
    // A null form must decode to no form at all, not to an empty path, because the agent treats
    // the two messages differently.
    EXPECT_EQ(h->form.has_value(), p != nullptr);
    if (p) {
      EXPECT_EQ(*h->form, path);
    }
  }
}

TEST(Handover, RefusesAnythingButTheExactForm) {
  // Entries without a remark break one rule each: no text, no prefs line, no number, a leading
  // zero, a sign, trailing characters. 4294967296 is 2^32, one more than a uint32_t holds. The s
  // suffix keeps the text after the embedded NUL, which a plain literal would lose on conversion.
  const std::string bad[] = {
      "",
      "ombrix-shield 1\nprefs 1\n",  // the old form, which carried rule text
      "ombrix-shield 2\n",
      "ombrix-shield 2\nprefs\n",
      "ombrix-shield 2\nprefs 1",  // no line end
      "ombrix-shield 2\nprefs 01\n",
      "ombrix-shield 2\nprefs -1\n",
      "ombrix-shield 2\nprefs 4294967296\n",  // above 32 bits
      "ombrix-shield 2\nprefs 1x\n",
      "ombrix-shield 2\nprefs 1\nextra",
      "ombrix-shield 2\nprefs 1\nform relative/1.form\n",
      "ombrix-shield 2\nprefs 1\nform /a/1.form",       // no line end
      "ombrix-shield 2\nprefs 1\nform /a\n/b\n",         // a second line
      "ombrix-shield 2\nprefs 1\nform /a\0b\n"s,
      "ombrix-shield 2\nprefs 1\nrules 3\nabc",
  };
  for (const auto& b : bad) EXPECT_FALSE(decode_handover(b)) << b;
  // The path runs to the line end, so a space inside it is part of the name and not a separator.
  EXPECT_TRUE(decode_handover("ombrix-shield 2\nprefs 16843009\nform /a b/1.form\n"));
}

// The core rules plus one host they don't block, so a blocked tracker.test shows that the engine
// came from the form and not from the built-in list.
const std::string kHandoverRules = std::string(SHIELD_CORE_RULES) + "\n||tracker.test^\n";
const std::string kPage = "https://news.test/a";

// One agent is taken through its states in order: nothing handed over, built-in rules, a form's
// engine, switched off, switched on again. Each step relies on the state the step before left, and
// the count at the end covers them all.
TEST(ShieldAgent, ChecksWithTheEngineOfTheFormItWasHanded) {
  // The store deletes its folder when destroyed, so it has to be in scope while the agent opens
  // the path.
  FormStore store;
  const std::string path = store.put(build_engine(kHandoverRules)->encode());
  ASSERT_FALSE(path.empty());
  const uint32_t on = ShieldPrefs{}.pack();
  ShieldAgent a;
  // Before any hand-over everything goes through.
  EXPECT_FALSE(a.check("https://ad.doubleclick.net/x.js", kPage, "script"));

  // With no engine in force yet, a message without a form brings in the built-in rules. The same
  // message further down keeps the form's engine instead.
  ASSERT_TRUE(a.apply(*decode_handover(encode_handover(on, nullptr))));
  EXPECT_TRUE(a.check("https://ad.doubleclick.net/x.js", kPage, "script"));
  EXPECT_FALSE(a.check("https://tracker.test/p.gif", kPage, "image"));  // not in the built-in list

  // The decoded form points into the encoded bytes, a temporary that lives until this full
  // expression ends, so apply has to run inside it.
  ASSERT_TRUE(a.apply(*decode_handover(encode_handover(on, &path))));
  // The iframe row sets a frame's document, which is blocked, against a top-level one, which
  // passes. The tracker image on the ombrix: page passes although the rule matches it.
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
  ASSERT_TRUE(a.apply(*decode_handover(encode_handover(ShieldPrefs{false, true, true, true}.pack(), nullptr))));
  // The engine in force blocks this very request, so only the switched-off setting can let it
  // through.
  EXPECT_FALSE(a.check("https://tracker.test/p.gif", kPage, "image"));
  ASSERT_TRUE(a.apply(*decode_handover(encode_handover(on, nullptr))));
  EXPECT_TRUE(a.check("https://tracker.test/p.gif", kPage, "image"));
  // Only blocked checks count: one by the built-in rules, three in the table (image, no
  // destination, iframe) and one after switching back on.
  EXPECT_EQ(a.shield().blocked.load(), 5u);
}

// A refused apply returns false, puts the reason in its second argument and leaves the engine
// before it working.
TEST(ShieldAgent, ARefusedFormKeepsTheEngineInForce) {
  FormStore store;
  const std::string good = store.put(build_engine(kHandoverRules)->encode());
  std::string form = build_engine("||other.test^")->encode();
  form[form.size() / 2] ^= 1;
  // The store keeps the last two forms, so a further put before the first apply would delete the
  // good one.
  const std::string flipped = store.put(form);
  ombrix::testkit::TempDir dir;
  std::ofstream(dir.path() / "empty.form");
  struct Case {
    std::string path, why;
  } refused[] = {
      {flipped, "checksum"},
      {(dir.path() / "missing.form").string(), "No such file"},
      {(dir.path() / "empty.form").string(), "not a form file"},
      {dir.path().string(), "not a form file"},  // a folder
  };
  ShieldAgent a;
  ASSERT_TRUE(a.apply(Handover{ShieldPrefs{}.pack(), good}));
  // Each round hands over a form that can't be loaded, then asks about a host that only the good
  // form blocks, so a lost or replaced engine would show at once.
  for (const auto& c : refused) {
    std::string why;
    EXPECT_FALSE(a.apply(Handover{ShieldPrefs{}.pack(), c.path}, &why)) << c.path;
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
    EXPECT_TRUE(a.check("https://tracker.test/p.gif", kPage, "image")) << c.path;
  }
}

// Damage that apply doesn't notice comes to light at the first check that reads it. The agent then
// goes back to the engine before and reports the reason once through refusal().
TEST(ShieldAgent, AFormFoundDamagedByACheckIsSetAside) {
  FormStore store;
  // This form lists ad2000 as well, so the engine fallen back to can block the request that meets
  // the damage.
  const std::string good = store.put(build_engine(kHandoverRules + "||ad2000.test^\n")->encode());
  std::string rules;
  for (int i = 0; i < 4000; ++i) rules += "||ad" + std::to_string(i) + ".test^\n";
  std::string form = build_engine(rules)->encode();
  // The form holds rule text as written, so find locates it; adding 2 skips the bars and lands on
  // the 'a', which the flip turns from 0x61 to 0x60.
  form[form.find("||ad2000.test^") + 2] ^= 1;  // read by the check of ad2000 only
  const std::string damaged = store.put(form);
  ShieldAgent a;
  ASSERT_TRUE(a.apply(Handover{ShieldPrefs{}.pack(), good}));
  ASSERT_TRUE(a.apply(Handover{ShieldPrefs{}.pack(), damaged}));  // the load reads the header only
  // ad5 is in the damaged form only and tracker.test in the good one only, so this pair of checks
  // tells which engine is in force.
  EXPECT_TRUE(a.check("https://ad5.test/x.js", kPage, "script"));
  EXPECT_FALSE(a.check("https://tracker.test/p.gif", kPage, "image"));
  EXPECT_EQ(a.refusal(), "");

  // The check that meets the damage is answered by the engine in force before, which stays.
  EXPECT_TRUE(a.check("https://ad2000.test/x.js", kPage, "script"));
  const std::string why = a.refusal();
  EXPECT_TRUE(why.starts_with(damaged + ": ")) << why;
  EXPECT_NE(why.find("checksum"), std::string::npos) << why;
  // Reading the reason clears it, which is why it was copied into why above.
  EXPECT_EQ(a.refusal(), "");
  EXPECT_FALSE(a.check("https://ad5.test/x.js", kPage, "script"));
  EXPECT_TRUE(a.check("https://tracker.test/p.gif", kPage, "image"));
  // The dropped form isn't consulted again, so these checks raise no second report.
  EXPECT_EQ(a.refusal(), "");

  // Handed over again, a sound form is put in force.
  ASSERT_TRUE(a.apply(Handover{ShieldPrefs{}.pack(), store.put(build_engine(rules)->encode())}));
  EXPECT_TRUE(a.check("https://ad2000.test/x.js", kPage, "script"));
  EXPECT_EQ(a.refusal(), "");
}

TEST(FormStore, WritesReadOnlyFilesKeepingTheLastTwo) {
  std::vector<std::string> paths;
  // Declared outside the block so that the folder can be looked for after the store's destructor
  // has run.
  fs::path dir;
  {
    FormStore store;
    dir = store.dir();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.filename(), "shield-" + std::to_string(::getpid()));
    // The mask leaves the nine permission bits, so a set-group-ID bit inherited from the parent
    // folder doesn't upset the comparison with 0700.
    EXPECT_EQ(fs::status(dir).permissions() & fs::perms::all, fs::perms::owner_all);
    for (int i = 0; i < 3; ++i) paths.push_back(store.put("form " + std::to_string(i)));
    EXPECT_FALSE(fs::exists(paths[0]));
    for (int i : {1, 2}) {
      ASSERT_TRUE(fs::exists(paths[i])) << paths[i];
      EXPECT_EQ(ombrix::testkit::slurp(paths[i]), "form " + std::to_string(i));
      EXPECT_EQ(fs::status(paths[i]).permissions() & fs::perms::all, fs::perms::owner_read);
    }
    // Exactly two entries also means that writing leaves no temporary file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
  }
  EXPECT_FALSE(fs::exists(dir));  // gone with the store
}

TEST(FormStore, RemovesTheFoldersOfEndedProcessesOnly) {
  fs::path root;
  {
    // Used only to learn the parent folder, which depends on the environment; its own folder goes
    // at the end of the block.
    FormStore probe;
    root = probe.dir().parent_path();
  }
  // A child that has ended stands for a dead browser; this test's parent is alive.
  const pid_t dead = fork();
  // _exit skips the exit handlers and buffered output the child inherited from the test program.
  if (dead == 0) _exit(0);
  ASSERT_GT(dead, 0);
  int st = 0;
  // Until it is reaped, an ended child remains a zombie whose process id still exists, so it would
  // not look dead.
  ASSERT_EQ(waitpid(dead, &st, 0), dead);
  const fs::path stale = root / ("shield-" + std::to_string(dead));
  const fs::path alive = root / ("shield-" + std::to_string(getppid()));
  // The name has the prefix but no process id after it, so it must be left alone.
  const fs::path other = root / "shield-notes";
  for (const auto& d : {stale, alive, other}) {
    fs::create_directories(d);
    std::ofstream(d / "1.form") << "x";
  }
  // The constructor does the clearing, so the three folders have to exist before this line.
  FormStore store;
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(alive / "1.form"));
  EXPECT_TRUE(fs::exists(other / "1.form"));
  fs::remove_all(alive);
  fs::remove_all(other);
}

TEST(Shield, NoteBlockCountsAndKeepsTheHost) {
  auto s = shield_create({});
  shield_note_block(*s, "https://AD.Example.test:8443/x?y");
  shield_note_block(*s, "not a url");
  EXPECT_EQ(s->blocked.load(), 2u);
  // The address without a host was still counted, and it replaced the last host with an empty one.
  EXPECT_EQ(shield_status(*s)["last"], "");
  shield_note_block(*s, "https://AD.Example.test:8443/x?y");
  // The kept host is in lower case and without scheme, port, path or query.
  EXPECT_EQ(shield_status(*s)["last"], "ad.example.test");
}

}  // namespace
