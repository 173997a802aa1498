// The host's name-service pieces over a private mail store: the error object's flags, the name a
// request is about, explorer objects annotated with recorded names, the registry file's reading
// rules, the qns routes that need no chain, and the voucher signed with the device key.
#include <gtest/gtest.h>

#include <fstream>

#include "econ/econ_fixture.h"
#include "host/qns.h"
#include "host/qoxmail_api.h"
#include "kit/fake_rpc.h"
#include "qxmail/error.h"
#include "qxmail/store.h"
#include "rhc/send.h"
#include "wallet/signer.h"

using namespace ombrix;
using core::json;
using qxmail::MailErrorKind;

namespace {

// Calls the host functions directly, with no server between: each test hands in a value, a path or
// a query string and compares the JSON or text that comes back. Tests that look names up first
// write a registry.json under the fixture's data folder, and the code under test finds its records
// there. Those records come from one helper and carry kOwner as both owner and address. The
// voucher test relies on kOwner also being the address of the device key it saves.
constexpr const char* kOwner = "0x2c7536e3605d9c16a7a3d7b1898e529396a65c23";

// `extra` is pasted straight after the x25519 member, so it must start with a comma. Passing it
// replaces ts, cid and reverse together, which lets a case drop or repeat one of them.
std::string record(const std::string& name, const std::string& extra = R"(, "ts": 5, "cid": "", "reverse": true)") {
  return R"({"name": ")" + name + R"(", "node": "0x01", "owner": ")" + kOwner + R"(", "addr": ")" + kOwner +
         R"(", "x25519": "00")" + extra + "}";
}

class HostMail : public testkit::EconDir {
 protected:
  // The base fixture goes first because the side folder lies under its data folder; TearDown
  // undoes the two in reverse.
  void SetUp() override {
    EconDir::SetUp();
    closed.emplace(data.base() / "side");
  }
  void TearDown() override {
    closed.reset();
    EconDir::TearDown();
  }
  // The stream is a temporary, so the text is flushed and the file closed before this returns.
  void put_registry(const std::string& text) {
    auto dir = data.data() / "qoxmail" / "hood";
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "registry.json") << text;
  }
  struct Side {
    explicit Side(const std::filesystem::path& d) : dir(d) { std::filesystem::create_directories(d); }
    std::filesystem::path dir;
  };
  // The folder handling sits in a base class because bases are built before members: the directory
  // exists by the time `over` receives it.
  struct Closed : Side {
    explicit Closed(const std::filesystem::path& d) : Side(d), over(dir) {}
    testkit::ClosedEndpoints over;
  };
  std::optional<Closed> closed;
};

}  // namespace

TEST(MailErrorJson, FlagsAndFaucet) {
  // Runs over the enum's values from 0 up to Rpc, so a kind placed after Rpc would not be covered.
  for (int k = 0; k <= static_cast<int>(MailErrorKind::Rpc); ++k) {
    auto kind = static_cast<MailErrorKind>(k);
    json o = host::mail_error_json(qxmail::MailError(kind, kind == MailErrorKind::AlreadyNamed ? "primary" : ""));
    SCOPED_TRACE(o.dump());
    EXPECT_EQ(o["ok"], false);
    EXPECT_EQ(o["error"], qxmail::mail_error_text(qxmail::MailError(kind, kind == MailErrorKind::AlreadyNamed ? "primary" : "")));
    EXPECT_EQ(o["need_card"], kind == MailErrorKind::NeedCard);
    EXPECT_EQ(o["need_name"], kind == MailErrorKind::NeedName);
    EXPECT_EQ(o["taken"], kind == MailErrorKind::NameTaken);
    EXPECT_EQ(o["reserved"], kind == MailErrorKind::ReservedName);
    EXPECT_EQ(o["need_gas"], kind == MailErrorKind::NeedGas);
    EXPECT_EQ(o["faucet"].get<std::string>().empty(), kind != MailErrorKind::NeedGas);
  }
}

TEST(NameFromRequest, BodyThenPath) {
  struct Case {
    std::string path, body, want;
  };
  // A name in the body wins if it is a string that is not blank once trimmed; otherwise the rest
  // of the path is percent-decoded, as in "alice%2Ehood" to "alice.hood". Hex digits count in
  // either case, a doubled slash is dropped, and a path without the prefix gives an empty name.
  const std::vector<Case> cases = {
      {"qns/register/alice%2Ehood", "", "alice.hood"},
      {"qns/register/%40bob%2ehood", "not json", "@bob.hood"},
      {"qns/register//demo%2Dx%2dy", "", "demo-x-y"},
      {"qns/register/zed", R"({"name": "  bob  "})", "bob"},
      {"qns/register/zed", R"({"name": "   "})", "zed"},
      {"qns/register/zed", R"({"name": 7})", "zed"},
      {"qns/register", "", ""},
      {"hood/register/zed", "", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(host::name_from_request(c.path, "qns/register", c.body), c.want) << c.path << " " << c.body;
}

TEST_F(HostMail, RegistryFileForms) {
  struct Case {
    const char* name;
    std::string text;
    size_t names;
  };
  // ts is required while cid and reverse may be absent. A count of 0 means the file's names were
  // not taken, yet the store must still open.
  const std::vector<Case> cases = {
      {"no cid or reverse", R"({"names": {"zed.hood": )" + record("zed.hood", R"(, "ts": 5)") + R"(}, "reverse": {}})", 1},
      {"no ts", R"({"names": {"zed.hood": )" + record("zed.hood", R"(, "cid": "")") + R"(}, "reverse": {}})", 0},
      {"array form", R"([{"zed.hood": )" + record("zed.hood") + R"(}, {")" + kOwner + R"(": "zed.hood"}])", 1},
      {"array of three", R"([{}, {}, {}])", 0},
      {"reverse before names", R"({"reverse": {}, "names": {"zed.hood": )" + record("zed.hood") + "}}", 1},
      // A name or an address given twice keeps its last value; a member given twice is an error.
      {"a name twice", R"({"names": {"zed.hood": )" + record("zed.hood", R"(, "ts": 4)") + R"(, "zed.hood": )" +
                           record("zed.hood") + R"(}, "reverse": {")" + kOwner + R"(": "x.hood", ")" + kOwner +
                           R"(": "zed.hood"}})",
       1},
      {"a name twice, array form", R"([{"zed.hood": )" + record("zed.hood", R"(, "ts": 4)") + R"(, "zed.hood": )" +
                                       record("zed.hood") + "}, {}]",
       1},
      {"names twice", R"({"names": {}, "names": {"zed.hood": )" + record("zed.hood") + "}}", 0},
      {"a record member twice", R"({"names": {"zed.hood": )" + record("zed.hood", R"(, "ts": 5, "ts": 5)") + "}}", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own folder, so no store sees the registry of an earlier case.
    auto folder = data.base() / c.name;
    std::filesystem::create_directories(folder / "hood");
    std::ofstream(folder / "hood" / "registry.json") << c.text;
    auto s = qxmail::mail_open(folder);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->names.size(), c.names);
    if (c.names) {
      // In the repeated-name cases the first record has ts 4 and the second ts 5, so 5 shows that
      // the last one was kept.
      EXPECT_EQ(s->names["zed.hood"].ts, 5u);
    }
    // Compared as a string_view because == on two char pointers would compare addresses, not text.
    if (std::string_view(c.name) == "a name twice") {
      EXPECT_EQ(s->reverse[kOwner], "zed.hood");
    }
  }
}

TEST_F(HostMail, AnnotateHoodNames) {
  put_registry(R"({"names": {"zed.hood": )" + record("zed.hood") + R"(}, "reverse": {")" + kOwner + R"(": "zed.hood"}})");
  // One member for each outcome: "from" differs from the recorded owner only in letter case and
  // still matches, "to" lacks its 0x and is passed over, "miner" is well formed but has no name,
  // and "creator" is not a string.
  json o = {{"from", "0x2C7536E3605d9c16a7a3d7b1898e529396a65c23"},
            {"to", std::string(kOwner).substr(2)},
            {"address", kOwner},
            {"miner", "0x00000000000000000000000000000000000000aa"},
            {"creator", 42}};
  host::HoodNameCache cache;
  host::annotate_hood_names(o, cache);
  EXPECT_EQ(o["from_qns"], "zed.hood");
  // The name for "address" goes under plain "qns", without the member's own name in front.
  EXPECT_EQ(o["qns"], "zed.hood");
  EXPECT_FALSE(o.contains("to_qns"));
  EXPECT_FALSE(o.contains("miner_qns"));
  EXPECT_FALSE(o.contains("creator_qns"));
  EXPECT_EQ(cache.size(), 2u);  // the owner once, the miner once
  // A lookup that found nothing is cached too, as an empty value. The size is checked first
  // because indexing could itself add the entry.
  EXPECT_FALSE(cache["0x00000000000000000000000000000000000000aa"]);
}

TEST_F(HostMail, SearchAndResolveRoutes) {
  put_registry(R"({"names": {"zed.hood": )" + record("zed.hood") + R"(}, "reverse": {")" + kOwner + R"(": "zed.hood"}})");
  // The q value is found behind another parameter, decoded to "@Zed.hood", then matched without
  // its @ and regardless of case.
  auto hit = host::hood_search("x=1&q=%40Zed%2Ehood");
  ASSERT_TRUE(hit);
  EXPECT_EQ((*hit)["kind"], "addr");
  EXPECT_EQ((*hit)["id"], kOwner);
  // A .hood name with no record still gets an answer, of kind "search"; the two queries after it,
  // one not a name and one without q, get none.
  auto miss = host::hood_search("q=nobody.hood");
  ASSERT_TRUE(miss);
  EXPECT_EQ((*miss)["kind"], "search");
  EXPECT_FALSE(host::hood_search("q=0x12"));
  EXPECT_FALSE(host::hood_search("s=zed.hood"));

  auto body = [](const host::ApiResponse& r) { return json::parse(r.body); };
  // The @ is dropped and .hood added, but the capital A stays in the reported name.
  json none = body(host::qns_route("qns/resolve/@Alice", "GET", ""));
  EXPECT_EQ(none["lookup"], (json{{"name", "Alice.hood"}, {"available", true}, {"owner", ""}, {"addr", ""}}));
  json found = body(host::qns_route("qns/resolve/zed", "GET", ""));
  EXPECT_EQ(found["lookup"], (json{{"name", "zed.hood"}, {"available", false}, {"owner", kOwner}, {"addr", kOwner}}));
  // Whole-object equality also proves that node, x25519 and ts are left out of the reply.
  EXPECT_EQ(found["record"], (json{{"name", "zed.hood"}, {"owner", kOwner}, {"addr", kOwner}}));
  EXPECT_EQ(body(host::qns_route("qns/foo", "GET", "")), (json{{"ok", false}, {"error", "unknown"}}));
  EXPECT_EQ(body(host::qns_route("qns/deploy", "OPTIONS", "")), (json{{"ok", true}}));
}

TEST_F(HostMail, VoucherSignedWithTheDeviceKey) {
  qxmail::PostageVoucher v = qxmail::make_voucher("@bob.hood", "@zed.hood", "", qxmail::PostageAsset::Qusd, 3, 100);
  // The last field is the creation time plus 86400: 100 + 86400 = 86500. The empty third argument
  // keeps its place between two bars.
  EXPECT_EQ(host::voucher_message(v), "qoxmail-postage-v1|4663|@bob.hood|@zed.hood||QUSD|2500000000000000|3|86500");
  json unsigned_v = host::sign_postage_voucher(v);  // no wallet: left as it is
  EXPECT_EQ(unsigned_v["sig"], "");
  EXPECT_EQ(unsigned_v["from"], "@bob.hood");
  ASSERT_TRUE(wallet::save_device_key(testkit::signer_of_hex("0x4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318"), std::nullopt));
  json s = host::sign_postage_voucher(v);
  // Signing replaces the @bob.hood handle with the address of the key that signed.
  EXPECT_EQ(s["from"], kOwner);
  // 0x plus 65 bytes at two hex digits each: 2 + 130 = 132.
  EXPECT_EQ(s["sig"].get<std::string>().size(), 132u);
  v.from = "0x00000000000000000000000000000000000000aa";
  // A sender that is already an address is kept, even when it is not the device key's own.
  EXPECT_EQ(host::sign_postage_voucher(v)["from"], v.from);
}
