// desk.json: what the writer puts on disk byte for byte, what the strict reader accepts and
// refuses, and that every record kind survives a round trip.
#include <gtest/gtest.h>

#include "deskstore/desk.h"
#include "kit/temp_dir.h"

namespace ombrix::desk {
namespace {

Desk fixture_desk() {
  Desk d = new_desk();
  d.opt_in = true;
  d.bookmarks.push_back({"https://example.com/a", "Caf\u00e9 \"quoted\" \\ /slash", 1700000000});
  d.history.push_back({"https://news.example.co.uk/x?q=1", "Tab\there\nline", "co.uk", 1700000100});
  d.visits.push_back({"example.com", true, 1700000200});
  d.visits.push_back({"unknown", false, 1700000300});
  Receipt r;
  r.id = 7;
  r.ts = 1700000400;
  r.from = 100;
  r.to = 160;
  r.visits = 2;
  r.hosts = 1;
  r.https = 1;
  r.host_list = {"example.com"};
  r.usdg_minor = 2000;
  r.qusd_minor = 2000;
  r.status = "held";
  r.hash = "ab";
  d.receipts.push_back(r);
  d.pending_usdg_minor = (static_cast<u128>(1) << 100) + 5;  // beyond 64 bits
  d.paid_usdg_minor = 12000;
  d.next_receipt = 8;
  d.prefs.zoom = 1.25;
  d.prefs.theme = "light";
  d.prefs.lock_timeout_secs = 0;
  d.last_url = "https://example.com/a";
  return d;
}

constexpr const char* FIXTURE_TEXT = R"({
  "opt_in": true,
  "bookmarks": [
    {
      "url": "https://example.com/a",
      "title": "Café \"quoted\" \\ /slash",
      "ts": 1700000000
    }
  ],
  "history": [
    {
      "url": "https://news.example.co.uk/x?q=1",
      "title": "Tab\there\nline",
      "host": "co.uk",
      "ts": 1700000100
    }
  ],
  "visits": [
    {
      "host": "example.com",
      "https": true,
      "ts": 1700000200
    },
    {
      "host": "unknown",
      "https": false,
      "ts": 1700000300
    }
  ],
  "receipts": [
    {
      "id": 7,
      "ts": 1700000400,
      "from": 100,
      "to": 160,
      "visits": 2,
      "hosts": 1,
      "https": 1,
      "host_list": [
        "example.com"
      ],
      "usdg_minor": 2000,
      "qusd_minor": 2000,
      "status": "held",
      "hash": "ab"
    }
  ],
  "pending_usdg_minor": 1267650600228229401496703205381,
  "paid_usdg_minor": 12000,
  "next_receipt": 8,
  "prefs": {
    "zoom": 1.25,
    "homepage": "ombrix://home",
    "ctrl_scroll_zoom": true,
    "show_zoom_chip": true,
    "restore_last": false,
    "adblock": true,
    "adblock_privacy": true,
    "adblock_annoyances": true,
    "adblock_cosmetic": true,
    "boost": false,
    "theme": "light",
    "lock_timeout_secs": 0
  },
  "last_url": "https://example.com/a"
})";

TEST(DeskFile, FixtureDeskIsWrittenByteForByte) {
  EXPECT_EQ(desk_to_file_text(fixture_desk()), FIXTURE_TEXT);
}

TEST(DeskFile, DefaultDeskWritesEveryKeyWithEmptyLists) {
  EXPECT_EQ(desk_to_file_text(new_desk()), R"({
  "opt_in": false,
  "bookmarks": [],
  "history": [],
  "visits": [],
  "receipts": [],
  "pending_usdg_minor": 0,
  "paid_usdg_minor": 0,
  "next_receipt": 1,
  "prefs": {
    "zoom": 1.0,
    "homepage": "ombrix://home",
    "ctrl_scroll_zoom": true,
    "show_zoom_chip": true,
    "restore_last": false,
    "adblock": true,
    "adblock_privacy": true,
    "adblock_annoyances": true,
    "adblock_cosmetic": true,
    "boost": false,
    "theme": "dark",
    "lock_timeout_secs": 900
  },
  "last_url": ""
})");
}

TEST(DeskFile, CompactFormHasTheSameKeysWithoutWhiteSpace) {
  std::string c = desk_to_compact_text(new_desk());
  EXPECT_EQ(c.substr(0, 60), R"({"opt_in":false,"bookmarks":[],"history":[],"visits":[],"rec)");
  EXPECT_EQ(c.find(' '), std::string::npos);
  EXPECT_EQ(*desk_from_text(c), new_desk());
}

TEST(DeskFile, EveryRecordKindSurvivesARoundTrip) {
  Desk d = fixture_desk();
  d.earn_error.reset();
  auto back = desk_from_text(desk_to_file_text(d));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, d);
  // The earn message is never written.
  d.earn_error = "x";
  EXPECT_FALSE(desk_from_text(desk_to_file_text(d))->earn_error);
}

TEST(DeskFile, ControlCharactersAreEscapedAndBrokenUtf8IsReplaced) {
  Desk d = new_desk();
  d.last_url = std::string("a\x01\x1f\x7f") + "\xff" + "b";
  std::string text = desk_to_file_text(d);
  EXPECT_NE(text.find(R"("last_url": "a\u0001\u001f)" "\x7f" "\xEF\xBF\xBD" R"(b")"), std::string::npos) << text;
  ASSERT_TRUE(desk_from_text(text));
}

TEST(DeskFile, ZoomTexts) {
  struct Case {
    double zoom;
    const char* text;
  } cases[] = {{1.0, "1.0"}, {2.0, "2.0"}, {0.25, "0.25"}, {1.1, "1.1"}, {0.333, "0.333"}, {5.0, "5.0"}};
  for (const auto& c : cases) {
    Desk d = new_desk();
    d.prefs.zoom = c.zoom;
    std::string t = desk_to_file_text(d);
    EXPECT_NE(t.find(std::string("\"zoom\": ") + c.text + ",\n"), std::string::npos) << c.zoom;
    EXPECT_EQ(desk_from_text(t)->prefs.zoom, c.zoom);
  }
}

TEST(DeskFile, ReaderDefaultsAndForms) {
  // Missing keys take their defaults; a file without next_receipt starts at 0.
  auto d = desk_from_text(" \t\r\n{}\n ");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->next_receipt, 0u);
  EXPECT_EQ(d->prefs, Prefs{});
  // An integer zoom reads as a float and is written back with ".0".
  d = desk_from_text(R"({"prefs":{"zoom":2}})");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->prefs.zoom, 2.0);
  EXPECT_NE(desk_to_file_text(*d).find("\"zoom\": 2.0,"), std::string::npos);
  // Unknown keys are skipped at every level and gone after the next save.
  d = desk_from_text(R"({"later":1,"prefs":{"x":[1,{"y":null}]},"history":[{"url":"u","title":"t","host":"h","ts":1,"extra":true}]})");
  ASSERT_TRUE(d);
  EXPECT_EQ(desk_to_file_text(*d).find("later"), std::string::npos);
  // A receipt without its optional keys reads with their defaults.
  d = desk_from_text(R"({"receipts":[{"id":1,"ts":2,"visits":3,"hosts":1,"usdg_minor":3000,"status":"held"}]})");
  ASSERT_TRUE(d);
  const Receipt& r = d->receipts.at(0);
  EXPECT_EQ(r.hash, "");
  EXPECT_EQ(r.from, 0u);
  EXPECT_EQ(r.https, 0u);
  EXPECT_TRUE(r.host_list.empty());
  EXPECT_EQ(r.qusd_minor, 0u);
  // Every record may be a list of its values; a short list gives the trailing defaults.
  d = desk_from_text(R"([true,[["ombrix://home","Home",5]],[],[["a.com",false,9]],[],"7",3,4,[1.5,"h"],"last"])");
  ASSERT_FALSE(d);  // "7" is a text where an integer belongs
  d = desk_from_text(R"([true,[["ombrix://home","Home",5]],[],[["a.com",false,9]],[],7,3,4,[1.5,"about:blank"],"last"])");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->bookmarks.at(0).title, "Home");
  EXPECT_EQ(d->visits.at(0).ts, 9u);
  EXPECT_EQ(d->pending_usdg_minor, 7u);
  EXPECT_EQ(d->prefs.zoom, 1.5);
  EXPECT_EQ(d->prefs.homepage, "about:blank");
  EXPECT_TRUE(d->prefs.adblock);
  EXPECT_EQ(d->last_url, "last");
  // A 128-bit total at its largest value.
  d = desk_from_text(R"({"paid_usdg_minor":340282366920938463463374607431768211455})");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->paid_usdg_minor, core::U128_MAX);
  // Lists longer than their limits are kept as they are.
  std::string many = "{\"history\":[";
  for (int i = 0; i < 500; ++i) many += std::string(i ? "," : "") + R"({"url":"u","title":"t","host":"h","ts":1})";
  many += "]}";
  EXPECT_EQ(desk_from_text(many)->history.size(), 500u);
}

TEST(DeskFile, AStoredHomePageNoViewMayLoadGivesWayToTheDefault) {
  const std::pair<const char*, const char*> cases[] = {
      {"javascript:localStorage.setItem('x',1)", "ombrix://home"},
      {"data:text/html,<script>1</script>", "ombrix://home"},
      {"", "ombrix://home"},
      {"http://127.0.0.1:8000/", "http://127.0.0.1:8000/"},
      {"ombrix://wallet", "ombrix://wallet"},
  };
  for (const auto& [stored, read] : cases) {
    auto d = desk_from_text(std::string(R"({"prefs":{"homepage":")") + stored + "\"}}");
    ASSERT_TRUE(d) << stored;
    EXPECT_EQ(d->prefs.homepage, read) << stored;
  }
}

TEST(DeskFile, ReaderRefusesTheWholeFile) {
  const char* bad[] = {
      "\xEF\xBB\xBF{}",                                   // byte-order mark
      "{} x",                                             // trailing content
      "{}\f",                                             // form feed is not white space here
      "",                                                 // empty
      R"({"opt_in":true,"opt_in":false})",                // duplicate key
      R"({"prefs":{"theme":"a","theme":"b"}})",           // duplicate key, nested
      R"({"prefs":{"restore_last":1}})",                  // number for a bool
      R"({"last_url":null})",                             // null for a text
      R"({"opt_in":null})",                               // null for a bool
      R"({"next_receipt":-1})",                           // negative
      R"({"next_receipt":1.0})",                          // fraction
      R"({"next_receipt":1e2})",                          // exponent
      R"({"next_receipt":18446744073709551616})",         // past 64 bits
      R"({"paid_usdg_minor":340282366920938463463374607431768211456})",  // past 128 bits
      R"({"paid_usdg_minor":"5"})",                       // text for an integer
      R"({"prefs":{"zoom":"1"}})",                        // text for the zoom
      R"({"prefs":{"zoom":1e999}})",                      // not a finite number
      R"({"history":[{"url":"u","title":"t","ts":1}]})",  // row without host
      R"({"bookmarks":[{"url":"u","ts":1}]})",            // bookmark without title
      R"({"visits":[{"host":"h","ts":1}]})",              // visit without https
      R"({"receipts":[{"id":1,"ts":2,"visits":3,"hosts":1,"usdg_minor":3000}]})",  // no status
      R"({"receipts":[{"id":1,"ts":2,"visits":4294967296,"hosts":1,"usdg_minor":1,"status":"held"}]})",
      R"({"receipts":[{"id":1,"ts":2,"visits":1,"hosts":1,"usdg_minor":1,"status":"held","host_list":[1]}]})",
      R"({"bookmarks":[["u","t"]]})",                     // short list missing a required value
      R"({"bookmarks":[["u","t",1,2]]})",                 // list with too many values
      R"({"bookmarks":{"url":"u"}})",                     // object where a list belongs
      R"({"history":[{"url":"u","title":"t","host":"h","ts":1},5]})",  // one bad row
      "{\"last_url\":\"a\xff\"}",                          // not UTF-8
      R"({"last_url":"\ud800"})",                         // lone surrogate
      "{\"last_url\":\"a\nb\"}",                          // raw control character
      R"({"opt_in":true,})",                              // trailing comma
      R"([1,2,3,4,5,6,7,8,9,10,11])",                     // desk list too long
      "true",                                             // not an object
  };
  for (const char* t : bad) EXPECT_FALSE(desk_from_text(t)) << t;
  // Nesting is bounded instead of exhausting the stack.
  EXPECT_FALSE(desk_from_text(std::string(100000, '[')));
}

TEST(DeskFile, EscapesInTheFileAreRead) {
  auto d = desk_from_text(R"({"last_url":"\u00e9\ud83d\ude00\/\b"})");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->last_url, "\u00e9\U0001F600/\b");
}

TEST(DeskFile, SaveReplacesTheFileAtomically) {
  testkit::TempDataDir data;
  Desk d = fixture_desk();
  ASSERT_TRUE(desk_save(d));
  EXPECT_EQ(testkit::slurp(data.data() / "desk.json"), FIXTURE_TEXT);
  d.opt_in = false;
  ASSERT_TRUE(desk_save(d));
  EXPECT_FALSE(desk_from_text(testkit::slurp(data.data() / "desk.json"))->opt_in);
  // No temporary sibling is left behind.
  size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(data.data())) files += e.is_regular_file();
  EXPECT_EQ(files, 1u);
}

}  // namespace
}  // namespace ombrix::desk
