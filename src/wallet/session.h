// The wallet session: one process-wide "unlocked" flag (false at start, kept in memory only), the
// 4-digit passcode in `passcode.json`, and the lockout after five wrong passcodes in a row
// (counted in memory against the passcode file in use).
// Everything that spends or reveals the key refuses while the flag is clear.
#pragma once
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/json.h"
#include "rhc/wallet_error.h"

namespace ombrix::wallet {

using rhc::WalletError;
using rhc::WalletErrorKind;
using rhc::wallet_error_text;

inline constexpr uint64_t kLockoutSecs = 30;
inline constexpr uint32_t kAttemptsBeforeLockout = 5;

// The unlocked flag (also read by chain access's send guard). Any thread.
bool session_unlocked();
void set_session_unlocked(bool v);

std::filesystem::path passcode_path();
// `wallet.vault` is a regular file, else the legacy `device.sk` is; looks afresh on every call.
bool wallet_exists();
// `passcode.json` is a regular file.
bool passcode_exists();

// {address, has_key, has_pin, logged_in, needs_pin, ok}; never fails.
core::json login_state();

// Sets a first passcode (no session needed) or changes it (session needed).
[[nodiscard]] std::expected<core::json, WalletError> set_passcode(std::string_view a, std::string_view b);
std::expected<core::json, WalletError> unlock_session(std::string_view code);
// The passcode test of an unlock without the unlock: the same answers ("Wrong passcode", the
// lockout text), a wrong code counted towards the lockout and a right one clearing the count.
[[nodiscard]] std::expected<void, WalletError> check_passcode(std::string_view code);
// Clears the flag and deletes a leftover session.json; answers login_state.
core::json lock_session();
// Deletes passcode.json and resets the counters (not the flag).
[[nodiscard]] std::expected<void, WalletError> clear_passcode();

}  // namespace ombrix::wallet
