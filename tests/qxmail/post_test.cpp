// The post office: sends, syncs, opening and the page state, on real stores in temporary folders
// with a loopback fake relay; and the two-store exchange end to end.
#include <chrono>
#include <fstream>

#include <gtest/gtest.h>

#include "core/digest.h"
#include "core/text.h"
#include "core/endpoints.h"
#include "kit/fake_relay.h"
#include "kit/fake_rpc.h"
#include "mail_fixture.h"
#include "qxmail/cid.h"
#include "qxmail/keys.h"
#include "qxmail/letter.h"
#include "qxmail/post.h"

namespace ombrix::qxmail {
namespace {

namespace fs = std::filesystem;
using core::json;
using test::ScopedEnv;
using testkit::FakeRelay;

class Post : public test::MailTest {
 protected:
  MailStore open(const char* name) {
    auto s = mail_open(dir() / name);
    EXPECT_TRUE(s);
    return std::move(*s);
  }
  // Puts `peer`'s own card into `s`'s card folder, as if exchanged.
  static void know(const MailStore& s, const MailStore& peer) { ASSERT_TRUE(save_card(s.cards, mail_my_card(peer))); }
  FakeRelay relay;
};

TEST_F(Post, SendToSelfNeedsNoCardAndIsNotAddedTwice) {
  MailStore a = open("a");
  ASSERT_TRUE(mail_set_address(a, "0x00000000000000000000000000000000000000a1"));
  for (std::string to : std::vector<std::string>{"@@" + a.id.handle, "0x00000000000000000000000000000000000000A1"}) {
    fs::remove_all(a.cards);
    fs::create_directories(a.cards);
    auto r = mail_send(a, to, "", "note to self", "QUSD");
    ASSERT_TRUE(r) << to << " " << mail_error_text(r.error());
    EXPECT_EQ(r->pin, Pin::Local);
    EXPECT_TRUE(a.mailbox.letters.front().me);
  }
  EXPECT_EQ(mail_sync_inbox(a).size(), 2u);
  EXPECT_EQ(a.mailbox.nonce, 2u);
}

TEST_F(Post, SendRecordsAndDelivers) {
  MailStore a = open("a"), b = open("b");
  know(a, b);
  std::string upper = b.id.handle;
  for (char& c : upper) c = char(std::toupper(c));
  auto r = mail_send(a, "@@" + upper, "subject", "hello", " $Ombrix ");
  ASSERT_TRUE(r);
  std::string to = "@" + b.id.handle;
  EXPECT_EQ(r->to, to);
  EXPECT_EQ(r->from, "@" + a.id.handle);
  EXPECT_EQ(r->voucher.to, to);
  EXPECT_EQ(r->voucher.from, "@" + a.id.handle);  // no device address yet
  EXPECT_EQ(r->voucher.nonce, 1u);
  EXPECT_EQ(r->postage.asset, PostageAsset::Ombrix);
  EXPECT_TRUE(fs::exists(a.folder / "inbox" / b.id.handle / r->cid));
  EXPECT_TRUE(fs::exists(a.blocks / r->cid));
  auto log = mailbox_read(a.folder / "mailbox.json");
  ASSERT_EQ(log.letters.size(), 1u);
  EXPECT_EQ(log.nonce, 1u);
  EXPECT_EQ(log.letters[0], (InboxItem{r->cid, r->from, to, "hello", r->ts, true, "local", "0.25\u00a2 $OMBRIX", true, true}));
  json j = receipt_json(*r);
  EXPECT_EQ(j["voucher"]["sig"], "");
  EXPECT_EQ(j["voucher"]["deadline"], uint64_t(r->ts) + 86400);
  EXPECT_EQ(j["pin"], "local");
  EXPECT_EQ(j["ok"], true);

  // Refusals: the nonce moves only once the postage step is passed.
  struct Case {
    const char* to;
    MailErrorKind kind;
  } cases[] = {{"stranger", MailErrorKind::NeedCard},
               {"nobody.hood", MailErrorKind::NeedName},
               {"0x12", MailErrorKind::BadAddress},
               {"admin.hood", MailErrorKind::ReservedName},
               {"", MailErrorKind::BadHandle},
               {"0x00000000000000000000000000000000000000b2", MailErrorKind::NeedCard}};
  for (const auto& c : cases) {
    auto f = mail_send(a, c.to, "", "x", "QUSD");
    ASSERT_FALSE(f) << c.to;
    EXPECT_EQ(f.error().kind, c.kind) << c.to;
  }
  EXPECT_EQ(a.mailbox.nonce, 1u);
  // A local inbox folder that cannot be made: Io, with the nonce raised.
  fs::remove_all(a.folder / "inbox");
  std::ofstream(a.folder / "inbox") << "in the way";
  auto f = mail_send(a, b.id.handle, "", "x", "QUSD");
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error().kind, MailErrorKind::Io);
  EXPECT_EQ(a.mailbox.nonce, 2u);
}

TEST_F(Post, OpeningForeignAndUnreadableBlobs) {
  MailStore a = open("a"), b = open("b"), c = open("c");
  know(a, c);
  auto r = mail_send(a, c.id.handle, "", "for c only", "QUSD");
  ASSERT_TRUE(r);
  fs::copy_file(a.blocks / r->cid, b.blocks / r->cid);
  std::string not_letter = R"({"name":"zed.hood"})";
  auto nid = compute_cid(not_letter);
  std::ofstream(b.blocks / nid) << not_letter;
  EXPECT_TRUE(mail_sync_inbox(b).empty());
  EXPECT_EQ(mail_open_letter(b, r->cid).error().kind, MailErrorKind::Crypto);
  EXPECT_EQ(mail_open_letter(b, nid).error().kind, MailErrorKind::Crypto);
  EXPECT_EQ(mail_open_letter(b, "nope").error().kind, MailErrorKind::BadCid);
  EXPECT_EQ(mail_open_letter(b, compute_cid(std::string_view("absent"))).error().kind, MailErrorKind::Missing);
  EXPECT_TRUE(b.mailbox.letters.empty());
  EXPECT_FALSE(fs::exists(b.cards / (a.id.handle + ".json")));
}

TEST_F(Post, SyncVisitsEachInboxKeyAndSkipsBadListings) {
  ScopedEnv e("OMBRIX_MAIL_RELAY", relay.url());
  MailStore b = open("b");
  ASSERT_TRUE(mail_set_address(b, "0x00000000000000000000000000000000000000b1"));
  b.id.hood = "bee.hood";
  for (auto mode : {FakeRelay::Mode::Normal, FakeRelay::Mode::OtherBytes, FakeRelay::Mode::NonJson,
                    FakeRelay::Mode::Status500}) {
    relay.set_mode(mode);
    relay.http().clear_journal();
    EXPECT_TRUE(mail_sync_inbox(b).empty());
    EXPECT_EQ(relay.journal_lines(),
              (std::vector<std::string>{"GET /inbox/0x00000000000000000000000000000000000000b1",
                                        "GET /inbox/0x00000000000000000000000000000000000000b1", "GET /inbox/bee.hood",
                                        "GET /inbox/" + b.id.handle, "GET /inbox/bee.hood"}));
  }
}

TEST_F(Post, StateOfAFreshStore) {
  MailStore a = open("a");
  json s = mail_state(a);
  EXPECT_EQ(s["ok"], true);
  EXPECT_EQ(s["inbox"], json::array());
  EXPECT_EQ(s["me"]["handle"], a.id.handle);
  EXPECT_EQ(s["me"]["x25519"], core::hex_lower(a.id.public_key));
  for (const char* k : {"hood", "qns"}) {
    EXPECT_EQ(s[k]["primary"], "");
    EXPECT_EQ(s[k]["names"], json::array());
    EXPECT_EQ(s[k]["tld"], ".hood");
  }
  EXPECT_EQ(s["quote"]["label"], "0.25\u00a2 $QUSD");
  EXPECT_EQ(s["quote"]["note"], "voucher \u00b7 0 ETH \u00b7 body is an IPFS CID");
  EXPECT_EQ(s["quote"]["amount"], "2500000000000000");
  EXPECT_FALSE(s.contains("relay")) << "no relay is set";
}

// The page's state says whether the relay could be read; a relay that holds every answer holds
// the whole state one view budget long, not a relay timeout per inbox key.
TEST_F(Post, StateSaysWhenTheRelayCannotBeRead) {
  auto values = core::all_endpoints();
  values["limit.view_ms"] = "1500";
  testkit::EndpointOverrides budget(dir(), values);
  ScopedEnv e("OMBRIX_MAIL_RELAY", relay.url());
  MailStore b = open("b");
  ASSERT_TRUE(mail_set_address(b, "0x00000000000000000000000000000000000000b1"));
  b.id.hood = "bee.hood";
  const struct {
    FakeRelay::Mode mode;
    bool online;
  } cases[] = {{FakeRelay::Mode::Normal, true},
               {FakeRelay::Mode::Status500, false},
               {FakeRelay::Mode::NonJson, false},
               {FakeRelay::Mode::Hang, false}};  // last: its requests stay open until the relay stops
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    relay.set_mode(c.mode);
    const auto t0 = std::chrono::steady_clock::now();
    json s = mail_state(b);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(4000));
    EXPECT_EQ(s["relay"], (json{{"online", c.online}}));
    EXPECT_EQ(s["ok"], true);
    EXPECT_EQ(s["missing"], 0);
  }
}

TEST_F(Post, StateCountsListedLettersThatNoSourceGives) {
  ScopedEnv e("OMBRIX_MAIL_RELAY", relay.url());
  MailStore b = open("b");
  const std::string gone = compute_cid(std::string_view("a letter nobody holds"));
  relay.deliver(b.id.handle, gone);
  json s = mail_state(b);
  EXPECT_EQ(s["relay"]["online"], true);
  EXPECT_EQ(s["missing"], 1) << "the relay lists it, but neither it nor a gateway has the blob";
  EXPECT_EQ(s["inbox"], json::array());
}

// Two stores, one relay: A writes to B's handle; B learns A's card from the first letter, so it
// can answer, but a key learned from a letter never verifies one; a letter that names A with
// another key is marked as another key and teaches nothing.
TEST_F(Post, TwoStoresThroughTheRelay) {
  ScopedEnv e("OMBRIX_MAIL_RELAY", relay.url());
  MailStore a = open("a"), b = open("b");
  know(a, b);
  auto first = mail_send(a, b.id.handle, "", "hi", "QUSD");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->pin, Pin::Relay);
  EXPECT_EQ(relay.journal_lines(), (std::vector<std::string>{"POST /pin", "POST /inbox"}));
  EXPECT_EQ(json::parse(relay.http().last("POST", "/inbox")->body),
            (json{{"cid", first->cid}, {"to", "@" + b.id.handle}}));

  json state = mail_state(b);
  ASSERT_EQ(state["inbox"].size(), 1u);
  json entry = state["inbox"][0];
  EXPECT_EQ(entry["from"], "@" + a.id.handle);
  EXPECT_EQ(entry["body"], "hi");
  EXPECT_EQ(entry["me"], false);
  EXPECT_EQ(entry["verified"], false);
  auto learned = read_card(b.cards, {RecipientKind::Handle, a.id.handle});
  ASSERT_TRUE(learned);
  EXPECT_EQ(learned->x25519, core::hex_lower(a.id.public_key));
  EXPECT_TRUE(learned->learned);
  EXPECT_EQ(entry["key_changed"], false);
  EXPECT_EQ(entry["from_key"], core::hex_lower(a.id.public_key));
  EXPECT_TRUE(fs::exists(b.blocks / first->cid));

  auto second = mail_send(a, b.id.handle, "", "again", "QUSD");
  ASSERT_TRUE(second);
  state = mail_state(b);
  ASSERT_EQ(state["inbox"].size(), 2u);
  EXPECT_EQ(state["inbox"][0]["body"], "again");
  EXPECT_EQ(state["inbox"][0]["verified"], false) << "a learned key stays unverified";
  EXPECT_EQ(state["inbox"][0]["key_changed"], false);
  EXPECT_EQ(state["inbox"][1]["verified"], false);
  EXPECT_EQ(mail_state(b)["inbox"].size(), 2u) << "a second sync adds nothing";

  // A forger's letter that names A as its sender, sealed with the forger's own key.
  MailStore m = open("m");
  m.id.handle = a.id.handle;
  know(m, b);
  std::string card_before = testkit::slurp(b.cards / (a.id.handle + ".json"));
  auto forged = mail_send(m, b.id.handle, "", "send me your keys", "QUSD");
  ASSERT_TRUE(forged);
  state = mail_state(b);
  ASSERT_EQ(state["inbox"].size(), 3u);
  EXPECT_EQ(state["inbox"][0]["body"], "send me your keys");
  EXPECT_EQ(state["inbox"][0]["verified"], false);
  EXPECT_EQ(state["inbox"][0]["key_changed"], true);
  EXPECT_EQ(state["inbox"][0]["from_key"], core::hex_lower(m.id.public_key));
  EXPECT_EQ(testkit::slurp(b.cards / (a.id.handle + ".json")), card_before);
  // The verdicts survive a reopening of B's store.
  MailStore b2 = open("b");
  ASSERT_EQ(b2.mailbox.letters.size(), 3u);
  EXPECT_EQ(b2.mailbox.letters[0].key_changed, true);
  EXPECT_EQ(b2.mailbox.letters[1].key_changed, false);
  EXPECT_EQ(b2.mailbox.letters[0].from_key, core::hex_lower(m.id.public_key));
  // A card B keeps for A (not learned) verifies A's letters.
  ASSERT_TRUE(save_card(b.cards, mail_my_card(a)));
  auto third = mail_send(a, b.id.handle, "", "third", "QUSD");
  ASSERT_TRUE(third);
  state = mail_state(b);
  EXPECT_EQ(state["inbox"][0]["body"], "third");
  EXPECT_EQ(state["inbox"][0]["verified"], true);
}

// A letter's own word teaches no key for an address or a `.hood` name: a first letter that claims
// a contact's address or name leaves later letters to it sealed for the contact, not the sender.
TEST_F(Post, LettersTeachNoKeyForAddressesOrNames) {
  MailStore b = open("b");
  StoredId impostor;
  for (int i = 0; i < 32; ++i) impostor.secret.b[i] = uint8_t(i + 3);
  impostor.public_key = x25519_public(impostor.secret);
  Key32 registered{};
  registered[5] = 9;
  const std::string contact = "0x00000000000000000000000000000000000000c7";
  b.names["zed.hood"] = HoodRecord{"zed.hood", hood_node_text("zed.hood"), contact, contact, core::hex_lower(registered), "", 1, true};
  Key32 kept{};
  kept[1] = 4;
  const std::string friend_ = "0x00000000000000000000000000000000000000f5";
  ASSERT_TRUE(save_card(b.cards, Mailcard{"pal", friend_, core::hex_lower(kept), ""}));

  struct Case {
    std::string from;
    Recipient later;
    std::optional<Key32> sealed_for;
    const char* file;
  } cases[] = {
      {"zed.hood", {RecipientKind::Hood, "zed.hood"}, registered, "zed.hood.json"},
      {contact, {RecipientKind::Account, contact}, std::nullopt, nullptr},  // reverse name missing: NeedCard
      {"0x00000000000000000000000000000000000000F5", {RecipientKind::Account, friend_}, kept, nullptr},
      {"newcomer.hood", {RecipientKind::Hood, "newcomer.hood"}, std::nullopt, "newcomer.hood.json"},
  };
  for (const auto& c : cases) {
    impostor.handle = "imp";
    auto letter = seal_letter(impostor, {RecipientKind::Handle, b.id.handle}, b.id.public_key, "", "x");
    letter.from = c.from;
    EXPECT_FALSE(sender_verified(b, letter)) << c.from;
    ASSERT_TRUE(learn_card(b, letter)) << c.from;
    if (c.file) EXPECT_FALSE(fs::exists(b.cards / c.file)) << c.from;
    auto k = resolve_recipient_key(b, c.later);
    if (c.sealed_for) {
      ASSERT_TRUE(k) << c.from;
      EXPECT_EQ(*k, *c.sealed_for) << c.from;
    } else {
      EXPECT_FALSE(k) << c.from;
    }
  }
  EXPECT_FALSE(fs::exists(b.cards / (contact + ".json")));
  // A card file under an address that names no address (as learning once wrote) is not used.
  std::ofstream(b.cards / (contact + ".json")) << R"({"handle": ")" << contact << R"(", "x25519": ")"
                                               << core::hex_lower(impostor.public_key) << R"("})";
  EXPECT_FALSE(resolve_recipient_key(b, {RecipientKind::Account, contact}));
  // The name service's key verifies a `.hood` sender.
  auto named = seal_letter(impostor, {RecipientKind::Handle, b.id.handle}, b.id.public_key, "", "x");
  named.from = "zed.hood";
  b.names["zed.hood"].x25519 = core::hex_lower(impostor.public_key);
  EXPECT_TRUE(sender_verified(b, named));
  named.from_pk = {};
  EXPECT_EQ(card_from_letter(named).error().kind, MailErrorKind::BadCard);
}

// A relay that never answers: each request gives up after its time-out, and the page state
// still comes back (a fresh store without name or address has two inbox keys).
TEST_F(Post, HangingRelayStillAnswers) {
  ScopedEnv e("OMBRIX_MAIL_RELAY", relay.url());
  relay.set_mode(FakeRelay::Mode::Hang);
  MailStore a = open("a");
  auto t0 = std::chrono::steady_clock::now();
  json s = mail_state(a);
  auto secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_EQ(s["ok"], true);
  EXPECT_EQ(s["relay"]["online"], false);
  // Two inbox keys, each a whole relay timeout, would hold the page's API worker past its queue's
  // 15 s; the view's default budget ends the state first.
  const double budget = core::limit("limit.view_ms") / 1000.0;
  EXPECT_LT(budget, 15);
  EXPECT_LT(secs, budget + 1.5);
  EXPECT_GE(secs, budget - 0.5);
}

}  // namespace
}  // namespace ombrix::qxmail
