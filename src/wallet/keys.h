// Giving the device a key and showing it back: a new 12-word phrase, an import of a 12- or 24-word
// phrase or a raw hex key, the key export and the phrase reveal. Every key from a phrase is the
// first account of m/44'/60'/0'/0/0 with the empty passphrase.
#pragma once
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/secret.h"
#include "wallet/ctx.h"
#include "wallet/session.h"

namespace ombrix::wallet {

// What an import text stands for: the key and, for a phrase, its normalised form (single blanks).
struct ImportSecret {
  core::SecretBytes<32> key;
  std::optional<std::string> phrase;
  ImportSecret() = default;
  ImportSecret(const ImportSecret&) = delete;
  ImportSecret(ImportSecret&& o) noexcept : key(o.key), phrase(std::move(o.phrase)) { o.phrase.reset(); }
  ~ImportSecret() {
    if (phrase) core::wipe(*phrase);
  }
};
// Errors: "paste a key or seed", "bad seed phrase", "bad key", "key must be 32 bytes", "bad seed".
[[nodiscard]] std::expected<ImportSecret, std::string> parse_import_secret(std::string_view secret);

// The answer to a new or imported wallet that would replace, while the session is locked, a wallet
// with a passcode, when the request carries no passcode.
inline constexpr std::string_view kReplaceNeedsPasscode = "Enter your passcode to replace this wallet";

// A new or imported wallet replaces the one on this PC (whose vault is kept, see save_vault_record)
// and clears the passcode. While that wallet has a passcode and the session is locked, `code` must
// be that passcode: it is checked as an unlock checks it (the same answers, a wrong one counted
// towards the lockout), and an empty one is kReplaceNeedsPasscode. An import of the key the device
// already holds (the same address) needs no passcode.

// The snapshot with "seed" (the new phrase) and "created" true.
[[nodiscard]] std::expected<core::json, WalletError> create_wallet(WalletCtx& ctx, std::string_view code = {});
// The login state.
[[nodiscard]] std::expected<core::json, WalletError> import_wallet(std::string_view secret, std::string_view code = {});
std::expected<core::json, WalletError> export_key();
[[nodiscard]] std::expected<core::json, WalletError> reveal_seed();

}  // namespace ombrix::wallet
