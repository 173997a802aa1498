/*
 * Guards the wallet session with a four-digit passcode: it sets, checks and clears the passcode
 * file and switches the unlocked flag, which rhc holds. unlock_session needs a device key first,
 * then a matching passcode, and only then sets the flag. Failed attempts and the lockout time live
 * in memory under one mutex and belong to the passcode file in use. A success, a new passcode or a
 * cleared one resets them.
 */
#include "wallet/session.h"

#include <mutex>
#include <sys/stat.h>

#include "core/atomic_file.h"
#include "core/endpoints.h"
#include "core/clock.h"
#include "core/data_dir.h"
#include "core/random.h"
#include "rhc/send.h"
#include "wallet/passcode.h"
#include "wallet/signer.h"
#include "wallet/vault.h"

namespace ombrix::wallet {

namespace {

// The failed attempts and the lockout count against one passcode file: the one in use.
std::mutex g_count_mu;
std::filesystem::path g_counted_file;
// Failures since the last reset; goes back to 0 when a lockout starts.
uint32_t g_failed = 0;
uint64_t g_lockout_until = 0;  // whole Unix seconds; 0 means none

// stat follows links, so a link to a regular file counts; a path that cannot be examined does not.
bool regular_file(const std::filesystem::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The key must exist before the passcode means anything; its bytes are not kept.
std::expected<void, WalletError> require_key() {
  // Two layers: an error while loading, or a clean load that found no key.
  auto s = load_device_signer();
  if (!s) return std::unexpected(WalletError::text(s.error()));
  if (!*s) return std::unexpected(WalletError::text("No wallet on this PC"));
  return {};
}

// The count lock, with the counters brought to the passcode file in use: another file (another
// data folder) starts with none.
std::unique_lock<std::mutex> count_lock() {
  // The caller gets the lock still held and may use the counters while it lives. Calling
  // count_lock or reset_counters again in that time would block the thread on itself.
  std::unique_lock lk(g_count_mu);
  if (auto p = passcode_path(); p != g_counted_file) {
    g_counted_file = std::move(p);
    g_failed = 0;
    g_lockout_until = 0;
  }
  return lk;
}

void reset_counters() {
  auto lk = count_lock();
  g_failed = 0;
  g_lockout_until = 0;
}

}  // namespace

bool session_unlocked() { return rhc::wallet_unlocked(); }
void set_session_unlocked(bool v) { rhc::set_wallet_unlocked(v); }

std::filesystem::path passcode_path() { return core::data_dir() / "passcode.json"; }

// Tests presence only: a file that cannot be opened as a key still counts.
bool wallet_exists() { return regular_file(vault_path()) || regular_file(legacy_key_path()); }
bool passcode_exists() { return regular_file(passcode_path()); }

core::json login_state() {
  bool has_key = wallet_exists(), has_pin = passcode_exists();
  std::string address;
  // A key that does not load leaves the address empty, even while has_key is true.
  if (auto s = load_device_signer(); s && *s) address = rhc::checksum_address((*s)->address());
  return core::json{{"ok", true},
                    {"logged_in", session_unlocked()},
                    {"has_key", has_key},
                    {"has_pin", has_pin},
                    {"needs_pin", has_key && !has_pin},
                    {"address", address}};
}

std::expected<core::json, WalletError> set_passcode(std::string_view a, std::string_view b) {
  if (auto k = require_key(); !k) return std::unexpected(k.error());
  // The first passcode needs no unlocking; replacing one does.
  if (passcode_exists() && !session_unlocked()) return std::unexpected(WalletError::text("Unlock first to change passcode"));
  if (!passcode_well_formed(a) || !passcode_well_formed(b)) return std::unexpected(WalletError::text("Passcode must be 4 digits"));
  if (a != b) return std::unexpected(WalletError::text("Passcodes did not match"));

  PasscodeRecord r;
  // A fresh salt each time, so the same four digits give another hash.
  r.salt = core::random_bytes(16);
  auto h = passcode_hash(r.salt, a, kPasscodeIters);
  r.hash.assign(h.begin(), h.end());
  r.iters = kPasscodeIters;
  auto path = passcode_path();
  // A true value from create_private_dirs means failure, the reverse of the write's result.
  // Counters and session change only after the file is written.
  if (core::create_private_dirs(path.parent_path()) || !write_passcode_file(path, r))
    return std::unexpected(WalletError::text("Could not save passcode"));
  reset_counters();
  set_session_unlocked(true);
  return login_state();
}

std::expected<void, WalletError> check_passcode(std::string_view code) {
  if (!passcode_exists()) return std::unexpected(WalletError::text("Set a passcode first"));
  if (!passcode_well_formed(code)) return std::unexpected(WalletError::text("Wrong passcode"));  // not counted
  uint64_t now = core::unix_secs(), until = 0;
  {
    auto lk = count_lock();
    until = g_lockout_until;
  }
  // With until at 1030 and now at 1000 the text says 30s; at 1030 itself attempts are open again.
  if (until > now)
    return std::unexpected(WalletError::text("Too many attempts. Try again in " + std::to_string(until - now) + "s"));

  // A missing, unreadable or malformed file ends here without counting as a failed attempt.
  auto text = core::read_file_bounded(passcode_path(), core::limit("limit.file.wallet"));
  if (!text || !*text) return std::unexpected(WalletError::text("Passcode not set"));
  auto rec = parse_passcode_record(**text);
  if (!rec) return std::unexpected(WalletError::text("Passcode storage corrupt"));

  if (passcode_matches(*rec, code)) {
    reset_counters();
    return {};
  }
  auto lk = count_lock();
  // The attempt that reaches the limit still reads "Wrong passcode"; the next one meets the wait.
  // Zeroing the count gives a full set of attempts after the lockout.
  if (++g_failed >= kAttemptsBeforeLockout) {
    // Reads the clock again because hashing took time since `now`.
    g_lockout_until = core::unix_secs() + kLockoutSecs;
    g_failed = 0;
  }
  return std::unexpected(WalletError::text("Wrong passcode"));
}

std::expected<core::json, WalletError> unlock_session(std::string_view code) {
  if (auto k = require_key(); !k) return std::unexpected(k.error());
  if (auto c = check_passcode(code); !c) return std::unexpected(c.error());
  set_session_unlocked(true);
  return login_state();
}

core::json lock_session() {
  set_session_unlocked(false);
  std::error_code ec;
  // The result is ignored: the session is locked already, and the file may not exist.
  std::filesystem::remove(core::data_dir() / "session.json", ec);
  return login_state();
}

std::expected<void, WalletError> clear_passcode() {
  std::error_code ec;
  // Looks at the link itself, so a link whose target is gone is removed too. A missing file counts
  // as cleared.
  auto st = std::filesystem::symlink_status(passcode_path(), ec);
  if (!ec && std::filesystem::exists(st)) {
    if (!std::filesystem::remove(passcode_path(), ec) || ec) return std::unexpected(WalletError::text("Could not clear passcode"));
  }
  reset_counters();
  return {};
}

}  // namespace ombrix::wallet
