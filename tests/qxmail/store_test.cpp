// The mail store: a fresh folder, identity and address readings, damaged files set aside, cards.
#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>

#include "core/json.h"
#include "core/digest.h"
#include "core/text.h"
#include "kit/temp_dir.h"
#include "qxmail/store.h"

namespace ombrix::qxmail {
namespace {

namespace fs = std::filesystem;
using testkit::slurp;

void put(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}
std::vector<std::string> set_aside(const fs::path& dir, const std::string& name) {
  std::vector<std::string> out;
  for (auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().starts_with(name + ".bad-")) out.push_back(e.path().filename().string());
  return out;
}

const std::string kSecret = "0f0e0d0c0b0a09080706050403020100000102030405060708090a0b0c0d0e0f";

class Store : public ::testing::Test {
 protected:
  testkit::TempDataDir data;
  fs::path folder = data.base() / "qoxmail";
};

TEST_F(Store, FreshFolder) {
  auto s = mail_open(folder);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->id.handle.size(), 9u);
  EXPECT_EQ(s->id.handle[0], 'q');
  EXPECT_FALSE(s->id.hood);
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(folder / "identity.json"), 0600u);
  for (const char* d : {"blocks", "cards", "hood"}) EXPECT_TRUE(fs::is_directory(folder / d)) << d;
  for (const char* f : {"address.txt", "mailbox.json", "hood/registry.json"}) EXPECT_FALSE(fs::exists(folder / f)) << f;
  auto card = parse_card(slurp(folder / "cards" / (s->id.handle + ".json")));
  ASSERT_TRUE(card);
  EXPECT_EQ(*card, mail_my_card(*s));
  // Reopening keeps the identity.
  auto again = mail_open(folder);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->id.handle, s->id.handle);
  EXPECT_EQ(again->id.public_key, s->id.public_key);
}

TEST_F(Store, IdentityReadings) {
  struct Case {
    std::string file;
    std::string handle;
    std::optional<std::string> hood;
  } cases[] = {
      {R"({"handle": "@@Alice", "secret": ")" + kSecret + R"(", "hood": ""})", "alice", std::nullopt},
      {R"({"handle": "alice", "secret": ")" + kSecret + R"("})", "alice", std::nullopt},
      {R"({"handle": "alice", "secret": "  )" + kSecret + R"( ", "hood": "  Zed.HOOD "})", "alice", "zed.hood"},
      {R"({"handle": "alice", "secret": ")" + core::ascii_lower(kSecret) + R"(", "x": 1})", "alice", std::nullopt},
  };
  for (const auto& c : cases) {
    put(folder / "identity.json", c.file);
    auto id = mail_load_identity(folder / "identity.json");
    ASSERT_TRUE(id) << c.file;
    EXPECT_EQ(id->handle, c.handle);
    EXPECT_EQ(id->hood, c.hood);
    EXPECT_EQ(core::hex_lower(std::span(id->secret.data(), 32)), kSecret);
    EXPECT_EQ(slurp(folder / "identity.json"), c.file) << "a good load never rewrites";
  }
  // Upper-case secret digits load; the next write stores lower case.
  std::string upper = kSecret;
  for (char& ch : upper) ch = char(std::toupper(ch));
  put(folder / "identity.json", R"({"handle": "alice", "secret": ")" + upper + R"("})");
  auto id = mail_load_identity(folder / "identity.json");
  ASSERT_TRUE(id);
  ASSERT_TRUE(mail_save_identity(*id, folder / "identity.json"));
  EXPECT_EQ(slurp(folder / "identity.json"),
            "{\n  \"handle\": \"alice\",\n  \"secret\": \"" + kSecret + "\",\n  \"hood\": \"\"\n}");
}

// Damaged files: the store still opens, and the damaged file is kept aside, never written over.
TEST_F(Store, DamageTable) {
  const std::string good_id = R"({"handle": "alice", "secret": ")" + kSecret + R"("})";
  struct Case {
    const char* name;
    const char* file;  // relative to the mail folder
    std::string text;
  } cases[] = {
      {"truncated identity", "identity.json", good_id.substr(0, 30)},
      {"identity with a bad handle", "identity.json", R"({"handle": "0xab", "secret": ")" + kSecret + R"("})"},
      {"identity with a short secret", "identity.json", R"({"handle": "alice", "secret": "abcd"})"},
      {"identity with a duplicate key", "identity.json", R"({"handle": "a1c", "handle": "alice", "secret": ")" + kSecret + R"("})"},
      {"mailbox item without gasless", "mailbox.json",
       R"({"nonce": 3, "letters": [{"cid": "b", "from": "@a", "to": "@b", "body": "x", "ts": 1, "me": true, "pin": "local", "postage": ""}]})"},
      {"mailbox not JSON", "mailbox.json", "{"},
      {"registry record without ts", "hood/registry.json",
       R"({"names": {"zed.hood": {"name": "zed.hood", "node": "0x", "owner": "0x", "addr": "0x", "x25519": "00"}}, "reverse": {}})"},
  };
  for (const auto& c : cases) {
    fs::remove_all(folder);
    put(folder / "identity.json", good_id);
    put(folder / c.file, c.text);
    auto s = mail_open(folder);
    ASSERT_TRUE(s) << c.name;
    fs::path f = folder / c.file;
    auto aside = set_aside(f.parent_path(), f.filename().string());
    ASSERT_EQ(aside.size(), 1u) << c.name;
    EXPECT_EQ(slurp(f.parent_path() / aside[0]), c.text) << c.name;
    std::string file = c.file;
    if (file == "identity.json") {
      EXPECT_NE(s->id.handle, "alice") << c.name;
      EXPECT_EQ(s->id.handle[0], 'q');
      EXPECT_TRUE(parse_card(slurp(folder / "cards" / (s->id.handle + ".json"))));
    } else {
      EXPECT_EQ(s->id.handle, "alice") << c.name;
    }
    if (file == "mailbox.json") {
      EXPECT_TRUE(s->mailbox.letters.empty());
      EXPECT_EQ(s->mailbox.nonce, 0u);
    }
    if (file == "hood/registry.json") {
      EXPECT_TRUE(s->names.empty());
    }
  }
}

TEST_F(Store, RegistryDefaultsAndNameBackFill) {
  const std::string addr = "0x00000000000000000000000000000000000000aa";
  put(folder / "identity.json", R"({"handle": "alice", "secret": ")" + kSecret + R"("})");
  put(folder / "address.txt", "0X00000000000000000000000000000000000000AA\n");
  put(folder / "hood" / "registry.json", R"({"names": {"zed.hood": {"name": "zed.hood", "node": "0x1", "owner": ")" + addr +
                                             R"(", "addr": ")" + addr + R"(", "x25519": "00", "ts": 5}}, "reverse": {")" + addr +
                                             R"(": "ZED"}})");
  auto s = mail_open(folder);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->address, addr);
  ASSERT_EQ(s->names.size(), 1u);
  EXPECT_EQ(s->names["zed.hood"].cid, "");
  EXPECT_FALSE(s->names["zed.hood"].reverse);
  EXPECT_EQ(s->id.hood, "zed.hood");
  EXPECT_NE(slurp(folder / "identity.json").find("\"hood\": \"zed.hood\""), std::string::npos);
  EXPECT_TRUE(fs::exists(folder / "cards" / (addr + ".json")));
  EXPECT_TRUE(fs::exists(folder / "cards" / "zed.hood.json"));
}

TEST_F(Store, Addresses) {
  auto s = mail_open(folder);
  ASSERT_TRUE(s);
  struct Case {
    std::string text;
    std::string stored;  // "" when nothing changes
  } cases[] = {
      {"  0xAbCdEf0000000000000000000000000000000001 ", "0xabcdef0000000000000000000000000000000001"},
      {"hello", ""},
      {"0x000000000000000000000000000000000000001", ""},             // 41 characters
      {"0x00000000000000000000000000000000000000zz", ""},            // not hex
      {"0x0000000000000000000000000000000000000/..", ""},            // not hex, would name another file
  };
  for (const auto& c : cases) {
    fs::remove(folder / "address.txt");
    s->address.clear();
    ASSERT_TRUE(mail_set_address(*s, c.text)) << c.text;
    EXPECT_EQ(s->address, c.stored) << c.text;
    EXPECT_EQ(slurp(folder / "address.txt"), c.stored) << c.text;
  }
  EXPECT_EQ(parse_card(slurp(folder / "cards" / "0xabcdef0000000000000000000000000000000001.json"))->address,
            "0xabcdef0000000000000000000000000000000001");
  // address.txt readings at open.
  for (auto [text, want] : std::vector<std::pair<std::string, std::string>>{
           {"0X00000000000000000000000000000000000000AB\n", "0x00000000000000000000000000000000000000ab"},
           {"0x000000000000000000000000000000000000001", ""},
           {"0x00000000000000000000000000000000000000/b", ""}}) {
    put(folder / "address.txt", text);
    auto again = mail_open(folder);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->address, want) << text;
  }
}

TEST_F(Store, Cards) {
  fs::path cards = data.base() / "cards";
  fs::create_directories(cards);
  Key32 k{};
  k[0] = 0xab;
  std::string hex = core::hex_lower(k);
  struct Case {
    const char* name;
    std::string text;
    bool readable;
    bool key;
  } cases[] = {
      {"plain", R"({"handle": "bob", "x25519": ")" + hex + R"("})", true, true},
      {"two 0x prefixes", R"({"handle": "bob", "x25519": "0x0x)" + hex + R"("})", true, true},
      {"array form", R"(["bob", "", ")" + hex + R"("])", true, true},
      {"62 digits", R"({"handle": "bob", "x25519": ")" + hex.substr(2) + R"("})", true, false},
      {"upper-case 0X", R"({"handle": "bob", "x25519": "0X)" + hex + R"("})", true, false},
      {"not JSON", "bob", false, false},
      {"no x25519", R"({"handle": "bob"})", false, false},
      {"duplicate", R"({"handle": "bob", "handle": "bob", "x25519": ")" + hex + R"("})", false, false},
  };
  Recipient bob{RecipientKind::Handle, "bob"};
  for (const auto& c : cases) {
    put(cards / "bob.json", c.text);
    auto card = read_card(cards, bob);
    ASSERT_EQ(bool(card), c.readable) << c.name;
    if (!card) continue;
    auto key = card_public_key(*card);
    EXPECT_EQ(bool(key), c.key) << c.name;
    if (key) EXPECT_EQ(*key, k);
    else EXPECT_EQ(key.error().kind, MailErrorKind::BadCard);
  }
  // Written under the handle, the address when it is one, and the name.
  fs::remove_all(cards);
  ASSERT_TRUE(save_card(cards, Mailcard{"carol", "0x000000000000000000000000000000000000001", hex, "carol.hood"}));
  EXPECT_TRUE(fs::exists(cards / "carol.json"));
  EXPECT_TRUE(fs::exists(cards / "carol.hood.json"));
  EXPECT_EQ(std::distance(fs::directory_iterator(cards), fs::directory_iterator()), 2);
  EXPECT_EQ(slurp(cards / "carol.json"), "{\n  \"handle\": \"carol\",\n  \"address\": \"0x000000000000000000000000000000000000001\",\n  \"x25519\": \"" +
                                              hex + "\",\n  \"hood\": \"carol.hood\"\n}");
  // A card whose handle would leave the card folder is refused.
  EXPECT_FALSE(save_card(cards, Mailcard{"../evil", "", hex, ""}));
  EXPECT_FALSE(fs::exists(data.base() / "evil.json"));
}

TEST_F(Store, OwnRecipient) {
  auto s = mail_open(folder);
  ASSERT_TRUE(s);
  s->id.hood = "zed.hood";
  EXPECT_TRUE(is_own_recipient(*s, {RecipientKind::Handle, s->id.handle}));
  EXPECT_TRUE(is_own_recipient(*s, {RecipientKind::Hood, "zed.hood"}));
  EXPECT_FALSE(is_own_recipient(*s, {RecipientKind::Account, "0x00000000000000000000000000000000000000ab"}));
  ASSERT_TRUE(mail_set_address(*s, "0x00000000000000000000000000000000000000AB"));
  EXPECT_TRUE(is_own_recipient(*s, {RecipientKind::Account, "0x00000000000000000000000000000000000000ab"}));
  EXPECT_FALSE(is_own_recipient(*s, {RecipientKind::Handle, "someone"}));
}

TEST_F(Store, MailboxRoundTrip) {
  auto s = mail_open(folder);
  ASSERT_TRUE(s);
  s->mailbox.nonce = 9;
  s->mailbox.letters = {InboxItem{"bafy1", "@a", "@b", "line\n\"q\"", -5, true, "relay", "0.25\u00a2 $QUSD", true, true},
                        InboxItem{"bafy2", "@c", "@d", "", 7, false, "local", "", true, false}};
  ASSERT_TRUE(mailbox_save(*s));
  auto log = mailbox_read(folder / "mailbox.json");
  EXPECT_EQ(log.nonce, 9u);
  EXPECT_EQ(log.letters, s->mailbox.letters);
  // An older mailbox without "verified" reads as unverified.
  put(folder / "mailbox.json", R"({"letters": [{"cid": "b", "from": "@a", "to": "@b", "body": "x", "ts": 1, "me": false, "pin": "local", "postage": "", "gasless": true}]})");
  log = mailbox_read(folder / "mailbox.json");
  ASSERT_EQ(log.letters.size(), 1u);
  EXPECT_FALSE(log.letters[0].verified);
  EXPECT_EQ(log.nonce, 0u);
}

}  // namespace
}  // namespace ombrix::qxmail
