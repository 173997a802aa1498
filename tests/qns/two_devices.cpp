// Two devices (two ombrix-dev processes, each with its own data folder and device key) on one
// anvil (chain id 46630) and one fake relay, every step a request through the host's real router
// with the gate and a scripted Authorize answer: A deploys the registry and claims a name, B is
// refused A's name and claims its own, B sends to A's name knowing only the chain, and A's inbox
// shows the letter from B's name, verified through the chain.
#include <gtest/gtest.h>

#include <secp256k1.h>
#include <secp256k1_recovery.h>

#include <cstdlib>
#include <fstream>

#include "core/keccak.h"
#include "kit/anvil.h"
#include "kit/dev_tool.h"
#include "kit/fake_relay.h"
#include "kit/temp_dir.h"
#include "rhc/address.h"

using namespace ombrix;
using nlohmann::json;

namespace {

// One device: a data folder (LOCALAPPDATA), its own seal key folder, and its dev key.
struct Device {
  testkit::TempDir home;
  std::string key;
  std::filesystem::path data() const { return home.path() / "ombrix"; }
};

class TwoDevices : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::unsetenv("XDG_RUNTIME_DIR");
    ::setenv("OMBRIX_MAIL_RELAY", relay.url().c_str(), 1);
    a.key = chain.keys().at(0);
    b.key = chain.keys().at(1);
    write_endpoints("");
  }
  // Every outside address closed but the chain; the registry address as a setting when given.
  void write_endpoints(const std::string& registry) {
    json o = {{"rpc.46630", chain.url()}, {"explorer.46630", "https://scan.test"},
              {"faucet.46630", "https://faucet.test"}, {"qns.registry.46630", registry},
              {"ipfs.gateway.1", "http://127.0.0.1:9/"}, {"ipfs.gateway.2", "http://127.0.0.1:9/"},
              {"ipfs.gateway.3", "http://127.0.0.1:9/"}};
    std::ofstream(endpoints.path() / "endpoints.json") << o.dump();
    ::setenv("OMBRIX_ENDPOINTS", (endpoints.path() / "endpoints.json").c_str(), 1);
  }
  json request(const Device& d, const std::string& method, const std::string& path, const std::string& body = "") {
    ::setenv("LOCALAPPDATA", d.home.path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (d.home.path() / "config").c_str(), 1);
    ::setenv("PATH", "/usr/bin:/bin", 1);
    json r = testkit::run_dev_tool({"host-request", method, path, body, "--key", d.key, "--answer", "yes"});
    EXPECT_TRUE(r.is_object()) << method << " " << path;
    EXPECT_EQ(r.value("status", 0), 200) << r.dump();
    return r.is_object() ? r["body"] : json();
  }
  static json read_json(const std::filesystem::path& p) {
    std::ifstream in(p);
    return json::parse(in, nullptr, false);
  }

  testkit::Anvil chain{46630};
  testkit::FakeRelay relay;
  testkit::TempDir endpoints;
  Device a, b;
};

// The address whose key made `sig` ("0x" + r, s, recovery id) over keccak-256 of `message`.
std::string recover(const std::string& message, const std::string& sig_hex) {
  auto sig = *rhc::parse_hex_bytes(sig_hex);
  if (sig.size() != 65) return "";
  auto digest = core::keccak256(message);
  secp256k1_context* ctx = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
  secp256k1_ecdsa_recoverable_signature rs;
  secp256k1_pubkey pub;
  std::string out;
  if (secp256k1_ecdsa_recoverable_signature_parse_compact(ctx, &rs, sig.data(), sig[64]) &&
      secp256k1_ecdsa_recover(ctx, &pub, &rs, digest.data())) {
    uint8_t ser[65];
    size_t len = sizeof ser;
    secp256k1_ec_pubkey_serialize(ctx, ser, &len, &pub, SECP256K1_EC_UNCOMPRESSED);
    auto h = core::keccak256(std::span<const uint8_t>(ser + 1, 64));
    rhc::Address addr;
    std::copy(h.begin() + 12, h.end(), addr.bytes.begin());
    out = rhc::hex_0x(addr);
  }
  secp256k1_context_destroy(ctx);
  return out;
}

std::string address_of_key(const std::string& key) {
  json r = testkit::run_dev_tool({"host-request", "GET", "/qoxmail/api/me", "", "--key", key});
  return r["body"]["me"]["address"].get<std::string>();
}

}  // namespace

TEST_F(TwoDevices, DeployClaimSendAndRead) {
  json deployed = request(a, "POST", "/qoxmail/api/qns/deploy");
  ASSERT_EQ(deployed["ok"], true) << deployed.dump();
  EXPECT_EQ(deployed["live"], true);
  EXPECT_EQ(deployed["tld_locked"], true);
  std::ifstream settings(a.data() / "qns.json");
  std::string line, more;
  std::getline(settings, line);
  EXPECT_FALSE(std::getline(settings, more));
  json qns = json::parse(line);
  EXPECT_EQ(qns["tx"], deployed["tx"]);
  const std::string registry = qns["testnet"];
  EXPECT_EQ(deployed["registry"], registry);

  json claim = request(a, "POST", "/qoxmail/api/qns/register", R"({"name":"Alice"})");
  ASSERT_EQ(claim["ok"], true) << claim.dump();
  EXPECT_EQ(claim["just_registered"], true);
  EXPECT_FALSE(claim["tx"].get<std::string>().empty());
  json reg = read_json(a.data() / "qoxmail" / "hood" / "registry.json");
  ASSERT_TRUE(reg["names"].contains("alice.hood")) << reg.dump();
  EXPECT_EQ(reg["names"]["alice.hood"]["reverse"], true);
  EXPECT_EQ(reg["names"]["alice.hood"]["cid"].get<std::string>().size(), 59u);
  EXPECT_EQ(read_json(a.data() / "qoxmail" / "identity.json")["hood"], "alice.hood");

  json again = request(a, "POST", "/qoxmail/api/qns/register/alice%2Ehood");
  EXPECT_EQ(again["ok"], true) << again.dump();
  EXPECT_EQ(again["already"], true);

  // B knows the registry from the chain's setting only: no qns.json, no card of A's.
  write_endpoints(registry);
  json taken = request(b, "POST", "/qoxmail/api/qns/register", R"({"name":"alice"})");
  EXPECT_EQ(taken["ok"], false);
  EXPECT_EQ(taken["taken"], true);
  EXPECT_EQ(taken["error"], "that .hood is taken");
  json bob = request(b, "POST", "/qoxmail/api/qns/register/bob");
  ASSERT_EQ(bob["ok"], true) << bob.dump();
  EXPECT_EQ(bob["name"], "bob.hood");

  json sent = request(b, "POST", "/qoxmail/api/send", R"({"to":"@alice.hood","body":"hello from bob"})");
  ASSERT_EQ(sent["ok"], true) << sent.dump();
  EXPECT_EQ(sent["from"], "@bob.hood");
  const json& v = sent["voucher"];
  ::setenv("LOCALAPPDATA", b.home.path().c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (b.home.path() / "config").c_str(), 1);
  json msg = testkit::run_dev_tool({"voucher-message", v.dump()});
  std::string b_address = rhc::hex_0x(*rhc::parse_address(address_of_key(b.key)));
  EXPECT_EQ(v["from"], b_address);
  EXPECT_EQ(recover(msg["message"], v["sig"]), b_address);

  write_endpoints("");  // A reads its registry from qns.json again
  json inbox = request(a, "GET", "/qoxmail/api/inbox");
  ASSERT_TRUE(inbox["inbox"].is_array()) << inbox.dump();
  bool seen = false;
  for (const auto& l : inbox["inbox"])
    if (l["body"] == "hello from bob") {
      seen = true;
      EXPECT_EQ(l["from"], "@bob.hood");
      EXPECT_EQ(l["verified"], true);
    }
  EXPECT_TRUE(seen) << inbox.dump();
}
