// Blob transport against a loopback fake relay, fake gateways and a fake `ipfs` first on PATH.
#include <chrono>
#include <fstream>

#include <gtest/gtest.h>

#include "kit/fake_relay.h"
#include "mail_fixture.h"
#include "qxmail/cid.h"
#include "qxmail/transport.h"

namespace ombrix::qxmail {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using testkit::FakeRelay;

class Transport : public test::MailTest {
 protected:
  Transport() { fs::create_directories(blocks); }
  fs::path blocks = dir() / "blocks";
  FakeRelay relay;
};

TEST_F(Transport, RelayBase) {
  struct Case {
    std::optional<std::string> env;
    std::optional<std::string> base;
  } cases[] = {{std::nullopt, std::nullopt},
               {"  \t", std::nullopt},
               {" http://r.test/// ", "http://r.test"},
               {"http://r.test/x", "http://r.test/x"}};
  for (const auto& c : cases) {
    ScopedEnv e("OMBRIX_MAIL_RELAY", c.env);
    EXPECT_EQ(relay_base(), c.base);
  }
}

TEST_F(Transport, PublishPins) {
  const std::string bytes = "letter bytes";
  const std::string id = compute_cid(bytes);
  const std::string other = compute_cid(std::string_view("something else"));
  struct Case {
    const char* name;
    std::string ipfs;  // script body
    FakeRelay::Mode relay;
    bool with_relay;
    Pin pin;
  } cases[] = {
      {"no tool, no relay", "exit 1", FakeRelay::Mode::Normal, false, Pin::Local},
      {"tool prints the id", "echo " + id, FakeRelay::Mode::Normal, true, Pin::Ipfs},
      {"tool prints junk, exit 0", "echo 'Error: no daemon'", FakeRelay::Mode::Normal, true, Pin::Relay},
      {"tool hangs", "sleep 5; echo " + id, FakeRelay::Mode::Normal, true, Pin::Relay},
      {"tool exits 1", "echo " + id + "; exit 1", FakeRelay::Mode::Normal, true, Pin::Relay},
      {"tool prints another valid id", "echo " + other, FakeRelay::Mode::Normal, true, Pin::Relay},
      {"relay answers 500", "exit 1", FakeRelay::Mode::Status500, true, Pin::Local},
  };
  for (const auto& c : cases) {
    set_ipfs(c.ipfs);
    relay.set_mode(c.relay);
    relay.http().clear_journal();
    ScopedEnv e("OMBRIX_MAIL_RELAY", c.with_relay ? std::optional(relay.url()) : std::nullopt);
    auto t0 = std::chrono::steady_clock::now();
    auto p = publish_blob(blocks, bytes);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    ASSERT_TRUE(p) << c.name;
    EXPECT_EQ(p->cid, id) << c.name;
    EXPECT_EQ(p->pin, c.pin) << c.name;
    EXPECT_LT(ms, 4500) << c.name << ": the tool is stopped after 3 s";
    EXPECT_EQ(testkit::slurp(blocks / id), bytes);
    if (c.pin == Pin::Relay) {
      EXPECT_EQ(relay.pins().at(id), bytes) << c.name;
      EXPECT_EQ(relay.http().last("POST", "/pin")->header("content-type"), "application/json");
    }
  }
}

TEST_F(Transport, PublishKeepsAnExistingBlockAndFailsOnAnUnwritableFolder) {
  const std::string bytes = "same";
  auto a = publish_blob(blocks, bytes);
  ASSERT_TRUE(a);
  auto before = fs::last_write_time(blocks / a->cid);
  auto b = publish_blob(blocks, bytes);
  ASSERT_TRUE(b);
  EXPECT_EQ(a->cid, b->cid);
  EXPECT_EQ(fs::last_write_time(blocks / a->cid), before);
  std::ofstream(dir() / "not-a-folder") << "x";
  auto bad = publish_blob(dir() / "not-a-folder", bytes);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, MailErrorKind::Io);
}

TEST_F(Transport, FetchSources) {
  const std::string bytes = "the blob";
  const std::string id = compute_cid(bytes);
  ScopedEnv e("OMBRIX_MAIL_RELAY", relay.url());

  // Well-formed but held nowhere: relay, then the three gateways, then Missing.
  auto m = fetch_blob(blocks, id);
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error().kind, MailErrorKind::Missing);
  EXPECT_EQ(relay.journal_lines(), std::vector<std::string>{"GET /ipfs/" + id});
  std::vector<std::string> gw;
  for (const auto& r : gateway.journal()) gw.push_back(r.path);
  EXPECT_EQ(gw, (std::vector<std::string>{"/g1/ipfs/" + id, "/g2/ipfs/" + id, "/g3/ipfs/" + id}));

  // The relay answers other bytes: skipped; the second gateway has the blob, and the damaged
  // local copy is replaced.
  std::ofstream(blocks / id) << "damaged";
  relay.set_mode(FakeRelay::Mode::OtherBytes);
  gateway.on("GET", "/g1/ipfs/" + id, {.status = 200, .body = "wrong"});
  gateway.on("GET", "/g2/ipfs/" + id, {.status = 200, .body = bytes});
  auto f = fetch_blob(blocks, "  " + id + "\n");
  ASSERT_TRUE(f);
  EXPECT_EQ(*f, bytes);
  EXPECT_EQ(testkit::slurp(blocks / id), bytes);

  // Now local: no network at all.
  relay.http().clear_journal();
  gateway.clear_journal();
  EXPECT_EQ(fetch_blob(blocks, id).value(), bytes);
  EXPECT_TRUE(relay.journal_lines().empty());
  EXPECT_TRUE(gateway.journal().empty());

  // The relay serves a pinned blob.
  relay.set_mode(FakeRelay::Mode::Normal);
  const std::string pinned = "pinned at the relay";
  relay.keep(compute_cid(pinned), pinned);
  EXPECT_EQ(fetch_blob(blocks, compute_cid(pinned)).value(), pinned);
}

TEST_F(Transport, BadIdsTouchNothing) {
  ScopedEnv e("OMBRIX_MAIL_RELAY", relay.url());
  std::string good = compute_cid(std::string_view("x"));
  for (std::string bad : {"b" + std::string(48, 'a'), "b" + std::string(80, 'a'), good.substr(0, 58) + "A",
                          good.substr(0, 58) + "0", "a" + good.substr(1), std::string("../../etc/passwd")}) {
    auto r = fetch_blob(blocks, bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().kind, MailErrorKind::BadCid) << bad;
  }
  EXPECT_TRUE(relay.journal_lines().empty());
  EXPECT_TRUE(gateway.journal().empty());
}

TEST_F(Transport, OversizedBodiesAreRefused) {
  std::string big(kMaxRelayBody + 1, 'z');
  std::string id = compute_cid(big);
  gateway.on("GET", "/g1/ipfs/" + id, {.status = 200, .body = big});
  auto r = fetch_blob(blocks, id);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, MailErrorKind::Missing);
  EXPECT_FALSE(fs::exists(blocks / id));
}

TEST_F(Transport, ListingsTakeOnlyWellShapedIds) {
  std::string a = compute_cid(std::string_view("a")), b = compute_cid(std::string_view("b"));
  EXPECT_EQ(inbox_listing_ids(R"({"cids": [1, null, "nope", ")" + a + R"(", {"x": 1}, " )" + b + R"( "]})"),
            (std::vector<std::string>{a, " " + b + " "}));
  for (const char* body : {"not json", "[]", R"({"cids": 5})", R"({"other": []})"})
    EXPECT_FALSE(inbox_listing_ids(body)) << body;
  EXPECT_EQ(inbox_listing_ids(R"({"cids": []})"), std::vector<std::string>{});
  std::ofstream(blocks / a) << "a";
  std::ofstream(blocks / "notes.txt") << "x";
  fs::create_directories(blocks / b);
  auto ids = list_block_cids(blocks);
  std::vector<std::string> want{a, b};
  std::sort(ids.begin(), ids.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(ids, want);
  EXPECT_TRUE(list_block_cids(dir() / "missing").empty());
}

}  // namespace
}  // namespace ombrix::qxmail
