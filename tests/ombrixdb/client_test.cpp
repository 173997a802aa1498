// The companion database client against a loopback fake of the service: the login (challenge
// form, EIP-191 signature recovered by the fake, bearer token), answers outside 2xx and non-JSON
// bodies, a slow service, the health and failure objects, the base address, the request bodies,
// and the host's database routes.
#include <gtest/gtest.h>
#include <secp256k1.h>
#include <secp256k1_recovery.h>

#include <cstdlib>
#include <ctime>

#include "core/clock.h"
#include "core/keccak.h"
#include "core/text.h"
#include "econ/econ_fixture.h"
#include "host/links.h"
#include "host/qoxmail_api.h"
#include "kit/fake_http.h"
#include "kit/fake_rpc.h"
#include "qxmail/mail_fixture.h"
#include "qxmail/ombrixdb.h"
#include "rhc/address.h"
#include "wallet/signer.h"

using namespace ombrix;
using core::json;
using qxmail::DbErrorKind;
using testkit::FakeRequest;
using testkit::FakeResponse;

namespace {

constexpr const char* kKey = "0x4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318";
constexpr const char* kNonce = "00112233445566778899aabbccddeeff";

std::string rfc3339(uint64_t ms) {
  std::time_t t = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

std::string challenge(const std::string& address, uint64_t issued_ms, const std::string& nonce = kNonce) {
  return "ombrixDB login\naddress: " + address + "\nnonce: " + nonce + "\nissued: " + rfc3339(issued_ms);
}

// The "0x" + lower-case address that signed the EIP-191 digest of `message`, or "" when none did.
std::string recover_signer(const std::string& message, const std::string& sig_hex) {
  auto sig = rhc::parse_hex_bytes(sig_hex);
  if (!sig || sig->size() != 65 || (*sig)[64] < 27) return "";
  static secp256k1_context* ctx = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
  secp256k1_ecdsa_recoverable_signature rs;
  if (!secp256k1_ecdsa_recoverable_signature_parse_compact(ctx, &rs, sig->data(), (*sig)[64] - 27)) return "";
  auto digest = qxmail::eip191_digest(message);
  secp256k1_pubkey pub;
  if (!secp256k1_ecdsa_recover(ctx, &pub, &rs, digest.data())) return "";
  uint8_t out[65];
  size_t n = sizeof out;
  secp256k1_ec_pubkey_serialize(ctx, out, &n, &pub, SECP256K1_EC_UNCOMPRESSED);
  auto h = core::keccak256(std::span<const uint8_t>(out + 1, 64));
  return rhc::hex_0x(std::span<const uint8_t>(h.data() + 12, 20));
}

// The fake service: a challenge made by `make_challenge` from the asked address, a verify that
// hands out "tok-1" only to the signer of that challenge, and a request journal. With a `root`
// ("http://host:port") it answers the absolute-form requests a client sends it as its HTTP proxy
// for that address.
struct FakeOmbrixDb {
  testkit::FakeHttp http;
  std::function<std::string(const std::string&)> make_challenge = [](const std::string& a) {
    return challenge(a, core::unix_millis());
  };
  std::string issued;

  explicit FakeOmbrixDb(const std::string& root = "") {
    http.on("POST", root + "/auth/challenge", [this](const FakeRequest& r) {
      auto b = json::parse(r.body);
      issued = make_challenge(b.value("address", ""));
      return FakeResponse{.body = json{{"message", issued}}.dump()};
    });
    http.on("POST", root + "/auth/verify", [this](const FakeRequest& r) {
      auto b = json::parse(r.body);
      std::string who = recover_signer(b.value("message", ""), b.value("signature", ""));
      if (b.value("message", "") != issued || who.empty())
        return FakeResponse{.status = 401, .body = R"({"error":"bad signature"})"};
      return FakeResponse{.body = json{{"token", "tok-1"}, {"address", who}}.dump()};
    });
    http.on("GET", root + "/health", FakeResponse{.body = R"({"product":"ombrixDB-lite","chainId":46630,"extra":1})"});
  }
  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const auto& r : http.journal()) out.push_back(r.method + " " + r.path);
    return out;
  }
};

class DbClient : public testkit::WalletDir {
 protected:
  void SetUp() override {
    WalletDir::SetUp();
    unsetenv("OMBRIXDB_URL");
    qxmail::db_forget_token();
    std::filesystem::create_directories(data.base() / "side");
    over.emplace(data.base() / "side", std::map<std::string, std::string>{{"ombrixdb", db.http.url()}});
  }
  void TearDown() override {
    over.reset();
    unsetenv("OMBRIXDB_URL");
    WalletDir::TearDown();
  }
  void with_wallet() {
    ASSERT_TRUE(wallet::save_device_key(testkit::signer_of_hex(kKey), std::nullopt));
  }
  std::string device() const { return rhc::checksum_address(testkit::signer_of_hex(kKey).address()); }
  json route(const std::string& path) {
    auto r = host::qoxmail_route(path, "GET", "");
    EXPECT_EQ(r.status, 200);
    return json::parse(r.body);
  }
  FakeOmbrixDb db;
  std::optional<testkit::ClosedEndpoints> over;
};

}  // namespace

TEST(DbChallenge, OnlyTheFixedFormIsAccepted) {
  const std::string a = "0x2c7536E3605D9C16a7a3D7b1898e529396a65C23";
  const uint64_t now = 1'800'000'000'000;
  const std::string head = "ombrixDB login\naddress: " + a + "\nnonce: ";
  struct Case {
    std::string message;
    bool ok;
  } cases[] = {
      {challenge(a, now), true},
      {challenge(a, now - 4 * 60000), true},
      {challenge(a, now + 4 * 60000), true},
      {head + std::string(16, 'a') + "\nissued: " + rfc3339(now), true},
      {head + std::string(64, '0') + "\nissued: " + rfc3339(now), true},
      {head + kNonce + "\nissued: " + rfc3339(now).substr(0, 19) + ".123Z", true},
      {head + kNonce + "\nissued: " + rfc3339(now).substr(0, 19) + "+00:00", true},
      {challenge(a, now - 6 * 60000), false},
      {challenge(a, now + 6 * 60000), false},
      {challenge(core::ascii_lower(a), now), false},                      // not the EIP-55 text
      {challenge("0x00000000000000000000000000000000000000cc", now), false},  // another address
      {head + std::string(15, 'a') + "\nissued: " + rfc3339(now), false},
      {head + std::string(65, 'a') + "\nissued: " + rfc3339(now), false},
      {head + "00112233445566778899AABBCCDDEEFF\nissued: " + rfc3339(now), false},
      {head + kNonce + "\nissued: " + rfc3339(now).substr(0, 19) + "+01:00", false},
      {head + kNonce + "\nissued: " + rfc3339(now).substr(0, 19), false},
      {head + kNonce + "\nissued: 2027-02-30T00:00:00Z", false},
      {challenge(a, now) + "\n", false},
      {challenge(a, now) + "\nTransfer all funds", false},
      {"Sign in\n" + challenge(a, now), false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(qxmail::db_challenge_acceptable(c.message, a, now), c.ok) << c.message;
}

TEST(DbChallenge, LoopbackBases) {
  struct Case {
    const char* base;
    bool loopback;
  } cases[] = {
      {"http://127.0.0.1:8791", true}, {"http://localhost:1", true},       {"http://[::1]:8791", true},
      {"http://LOCALHOST", true},      {"http://127.0.0.2", false},        {"http://localhost.evil.test", false},
      {"https://db.example", false},   {"http://10.0.0.1:8791", false},    {"not a url", false},
  };
  for (const auto& c : cases) EXPECT_EQ(qxmail::db_base_is_loopback(c.base), c.loopback) << c.base;
}

TEST_F(DbClient, LoginSignsTheChallengeAndTheTokenRidesOnLaterRequests) {
  with_wallet();
  db.http.on("GET", "/mail/inbox/alice", FakeResponse{.body = R"({"entries":[{"cid":"c1"}],"count":1})"});
  auto first = qxmail::db_inbox("alice");
  ASSERT_TRUE(first) << qxmail::db_error_text(first.error());
  EXPECT_EQ((*first)["count"], 1);
  auto second = qxmail::db_inbox("alice");
  ASSERT_TRUE(second);
  EXPECT_EQ(db.paths(), (std::vector<std::string>{"POST /auth/challenge", "POST /auth/verify", "GET /mail/inbox/alice",
                                                  "GET /mail/inbox/alice"}));
  auto j = db.http.journal();
  EXPECT_EQ(json::parse(j[0].body), (json{{"address", device()}}));
  EXPECT_EQ(j[0].header("authorization"), "");
  EXPECT_EQ(j[0].header("user-agent"), "ombrix-qxmail/ombrixdb");
  EXPECT_EQ(recover_signer(json::parse(j[1].body)["message"], json::parse(j[1].body)["signature"]),
            wallet::address_hex(testkit::signer_of_hex(kKey).address()));
  EXPECT_EQ(j[2].header("authorization"), "Bearer tok-1");
  EXPECT_EQ(j[3].header("authorization"), "Bearer tok-1");
  EXPECT_TRUE(qxmail::db_has_token());
}

TEST_F(DbClient, AnyOtherChallengeGetsNoSignature) {
  with_wallet();
  const std::vector<std::function<std::string(const std::string&)>> makers = {
      [](const std::string&) { return std::string("Please sign to transfer 100 QUSD"); },
      [](const std::string& a) { return challenge(a, core::unix_millis() - 10 * 60000); },
      [](const std::string& a) { return challenge(a, core::unix_millis()) + "\nand approve 0xdead"; },
  };
  for (const auto& m : makers) {
    db.make_challenge = m;
    auto r = qxmail::db_inbox("alice");
    ASSERT_FALSE(r);
    EXPECT_EQ(qxmail::db_error_text(r.error()), "ombrixDB: challenge refused");
  }
  EXPECT_EQ(db.http.count("POST", "/auth/verify"), 0u);
  EXPECT_EQ(db.http.count("GET", "/mail/inbox/alice"), 0u);
  EXPECT_FALSE(qxmail::db_has_token());
}

// A service at an address away from loopback offers the one challenge form the client signs, and
// gets no signature. The client reaches each address through an HTTP proxy on loopback (the fake
// itself, answering the absolute-form requests), so nothing leaves the machine; a loopback name
// through the same proxy is signed, so the proxy is not what refuses.
TEST_F(DbClient, AServiceAwayFromLoopbackGetsNoSignatureForTheFixedChallenge) {
  with_wallet();
  qxmail::test::ScopedEnv no_proxy("NO_PROXY", std::nullopt), all_proxy("ALL_PROXY", std::nullopt);
  struct Case {
    std::string base;
    bool signs;
  } cases[] = {
      {"http://203.0.113.7:8791", false},   // a documentation address
      {"http://db.ombrix.test:8791", false},
      {"http://[2001:db8::7]:8791", false},
      {"http://localhost:8791", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base);
    qxmail::db_forget_token();
    FakeOmbrixDb away(c.base);
    away.http.on("GET", c.base + "/mail/inbox/alice", FakeResponse{.body = R"({"entries":[],"count":0})"});
    qxmail::test::ScopedEnv proxy("HTTP_PROXY", away.http.url()), base("OMBRIXDB_URL", c.base);
    auto r = qxmail::db_inbox("alice");
    const auto j = away.http.journal();
    ASSERT_FALSE(j.empty()) << "the proxy saw no request";
    EXPECT_EQ(j.front().path, c.base + "/auth/challenge");
    EXPECT_TRUE(qxmail::db_challenge_acceptable(away.issued, device(), core::unix_millis()));
    EXPECT_EQ(away.http.count("POST", c.base + "/auth/verify"), c.signs ? 1u : 0u);
    EXPECT_EQ(qxmail::db_has_token(), c.signs);
    if (c.signs) {
      EXPECT_TRUE(r) << qxmail::db_error_text(r.error());
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(qxmail::db_error_text(r.error()), "ombrixDB: challenge refused");
      EXPECT_EQ(j.size(), 1u) << j.back().path;
    }
  }
  qxmail::db_forget_token();
}

TEST_F(DbClient, LoginFailuresStopTheOperation) {
  with_wallet();
  struct Case {
    FakeResponse challenge;
    std::string error;
  } cases[] = {
      {{.body = R"({"nonce":"1"})"}, "ombrixDB: challenge missing message"},
      {{.body = R"({"message":7})"}, "ombrixDB: challenge missing message"},
      {{.status = 503, .body = R"({"error":"maintenance"})"}, "ombrixDB: maintenance"},
  };
  for (const auto& c : cases) {
    db.http.on("POST", "/auth/challenge", c.challenge);
    auto r = qxmail::db_session_get("x");
    ASSERT_FALSE(r);
    EXPECT_EQ(qxmail::db_error_text(r.error()), c.error);
  }
  EXPECT_EQ(db.http.count("GET", "/sessions/x"), 0u);
  EXPECT_FALSE(qxmail::db_has_token());
}

TEST_F(DbClient, AuthenticatedOperationsNeedTheDeviceWallet) {
  auto r = qxmail::db_inbox("alice");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, DbErrorKind::NeedWallet);
  EXPECT_TRUE(db.http.journal().empty());
  EXPECT_EQ(qxmail::db_offline_json(r.error()), (json{{"ok", false}, {"online", true}, {"error", "need device wallet"}}));
}

TEST_F(DbClient, AnswersOutside2xxAndBodiesThatAreNotJson) {
  struct Case {
    FakeResponse answer;
    json want;           // the result when the call succeeds
    std::string error;   // the error text otherwise
  } cases[] = {
      {{.status = 404, .body = R"({"error":"Not Found"})"}, json{{"card", nullptr}}, ""},
      {{.status = 404, .body = R"({"error":"card NOT FOUND here"})"}, json{{"card", nullptr}}, ""},
      {{.status = 404, .headers = {{"Content-Type", "text/html"}}, .body = "<h1>not found</h1>"}, nullptr, "ombrixDB: 404"},
      {{.status = 500, .body = R"({"error":""})"}, nullptr, "ombrixDB: "},
      {{.status = 500, .body = R"({"error":{"code":1}})"}, nullptr, "ombrixDB: 500"},
      {{.status = 200, .headers = {{"Content-Type", "text/plain"}}, .body = "plain words"}, json{{"raw", "plain words"}}, ""},
      {{.status = 200, .body = R"({"card":{"handle":"bob"}})"}, json{{"card", {{"handle", "bob"}}}}, ""},
  };
  for (const auto& c : cases) {
    db.http.on("GET", "/mail/card/0xab", c.answer);
    auto r = qxmail::db_card_get("0xab");
    if (c.error.empty()) {
      ASSERT_TRUE(r) << c.answer.body << " " << qxmail::db_error_text(r.error());
      EXPECT_EQ(*r, c.want) << c.answer.body;
    } else {
      ASSERT_FALSE(r) << c.answer.body;
      EXPECT_EQ(qxmail::db_error_text(r.error()), c.error) << c.answer.body;
    }
  }
  EXPECT_EQ(db.http.last("GET", "/mail/card/0xab")->header("authorization"), "");
}

TEST_F(DbClient, ASlowServiceIsOffline) {
  db.http.on("GET", "/mail/card/slow", FakeResponse{.body = "{}", .head_delay = std::chrono::milliseconds(9000)});
  uint64_t t0 = core::mono_millis();
  auto r = qxmail::db_card_get("slow");
  uint64_t took = core::mono_millis() - t0;
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, DbErrorKind::Offline);
  EXPECT_GE(took, 7500u);
  EXPECT_LT(took, 8900u);
  EXPECT_EQ(qxmail::db_offline_json(r.error()), (json{{"ok", true}, {"online", false}, {"entries", json::array()},
                                                      {"count", 0}, {"error", "ombrixDB offline"}}));
}

TEST_F(DbClient, HealthObjects) {
  std::string base = db.http.url();
  EXPECT_EQ(qxmail::db_health(), (json{{"ok", true}, {"online", true}, {"base", base}, {"product", "ombrixDB-lite"},
                                       {"lite", true}, {"chainId", 46630}, {"status", "ok"}}));
  db.http.on("GET", "/health", FakeResponse{.body = R"({"lite":"no","status":null})"});
  EXPECT_EQ(qxmail::db_health(), (json{{"ok", true}, {"online", true}, {"base", base}, {"product", "ombrixDB"},
                                       {"lite", "no"}, {"chainId", nullptr}, {"status", nullptr}}));
  db.http.on("GET", "/health", FakeResponse{.status = 502, .body = "bad gateway"});
  EXPECT_EQ(qxmail::db_health(), (json{{"ok", false}, {"online", false}, {"base", base}, {"error", "ombrixDB: 502"}}));
  // A page or a body too deep to read, sent with 200, is not a healthy service.
  for (const std::string body : {std::string("<!doctype html><h1>Bad gateway</h1>"), std::string(1000, '[') + std::string(1000, ']'),
                                 std::string("[1, 2]")}) {
    db.http.on("GET", "/health", FakeResponse{.body = body});
    EXPECT_EQ(qxmail::db_health(),
              (json{{"ok", false}, {"online", false}, {"base", base}, {"error", "ombrixDB: unreadable answer"}}))
        << body.substr(0, 20);
  }
  json status = qxmail::db_status();
  EXPECT_EQ(status["session"], false);
  EXPECT_FALSE(status.contains("address"));

  db.http.stop();
  EXPECT_EQ(qxmail::db_health(), (json{{"ok", true}, {"online", false}, {"base", base}, {"error", "ombrixDB offline"},
                                       {"hint", "Start ombrixdb lite first (OMBRIXDB_LITE=1), then the shell."}}));
  with_wallet();
  EXPECT_EQ(qxmail::db_status()["address"], device());
}

TEST_F(DbClient, BaseAddressFromTheEnvironment) {
  struct Case {
    const char* env;
    std::string want;
  } cases[] = {
      {"  http://127.0.0.1:9/db//  ", "http://127.0.0.1:9/db"},
      {"http://localhost:7/", "http://localhost:7"},
      {"   ", db.http.url()},
      {"///", db.http.url()},
      {"", db.http.url()},
  };
  for (const auto& c : cases) {
    setenv("OMBRIXDB_URL", c.env, 1);
    EXPECT_EQ(qxmail::db_base_url(), c.want) << '"' << c.env << '"';
  }
  unsetenv("OMBRIXDB_URL");
  EXPECT_EQ(qxmail::db_base_url(), db.http.url());
}

TEST_F(DbClient, RequestBodies) {
  with_wallet();
  db.http.fallback([](const FakeRequest&) { return FakeResponse{.body = R"({"ok":true})"}; });
  ASSERT_TRUE(qxmail::db_mail_index("a", "b", "c1", "OmBrIx", "25", std::nullopt));
  ASSERT_TRUE(qxmail::db_mail_index("a", "b", "c2", "qusd", "25", std::string()));
  ASSERT_TRUE(qxmail::db_mail_index("a", "b", "c3", "ETH", "0", std::string("s")));
  std::vector<json> idx;
  for (const auto& r : db.http.journal())
    if (r.path == "/mail/index") idx.push_back(json::parse(r.body));
  ASSERT_EQ(idx.size(), 3u);
  EXPECT_EQ(idx[0], (json{{"from", "a"}, {"to", "b"}, {"cid", "c1"}, {"asset", "OMBRIX"}, {"postagePaid", "25"},
                          {"sealedSubject", nullptr}}));
  EXPECT_EQ(idx[1]["asset"], "QUSD");
  EXPECT_EQ(idx[1]["sealedSubject"], "");
  EXPECT_EQ(idx[2]["asset"], "QUSD");
  EXPECT_EQ(idx[2]["sealedSubject"], "s");

  ASSERT_TRUE(qxmail::db_card_put("  Alice ", "k1"));
  json card = json::parse(db.http.last("POST", "/mail/card")->body);
  EXPECT_EQ(card["handle"], "alice");
  std::string lower = wallet::address_hex(testkit::signer_of_hex(kKey).address());
  EXPECT_EQ(card["address"], lower);
  auto a = rhc::parse_address(lower);
  auto digest = qxmail::mailcard_digest("alice", *a, "k1", card["updatedAt"].get<uint64_t>());
  EXPECT_EQ(card["sig"], *qxmail::db_sign(testkit::signer_of_hex(kKey), digest));

  ASSERT_TRUE(qxmail::db_session_grant("https://shop.test", core::u128(1) << 100, 99));
  auto grant = db.http.last("POST", "/sessions/" + lower);
  ASSERT_TRUE(grant);
  EXPECT_EQ(json::parse(grant->body)["capUsdg"], "1267650600228229401496703205376");
  EXPECT_EQ(json::parse(grant->body)["expiresAt"], 99);

  ASSERT_TRUE(qxmail::db_earn_get("a/b c"));
  EXPECT_EQ(db.http.journal().back().target, "/earn/a%2Fb%20c");
  ASSERT_TRUE(qxmail::db_earn("d", "n"));
  EXPECT_EQ(json::parse(db.http.last("POST", "/earn")->body), (json{{"sealed", {{"data", "d"}, {"nonce", "n"}}}}));
  EXPECT_EQ(db.http.count("POST", "/auth/verify"), 1u);
}

TEST_F(DbClient, DatabaseRoutes) {
  json status = route("db");
  EXPECT_EQ(status["online"], true);
  EXPECT_EQ(status["product"], "ombrixDB-lite");
  for (const char* p : {"db/", "db/status", "db/health/", "db//status//"}) EXPECT_EQ(route(p), status) << p;

  struct Case {
    const char* path;
    json want;
  } fixed[] = {
      {"db/card", json{{"ok", false}, {"error", "unknown db route"}}},
      {"db/cards", json{{"ok", false}, {"error", "unknown db route"}}},
      {"db/login", json{{"ok", false}, {"error", "POST required"}}},
      {"db/index/", json{{"ok", false}, {"error", "POST required"}}},
  };
  for (const auto& c : fixed) EXPECT_EQ(route(c.path), c.want) << c.path;
  {
    host::set_shell_links({.wallet_unlocked = [] { return true; }});
    for (const char* p : {"db/earn", "db/sessions"})
      EXPECT_EQ(route(p), (json{{"ok", false}, {"online", true}, {"error", "need device wallet"}})) << p;
    host::set_shell_links({});
  }
  db.http.clear_journal();

  db.http.on("GET", "/mail/card/0xab", FakeResponse{.status = 404, .body = R"({"error":"not found"})"});
  EXPECT_EQ(route("db/card/card/0xab"), (json{{"ok", true}, {"online", true}, {"result", {{"card", nullptr}}}}));
  EXPECT_EQ(db.paths(), (std::vector<std::string>{"GET /mail/card/0xab"}));
  // Writes are not offered: a POST never reaches the service.
  auto post = json::parse(host::mail_db_route("db/login", "POST", "{}").body);
  EXPECT_EQ(post["ok"], false);
  EXPECT_EQ(db.http.count("POST", "/auth/challenge"), 0u);

  with_wallet();
  // A locked session: the reads behind the device key's login answer the locked state and the
  // service never sees a login.
  db.http.clear_journal();
  for (const char* p : {"db/earn", "db/earn/", "db/earn/0xab", "db/inbox", "db/sessions", "db//sessions/"})
    EXPECT_EQ(route(p), (json{{"ok", false}, {"locked", true}, {"error", "unlock the wallet"}})) << p;
  EXPECT_EQ(db.paths(), std::vector<std::string>{});
  bool unlocked = true;
  host::set_shell_links({.wallet_unlocked = [&] { return unlocked; }});
  struct ClearLinks {
    ~ClearLinks() { host::set_shell_links({}); }
  } clear_links;
  db.http.on("GET", "/earn/" + device(), FakeResponse{.body = R"({"ok":false,"points":3})"});
  EXPECT_EQ(route("db/earn/"), (json{{"ok", true}, {"online", true}, {"points", 3}}));
  db.http.on("GET", "/mail/inbox/" + wallet::address_hex(testkit::signer_of_hex(kKey).address()),
             FakeResponse{.body = R"({"ok":false,"entries":[]})"});
  qxmail::Mailcard card;
  host::with_mail_store([&](qxmail::MailStore& s) { card = qxmail::mail_my_card(s); });
  std::string key = !card.hood.empty() ? card.hood : !card.handle.empty() ? card.handle : card.address;
  ASSERT_FALSE(key.empty());
  db.http.on("GET", "/mail/inbox/" + qxmail::db_path_escape(key), FakeResponse{.body = R"({"ok":false,"entries":[]})"});
  // The service's own "ok" is kept on this route.
  EXPECT_EQ(route("db/inbox"), (json{{"ok", false}, {"online", true}, {"entries", json::array()}}));
}
