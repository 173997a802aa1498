/*
 * Checks the passcode that guards the wallet session: setting and changing it, unlocking, the
 * lockout after wrong codes, locking and clearing. The fixture makes a device key and, where speed
 * matters, writes a cheap passcode record itself; the tests then try codes and compare the
 * sentence that comes back. Time stands still unless a test advances it, which makes the remaining
 * seconds exact. The unlocked flag lives outside the fixture, so it is reset before and after a
 * test.
 */
#include <gtest/gtest.h>

#include "core/clock.h"
#include "rhc/signer.h"
#include "wallet/passcode.h"
#include "wallet/session.h"
#include "wallet/signer.h"
#include "wallet_fixture.h"

using namespace ombrix;

namespace {

class Session : public testkit::WalletDir {
 protected:
  // The base class goes first, as it prepares the data folder. The flag is then cleared, because a
  // session opened by an earlier test in the same process would still be open.
  void SetUp() override {
    WalletDir::SetUp();
    wallet::set_session_unlocked(false);
    core::set_test_clock_ms(1'700'000'000'000);
  }
  // Undone before the base class ends, so that no later test inherits the frozen clock or an open
  // session.
  void TearDown() override {
    core::clear_test_clock();
    wallet::set_session_unlocked(false);
    WalletDir::TearDown();
  }
  // ASSERT_TRUE returns from this helper alone; after a failure the calling test still runs on.
  void make_wallet() { ASSERT_TRUE(wallet::save_device_key(rhc::random_signer(), std::nullopt)); }
  // Folds the result into one string, empty for success, so that a test can compare both outcomes
  // in one line.
  std::string unlock_error(std::string_view code) {
    auto r = wallet::unlock_session(code);
    return r ? "" : wallet::wallet_error_text(r.error());
  }
  // A passcode record with a cheap iteration count, so attempts are fast.
  void quick_passcode(const std::string& code, uint32_t iters = 2) {
    wallet::PasscodeRecord r;
    r.salt = {1, 2, 3};
    // The hash must be made with the same salt and count that go into the record, since unlocking
    // repeats the calculation from those. Two rounds stand in for the 120000 that set_passcode
    // uses.
    auto h = wallet::passcode_hash(r.salt, code, iters);
    r.hash.assign(h.begin(), h.end());
    r.iters = iters;
    ASSERT_TRUE(wallet::write_passcode_file(wallet::passcode_path(), r));
  }
};

}  // namespace

TEST_F(Session, NeedsAWalletAndAPasscode) {
  // With neither wallet nor passcode there, the missing wallet is reported first.
  EXPECT_EQ(unlock_error("1234"), "No wallet on this PC");
  auto s = wallet::set_passcode("1234", "1234");
  ASSERT_FALSE(s);
  EXPECT_EQ(wallet::wallet_error_text(s.error()), "No wallet on this PC");
  make_wallet();
  EXPECT_EQ(unlock_error("1234"), "Set a passcode first");
  auto st = wallet::login_state();
  EXPECT_EQ(st["has_key"], true);
  EXPECT_EQ(st["needs_pin"], true);
  EXPECT_EQ(st["logged_in"], false);
  // "0x" and 40 hex digits.
  EXPECT_EQ(st["address"].get<std::string>().size(), 42u);
}

TEST_F(Session, SetPasscodeChecksInOrder) {
  make_wallet();
  struct Case {
    const char* a;
    const char* b;
    const char* text;
  };
  // Both entries are checked for four ASCII digits before they are compared: "1234" with "123" is
  // a format error, not a mismatch. Full-width digits are refused as well.
  const Case bad[] = {{"123", "123", "Passcode must be 4 digits"},    {"12345", "12345", "Passcode must be 4 digits"},
                      {"12a4", "12a4", "Passcode must be 4 digits"},  {" 123", " 123", "Passcode must be 4 digits"},
                      {"１２３４", "１２３４", "Passcode must be 4 digits"}, {"1234", "1235", "Passcodes did not match"},
                      {"1234", "123", "Passcode must be 4 digits"}};
  for (const auto& c : bad) {
    auto r = wallet::set_passcode(c.a, c.b);
    ASSERT_FALSE(r) << c.a;
    EXPECT_EQ(wallet::wallet_error_text(r.error()), c.text) << c.a;
    // A refused attempt must leave neither a passcode file nor an open session behind.
    EXPECT_FALSE(wallet::passcode_exists());
    EXPECT_FALSE(wallet::session_unlocked());
  }
  // A first passcode needs no session and opens it.
  auto ok = wallet::set_passcode("0420", "0420");
  ASSERT_TRUE(ok);
  EXPECT_EQ((*ok)["logged_in"], true);
  EXPECT_EQ((*ok)["has_pin"], true);
  auto rec = wallet::parse_passcode_record(get("passcode.json"));
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->salt.size(), 16u);
  EXPECT_EQ(rec->iters, 120000u);
  EXPECT_EQ(get("passcode.json").back(), '}');
  // Changing it needs the session.
  wallet::lock_session();
  // The new code is well formed and repeated correctly, so the closed session is the one reason
  // left to refuse it.
  auto locked = wallet::set_passcode("1111", "1111");
  ASSERT_FALSE(locked);
  EXPECT_EQ(wallet::wallet_error_text(locked.error()), "Unlock first to change passcode");
  EXPECT_EQ(unlock_error("0420"), "");
  EXPECT_TRUE(wallet::set_passcode("1111", "1111"));
  EXPECT_EQ(unlock_error("0420"), "Wrong passcode");
  EXPECT_EQ(unlock_error("1111"), "");
  auto names_now = names();
  // Writing the record twice must leave no temporary file in the folder.
  for (auto& n : names_now) EXPECT_EQ(n.find(".tmp"), std::string::npos) << n;
}

TEST_F(Session, LockoutAfterFiveWrongCodes) {
  make_wallet();
  quick_passcode("2468");
  // Four wrong, then right: unlocked and the counter starts again.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(unlock_error("0000"), "Wrong passcode");
  EXPECT_EQ(unlock_error("2468"), "");
  wallet::lock_session();
  // Had the count not started again, the first of these would be the fifth failure and the second
  // would already meet the lockout.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(unlock_error("0000"), "Wrong passcode");
  EXPECT_EQ(unlock_error("0000"), "Wrong passcode");  // the fifth: locked out for 30 s
  // Even the right code is refused while the lockout runs.
  EXPECT_EQ(unlock_error("2468"), "Too many attempts. Try again in 30s");
  // Malformed codes are answered as wrong, without counting, also inside the lockout.
  for (const char* m : {"12a4", "123", "12345", " 246", "２４６８"}) EXPECT_EQ(unlock_error(m), "Wrong passcode") << m;
  core::advance_test_clock_ms(12'000);
  // 30 - 12 = 18 seconds are left: the attempts made meanwhile have not prolonged the wait.
  EXPECT_EQ(unlock_error("0000"), "Too many attempts. Try again in 18s");
  // The sixth attempt inside the window is refused before the record is even read, so it is
  // never hashed: a damaged record still answers with the lockout.
  put("passcode.json", "damaged");
  EXPECT_EQ(unlock_error("2468"), "Too many attempts. Try again in 18s");
  // Puts a readable record back, or the unlock after the wait would fail on the damaged one.
  quick_passcode("2468");
  // 12 + 18 makes exactly 30 seconds, and at that moment the lockout is already over.
  core::advance_test_clock_ms(18'000);
  EXPECT_EQ(unlock_error("2468"), "");
  EXPECT_TRUE(wallet::session_unlocked());
  // After it, four wrong codes do not lock out again; the fifth does.
  wallet::lock_session();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(unlock_error("1357"), "Wrong passcode");
  EXPECT_EQ(unlock_error("2468"), "");
  wallet::lock_session();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(unlock_error("1357"), "Wrong passcode");
  EXPECT_EQ(unlock_error("2468").rfind("Too many attempts.", 0), 0u);
  // That one ends after its 30 s too.
  core::advance_test_clock_ms(wallet::kLockoutSecs * 1000);
  EXPECT_EQ(unlock_error("2468"), "");
}

// The failed attempts count against the passcode file in use: another data folder is another
// device and starts with none.
TEST_F(Session, TheCountBelongsToThePasscodeFileInUse) {
  make_wallet();
  quick_passcode("2468");
  for (int i = 0; i < 5; ++i) EXPECT_EQ(unlock_error("1357"), "Wrong passcode");
  EXPECT_EQ(unlock_error("2468").rfind("Too many attempts.", 0), 0u);
  // From here on the calls work in this second folder, which needs a key and a passcode of its
  // own.
  testkit::TempDataDir other;
  std::filesystem::create_directories(other.data());
  make_wallet();
  quick_passcode("1357");
  // The clock has not moved, so a count shared between folders would still refuse this code.
  EXPECT_EQ(unlock_error("1357"), "");
}

TEST_F(Session, PasscodeFileStates) {
  make_wallet();
  struct Case {
    std::string text;
    const char* want;  // "" = unlocks with 1234
  };
  // A valid record with a single round, from which most of the cases below are built.
  wallet::PasscodeRecord one;
  one.salt = {9};
  auto h1 = wallet::passcode_hash(one.salt, "1234", 1);
  one.hash.assign(h1.begin(), h1.end());
  one.iters = 1;
  const std::string good = wallet::passcode_record_text(one);
  wallet::PasscodeRecord zero = one;
  // The hash is made with 120000 rounds and the count in the text is then changed to 0, so the
  // code can match only if 0 is read as 120000.
  zero.iters = 120000;
  auto hz = wallet::passcode_hash(zero.salt, "1234", 120000);
  zero.hash.assign(hz.begin(), hz.end());
  std::string zero_text = wallet::passcode_record_text(zero);
  zero_text.replace(zero_text.find("120000"), 6, "0");
  // The text searched for is 9 characters long, so this cuts out the 64 digits that follow it, the
  // 32 bytes of the hash.
  std::string hex = good.substr(good.find("\"hash\": \"") + 9, 64);
  auto with_hash = [&](const std::string& hh) {
    std::string t = good;
    t.replace(t.find(hex), 64, hh);
    return t;
  };
  // A hash that decodes to another length is a wrong passcode; one that cannot be decoded, by a
  // bad digit or an odd number of them, is a corrupt record. So are a missing iters, another value
  // of v, a repeated key, text after the object, and counts outside 32 bits: 4294967296 is one
  // more than fits. Unknown members and blanks around the object are accepted.
  const Case cases[] = {
      {good, ""},
      {zero_text, ""},  // iters 0 is read as 120000
      {" \n" + good.substr(0, good.size() - 1) + ",\"extra\":[1]}\n", ""},
      {with_hash(hex.substr(0, 62)), "Wrong passcode"},         // 31 bytes never match
      {with_hash(hex + "00"), "Wrong passcode"},                // 33 bytes never match
      {with_hash(std::string(hex).replace(0, 2, "ZZ")), "Passcode storage corrupt"},
      {with_hash(hex.substr(0, 63)), "Passcode storage corrupt"},
      {"{\"v\":\"larkin-dew-k4\",\"salt\":\"09\",\"hash\":\"" + hex + "\"}", "Passcode storage corrupt"},
      {"{\"v\":\"larkin-dew-k5\",\"salt\":\"09\",\"hash\":\"" + hex + "\",\"iters\":1}", "Passcode storage corrupt"},
      {"{\"v\":\"larkin-dew-k4\",\"salt\":\"09\",\"salt\":\"09\",\"hash\":\"" + hex + "\",\"iters\":1}", "Passcode storage corrupt"},
      {"{\"v\":\"larkin-dew-k4\",\"salt\":\"09\",\"hash\":\"" + hex + "\",\"iters\":-1}", "Passcode storage corrupt"},
      {"{\"v\":\"larkin-dew-k4\",\"salt\":\"09\",\"hash\":\"" + hex + "\",\"iters\":4294967296}", "Passcode storage corrupt"},
      {good + "x", "Passcode storage corrupt"},
      {"", "Passcode storage corrupt"},
  };
  for (const auto& c : cases) {
    put("passcode.json", c.text);
    // Two wrong and nine corrupt answers come in a row without the lockout's sentence, so corrupt
    // records must not count as failed attempts.
    EXPECT_EQ(unlock_error("1234"), c.want) << c.text;
    // Closes what a good record opened, so that the next case starts locked.
    wallet::set_session_unlocked(false);
  }
}

TEST_F(Session, LockAndClear) {
  make_wallet();
  put("session.json", "{}");
  wallet::set_session_unlocked(true);
  EXPECT_EQ(wallet::lock_session()["logged_in"], false);
  EXPECT_FALSE(has("session.json"));
  EXPECT_EQ(wallet::lock_session()["ok"], true);  // without a session.json too
  quick_passcode("1111");
  // The answers do not matter here; the five failures are there to start a lockout.
  for (int i = 0; i < 5; ++i) unlock_error("0000");
  EXPECT_TRUE(wallet::clear_passcode());
  EXPECT_FALSE(wallet::passcode_exists());
  // The same passcode at the same clock time, so a lockout that outlived the clearing would show.
  quick_passcode("1111");
  EXPECT_EQ(unlock_error("1111"), "");  // the lockout went with the passcode
  // A legacy device.sk alone counts as a wallet.
  std::filesystem::remove(file("wallet.vault"));
  auto k = rhc::random_signer();
  // This format is the bare 32 bytes of the secret, with nothing around them.
  put("device.sk", std::string(reinterpret_cast<const char*>(k.secret().data()), 32));
  EXPECT_TRUE(wallet::wallet_exists());
  std::filesystem::remove(file("device.sk"));
  // A folder of the right name is not a wallet; there must be a file.
  std::filesystem::create_directory(file("wallet.vault"));
  EXPECT_FALSE(wallet::wallet_exists());
}
