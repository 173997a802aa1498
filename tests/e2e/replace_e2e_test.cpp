// The real browser under Xvfb with a device wallet behind a passcode and the session locked:
// someone at the keyboard asks from the sign-in page for a new or imported wallet and authorizes
// it in the native dialog. Without the passcode, or with a wrong one, the wallet stays as it was;
// with it, the new wallet goes in and the replaced vault stays beside it, sealed, and opens with
// the wallet's own vault code to the wallet that was there.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kit/browser_driver.h"
#include "kit/fake_rpc.h"
#include "kit/temp_dir.h"
#include "kit/x_window.h"
#include "lock_steps.h"
#include "sign_steps.h"
#include "rhc/address.h"
#include "seal/seal.h"
#include "wallet/keys.h"
#include "wallet/signer.h"
#include "wallet/vault.h"

using namespace ombrix;
using namespace ombrix::testkit;
using nlohmann::json;

namespace {

const std::string kLocal = "ombrix://ombrix.localhost";
const char* kPhrase = "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
const char* kAddress = "0x9858EfFD232B4033E47d90003D41EC34EcaEda94";  // of kPhrase
const char* kOtherKey = "0x0000000000000000000000000000000000000000000000000000000000000001";

// Served at /login.html, which may create and import wallets: it records the answers it hears.
const char* kSignInPage = R"HTML(<!doctype html><meta charset="utf-8"><title>Sign in test</title>
<script src="/ipc.js"></script>
<script>
  window.__calls = [];
  window.__walletErr = function (m) { window.__calls.push({err: m}); };
  window.__setWallet = function (s) { if (s && s.has_key === true) window.__calls.push({address: s.address}); };
</script><body style="background:#0e0e0e;color:#f2f3f4;font:16px sans-serif">Sign in test</body>)HTML";

// What the page heard that answers its commands: every error, and each wallet state of another
// wallet than the one at the start (the shell also pushes the wallet state on its own).
json calls(BrowserProcess& b) {
  json out = json::array();
  try {
    for (auto& c : b.eval("page", "return window.__calls || [];"))
      if (c.contains("err") || c.value("address", "") != kAddress) out.push_back(c);
  } catch (const std::exception&) {
  }
  return out;
}

// Authorizes the open dialog with a real click once its button lights up, and waits until it goes.
void authorize(BrowserProcess& b, const std::string& shot) {
  click_authorize(b, shot, nullptr);
  if (testing::Test::HasFatalFailure()) return;
  ASSERT_TRUE(wait_window_gone("ombrix - authorize", std::chrono::seconds(60))) << "the dialog took no click";
}

std::vector<std::filesystem::path> kept_vaults(const std::filesystem::path& data) {
  std::vector<std::filesystem::path> out;
  for (const auto& e : std::filesystem::directory_iterator(data))
    if (e.path().filename().string().starts_with("wallet.vault.replaced-")) out.push_back(e.path());
  return out;
}

}  // namespace

TEST(ReplaceE2E, ALockedWalletIsReplacedOnlyWithItsPasscodeAndTheReplacedVaultOpens) {
  TempDir dir;
  private_keyring(dir.path());
  ClosedEndpoints offline(dir.path());  // the wallet's answers read the chain: never the internet
  write_fixture_wallet(dir.path(), kPhrase, "2468");
  if (HasFatalFailure()) return;
  const auto data = dir.path() / "ombrix";
  const std::string sealed = slurp(data / "wallet.vault");
  ASSERT_FALSE(sealed.empty());
  const auto shots = build_dir() / "screenshots" / "e2e";
  std::filesystem::create_directories(shots);

  BrowserProcess b({.data_base = dir.path()});
  b.wait_loaded();
  ASSERT_TRUE(BrowserProcess::wait_until([&] { return page_is(b, "/lock.html"); }, std::chrono::seconds(60)))
      << page_address(b);
  b.call(json{{"op", "serve"}, {"path", "/login.html"}, {"body", kSignInPage}});
  ASSERT_TRUE(b.load_and_wait(kLocal + "/login.html", "Array.isArray(window.__calls)"));

  // Each attempt is authorized in the dialog, as the person at the keyboard would; the wallet
  // itself refuses it, and nothing on disk changes.
  struct Attempt {
    const char* command;
    const char* answer;
  } refused[] = {
      {R"({"cmd":"login-create"})", "Enter your passcode to replace this wallet"},
      {R"({"cmd":"login-restore","secret":"0x0000000000000000000000000000000000000000000000000000000000000001"})",
       "Enter your passcode to replace this wallet"},
      {R"({"cmd":"login-create","code":"1111"})", "Wrong passcode"},
  };
  for (size_t n = 0; n < std::size(refused); ++n) {
    SCOPED_TRACE(refused[n].command);
    EXPECT_EQ(b.eval("page", std::string("return ombrix.send(") + refused[n].command + ");"), true);
    authorize(b, (shots / "replace-authorize.png").string());
    if (HasFatalFailure()) return;
    ASSERT_TRUE(BrowserProcess::wait_until([&] { return calls(b).size() == n + 1; }, std::chrono::seconds(60)))
        << calls(b).dump() << "\n" << slurp(data / "ombrix.log");
    EXPECT_EQ(calls(b)[n], json({{"err", refused[n].answer}}));
    EXPECT_EQ(slurp(data / "wallet.vault"), sealed);
    EXPECT_TRUE(std::filesystem::exists(data / "passcode.json"));
    EXPECT_TRUE(kept_vaults(data).empty());
  }

  // With the passcode the imported wallet goes in.
  const std::string with_code =
      std::string(R"({"cmd":"login-restore","code":"2468","secret":")") + kOtherKey + "\"}";
  EXPECT_EQ(b.eval("page", "return ombrix.send(" + with_code + ");"), true);
  authorize(b, (shots / "replace-authorize.png").string());
  if (HasFatalFailure()) return;
  ASSERT_TRUE(BrowserProcess::wait_until([&] { return calls(b).size() == std::size(refused) + 1; },
                                         std::chrono::seconds(60)))
      << calls(b).dump();
  const json in = calls(b).back();
  ASSERT_TRUE(in.contains("address")) << in.dump();
  EXPECT_EQ(in["address"], "0x7E5F4552091A69125d5DfCb7b8C2659029395Bdf");  // the address of key 1
  EXPECT_NE(slurp(data / "wallet.vault"), sealed);
  EXPECT_FALSE(std::filesystem::exists(data / "passcode.json"));
  EXPECT_EQ(b.close(), 0);

  // The replaced vault is the file that was there, and the wallet's vault code opens it.
  auto kept = kept_vaults(data);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(slurp(kept[0]), sealed);
  ::setenv("LOCALAPPDATA", dir.path().c_str(), 1);
  seal::force_backend(seal::Backend::KeyFile);
  auto old = wallet::read_vault_file(kept[0]);
  seal::force_backend(seal::Backend::Auto);
  ASSERT_TRUE(old) << old.error();
  EXPECT_EQ(old->seed, kPhrase);
  auto signer = wallet::signer_from_secret(std::span<const uint8_t>(old->key.data(), 32));
  ASSERT_TRUE(signer);
  EXPECT_EQ(rhc::checksum_address(signer->address()), kAddress);
}
