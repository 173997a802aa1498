// Letters: the packed form's reading rules, tampering, the canonical texts of opening, and the
// sent_at forms. (The cryptography itself is compared with Node's in letter_oracle.test.mjs.)
#include <gtest/gtest.h>

#include "core/json.h"
#include "qxmail/letter.h"

namespace ombrix::qxmail {
namespace {

using core::json;

StoredId make_id(uint8_t seed, std::string handle, std::optional<std::string> hood = {}) {
  StoredId id;
  for (int i = 0; i < 32; ++i) id.secret.b[i] = uint8_t(seed + i);
  id.public_key = x25519_public(id.secret);
  id.handle = std::move(handle);
  id.hood = std::move(hood);
  return id;
}

struct Pair {
  StoredId alice = make_id(1, "alice");
  StoredId bob = make_id(100, "qbob12345", "bob.hood");
  json sealed(std::string subject = "subj", std::string body = "body") const {
    auto l = seal_letter(alice, Recipient{RecipientKind::Hood, "bob.hood"}, bob.public_key, subject, body);
    return json::parse(pack_letter(l));
  }
  MailResult<OpenedLetter> open(const std::string& text) const {
    auto l = unpack_letter(text);
    if (!l) return std::unexpected(l.error());
    return open_letter(bob, *l);
  }
};

TEST(Letter, EmptyLetterHasFortyByteCtAndOpensEmpty) {
  Pair p;
  json j = p.sealed("", "");
  EXPECT_EQ(j["ct"].get<std::string>().size(), 80u);
  auto o = p.open(j.dump());
  ASSERT_TRUE(o);
  EXPECT_EQ(o->subject, "");
  EXPECT_EQ(o->body, "");
  EXPECT_EQ(o->from, "@alice");
  EXPECT_EQ(o->to, "@bob.hood");
}

TEST(Letter, SealingTwiceDrawsAnew) {
  Pair p;
  json a = p.sealed(), b = p.sealed();
  for (const char* k : {"eph", "nonce", "ct"}) EXPECT_NE(a[k], b[k]) << k;
}

// Each case edits a freshly sealed letter's JSON; the result must unpack (and open) or give Crypto.
TEST(Letter, UnpackTable) {
  Pair p;
  struct Case {
    const char* name;
    std::function<std::string(json)> edit;
    bool opens;
  };
  auto upper = [](json j, const char* k) {
    std::string s = j[k].get<std::string>();
    for (char& c : s) c = char(std::toupper(c));
    j[k] = s;
    return j.dump();
  };
  std::vector<Case> cases = {
      {"as written", [](json j) { return j.dump(); }, true},
      {"upper-case hex", [&](json j) {
         for (const char* k : {"nonce", "eph", "from_pk", "ct"}) j = json::parse(upper(j, k));
         return j.dump();
       }, true},
      {"no from_pk", [](json j) { j.erase("from_pk"); return j.dump(); }, true},
      {"from_pk not hex", [](json j) { j["from_pk"] = "zz"; return j.dump(); }, true},
      {"from_pk 31 bytes", [](json j) { j["from_pk"] = std::string(62, 'a'); return j.dump(); }, true},
      {"v 7", [](json j) { j["v"] = 7; return j.dump(); }, true},
      {"extra member", [](json j) { j["x"] = {1, 2}; return j.dump(); }, true},
      {"white space around", [](json j) { return " \n" + j.dump() + "\t "; }, true},
      {"array form", [](json j) {
         return json::array({j["v"], j["from"], j["to"], j["sent_at"], j["nonce"], j["eph"], j["from_pk"], j["ct"]}).dump();
       }, true},
      {"v 256", [](json j) { j["v"] = 256; return j.dump(); }, false},
      {"v -1", [](json j) { j["v"] = -1; return j.dump(); }, false},
      {"v as text", [](json j) { j["v"] = "1"; return j.dump(); }, false},
      {"v missing", [](json j) { j.erase("v"); return j.dump(); }, false},
      {"to missing", [](json j) { j.erase("to"); return j.dump(); }, false},
      {"from a number", [](json j) { j["from"] = 5; return j.dump(); }, false},
      {"nonce 11 bytes", [](json j) { j["nonce"] = std::string(22, '0'); return j.dump(); }, false},
      {"nonce 13 bytes", [](json j) { j["nonce"] = std::string(26, '0'); return j.dump(); }, false},
      {"eph 31 bytes", [](json j) { j["eph"] = std::string(62, '0'); return j.dump(); }, false},
      {"ct odd length", [](json j) { j["ct"] = j["ct"].get<std::string>() + "0"; return j.dump(); }, false},
      {"ct not hex", [](json j) { std::string s = j["ct"]; s[0] = 'g'; j["ct"] = s; return j.dump(); }, false},
      {"sent_at not RFC 3339", [](json j) { j["sent_at"] = "yesterday"; return j.dump(); }, false},
      {"trailing text", [](json j) { return j.dump() + " x"; }, false},
      {"duplicate member", [](json j) { std::string s = j.dump(); return s.substr(0, s.size() - 1) + ",\"v\":1}"; }, false},
      {"not JSON", [](json) { return std::string("not a letter"); }, false},
      {"seven-value array", [](json j) { return json::array({j["v"], j["from"], j["to"], j["sent_at"], j["nonce"], j["eph"], j["ct"]}).dump(); }, false},
  };
  for (const auto& c : cases) {
    std::string text = c.edit(p.sealed());
    auto l = unpack_letter(text);
    if (!c.opens) {
      ASSERT_FALSE(l) << c.name;
      EXPECT_EQ(l.error().kind, MailErrorKind::Crypto) << c.name;
      continue;
    }
    ASSERT_TRUE(l) << c.name;
    auto o = open_letter(p.bob, *l);
    ASSERT_TRUE(o) << c.name;
    EXPECT_EQ(o->body, "body") << c.name;
  }
  auto l = unpack_letter([&] { json j = p.sealed(); j.erase("from_pk"); return j.dump(); }());
  ASSERT_TRUE(l);
  EXPECT_EQ(l->from_pk, Key32{});
}

TEST(Letter, AnyChangedByteOrAnotherRecipientGivesCrypto) {
  Pair p;
  json j = p.sealed("s", "a longer body to flip bytes in");
  for (const char* member : {"ct", "nonce", "eph"}) {
    std::string hex = j[member];
    for (size_t i = 0; i < hex.size(); i += 2) {
      json t = j;
      std::string h = hex;
      h[i] = h[i] == '0' ? '1' : '0';
      t[member] = h;
      auto o = p.open(t.dump());
      ASSERT_FALSE(o) << member << " byte " << i / 2;
      EXPECT_EQ(o.error().kind, MailErrorKind::Crypto);
    }
  }
  for (const char* to : {"@carol.hood", "@qbob12345", "@0x00000000000000000000000000000000000000aa"}) {
    json t = j;
    t["to"] = to;
    auto o = p.open(t.dump());
    ASSERT_FALSE(o) << to;
    EXPECT_EQ(o.error().kind, MailErrorKind::Crypto) << to;
  }
  json t = j;
  t["from"] = "@mallory";
  EXPECT_FALSE(p.open(t.dump()));
  // A `to` that reads as no recipient gives that reading's error.
  t = j;
  t["to"] = "@0x12";
  EXPECT_EQ(p.open(t.dump()).error().kind, MailErrorKind::BadAddress);
  t["to"] = "@mail.hood";
  EXPECT_EQ(p.open(t.dump()).error().kind, MailErrorKind::ReservedName);
  // A ct shorter than the tag, and another identity's secret.
  t = j;
  t["ct"] = std::string(30, 'a');
  EXPECT_EQ(p.open(t.dump()).error().kind, MailErrorKind::Crypto);
  auto l = unpack_letter(j.dump());
  EXPECT_EQ(open_letter(make_id(7, "other"), *l).error().kind, MailErrorKind::Crypto);
}

TEST(Letter, OpeningUsesCanonicalTexts) {
  Pair p;
  for (const char* to : {"@@BOB.HOOD", "bob.hood", "  @Bob.Hood"}) {
    json t = p.sealed();
    t["to"] = to;
    auto o = p.open(t.dump());
    ASSERT_TRUE(o) << to;
    EXPECT_EQ(o->to, to);
  }
}

TEST(Letter, SentAtForms) {
  struct Case {
    UtcTime t;
    const char* text;
  } cases[] = {
      {{1767225600, 0}, "2026-01-01T00:00:00Z"},
      {{1767225600, 500000000}, "2026-01-01T00:00:00.500Z"},
      {{1767225600, 123456000}, "2026-01-01T00:00:00.123456Z"},
      {{1767225600, 1}, "2026-01-01T00:00:00.000000001Z"},
      {{-1, 0}, "1969-12-31T23:59:59Z"},
      {{951782400, 0}, "2000-02-29T00:00:00Z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_rfc3339(c.t), c.text);
    EXPECT_EQ(parse_rfc3339(c.text), c.t) << c.text;
  }
  struct Read {
    const char* text;
    std::optional<UtcTime> t;
  } reads[] = {
      {"2026-01-01T02:00:00+02:00", UtcTime{1767225600, 0}},
      {"2025-12-31T23:30:00.25-00:30", UtcTime{1767225600, 250000000}},
      {"2026-01-01t00:00:00z", UtcTime{1767225600, 0}},
      {"2026-01-01T00:00:00.1234567891Z", UtcTime{1767225600, 123456789}},
      {"2026-01-01T00:00:00", std::nullopt},
      {"2026-02-30T00:00:00Z", std::nullopt},
      {"2026-01-01T24:00:00Z", std::nullopt},
      {"2026-01-01T00:00:00.Z", std::nullopt},
      {"2026-01-01T00:00:00+0200", std::nullopt},
      {"2026-01-01 00:00:00Z", std::nullopt},
  };
  for (const auto& r : reads) EXPECT_EQ(parse_rfc3339(r.text), r.t) << r.text;
  // A letter read with an offset keeps the equal UTC time and writes it in UTC.
  Pair p;
  json j = p.sealed();
  j["sent_at"] = "2026-01-01T02:00:00.5+02:00";
  auto l = unpack_letter(j.dump());
  ASSERT_TRUE(l);
  EXPECT_EQ(json::parse(pack_letter(*l))["sent_at"], "2026-01-01T00:00:00.500Z");
}

}  // namespace
}  // namespace ombrix::qxmail
