#include "wallet/keys.h"

#include <cstring>
#include <vector>

#include "core/digest.h"
#include "core/random.h"
#include "core/text.h"
#include "wallet/seed.h"
#include "wallet/snapshot.h"
#include "wallet/vault.h"

namespace ombrix::wallet {

namespace {

// While the wallet on this PC has a passcode and the session is locked, replacing it needs that
// passcode, checked as an unlock checks it. A key of the device's own address (restoring the wallet
// already here, as after a forgotten passcode) needs none.
std::expected<void, WalletError> may_replace(bool unlocked, std::string_view code, const rhc::Address* incoming) {
  if (unlocked || !passcode_exists() || !wallet_exists()) return {};
  if (incoming) {
    if (auto current = load_device_signer(); current && *current && (*current)->address() == *incoming) return {};
  }
  if (code.empty()) return std::unexpected(WalletError::text(std::string(kReplaceNeedsPasscode)));
  return check_passcode(code);
}

}  // namespace

std::expected<ImportSecret, std::string> parse_import_secret(std::string_view secret) {
  std::string_view t = core::trim_space(secret);
  if (t.empty()) return std::unexpected("paste a key or seed");
  std::vector<std::string_view> words;
  for (size_t i = 0; i < t.size();) {
    while (i < t.size() && core::is_ascii_space(t[i])) ++i;
    size_t s = i;
    while (i < t.size() && !core::is_ascii_space(t[i])) ++i;
    if (i > s) words.push_back(t.substr(s, i - s));
  }
  ImportSecret out;
  if (words.size() == 12 || words.size() == 24) {
    std::string phrase;
    for (auto w : words) {
      if (!phrase.empty()) phrase.push_back(' ');
      phrase.append(w);
    }
    if (!mnemonic_valid(phrase)) {
      core::wipe(phrase);
      return std::unexpected("bad seed phrase");
    }
    auto seed = mnemonic_seed(phrase);
    auto key = derive_account_key(std::span<const uint8_t, 64>(seed.data(), 64));
    if (!key) {
      core::wipe(phrase);
      return std::unexpected(key.error());
    }
    out.key = *key;
    out.phrase = std::move(phrase);
  } else {
    std::string_view h = t;
    while (h.substr(0, 2) == "0x") h.remove_prefix(2);
    while (h.substr(0, 2) == "0X") h.remove_prefix(2);
    if (h.size() % 2) return std::unexpected("bad key");
    for (char c : h)
      if (core::hex_digit_value(c) < 0) return std::unexpected("bad key");
    if (h.size() != 64) return std::unexpected("key must be 32 bytes");
    for (size_t i = 0; i < 32; ++i) out.key.b[i] = static_cast<uint8_t>(core::hex_digit_value(h[2 * i]) << 4 | core::hex_digit_value(h[2 * i + 1]));
  }
  if (!valid_secret(std::span<const uint8_t>(out.key.data(), 32))) return std::unexpected("bad key");
  return out;
}

std::expected<core::json, WalletError> create_wallet(WalletCtx& ctx, std::string_view code) {
  if (auto m = may_replace(session_unlocked(), code, nullptr); !m) return std::unexpected(m.error());
  set_session_unlocked(false);
  core::SecretBytes<16> entropy;
  core::random_fill(std::span<uint8_t>(entropy.data(), 16));
  auto phrase = mnemonic_from_entropy(std::span<const uint8_t>(entropy.data(), 16));
  if (!phrase) return std::unexpected(WalletError::text("could not create seed"));
  core::SecretString kept(std::move(*phrase));
  if (!mnemonic_valid(kept.s)) return std::unexpected(WalletError::text("bad seed phrase"));
  auto seed = mnemonic_seed(kept.s);
  auto key = derive_account_key(std::span<const uint8_t, 64>(seed.data(), 64));
  if (!key) return std::unexpected(WalletError::text(key.error()));
  auto signer = signer_from_secret(std::span<const uint8_t>(key->data(), 32));
  if (!signer) return std::unexpected(WalletError::text("bad key"));
  if (auto s = save_device_key(*signer, kept.s); !s) return std::unexpected(WalletError::text(s.error()));
  (void)clear_passcode();
  set_session_unlocked(true);
  refresh_signer(ctx);
  core::json snap = wallet_snapshot(ctx);
  snap["seed"] = kept.s;
  snap["created"] = true;
  return snap;
}

std::expected<core::json, WalletError> import_wallet(std::string_view secret, std::string_view code) {
  const bool unlocked = session_unlocked();
  set_session_unlocked(false);
  auto parsed = parse_import_secret(secret);
  if (!parsed) return std::unexpected(WalletError::text(parsed.error()));
  auto signer = signer_from_secret(std::span<const uint8_t>(parsed->key.data(), 32));
  if (!signer) return std::unexpected(WalletError::text("bad key"));
  if (auto m = may_replace(unlocked, code, &signer->address()); !m) return std::unexpected(m.error());
  if (auto s = save_device_key(*signer, parsed->phrase); !s) return std::unexpected(WalletError::text(s.error()));
  (void)clear_passcode();
  set_session_unlocked(true);
  return login_state();
}

std::expected<core::json, WalletError> export_key() {
  if (!session_unlocked()) return std::unexpected(WalletError::text("Unlock the wallet first"));
  auto s = load_device_signer();
  if (!s) return std::unexpected(WalletError::text(s.error()));
  if (!*s) return std::unexpected(WalletError::text("No wallet on this PC"));
  std::string hex = rhc::hex_0x(std::span<const uint8_t>((*s)->secret().data(), 32));
  core::json out{{"ok", true},
                 {"hex_key", hex},
                 {"logged_in", true},
                 {"has_key", true},
                 {"has_pin", passcode_exists()},
                 {"address", rhc::checksum_address((*s)->address())}};
  core::wipe(hex);
  return out;
}

std::expected<core::json, WalletError> reveal_seed() {
  if (!session_unlocked()) return std::unexpected(WalletError::text("Unlock the wallet first"));
  auto rec = load_vault_record();
  if (!rec) return std::unexpected(WalletError::text(rec.error()));
  if (!*rec) return std::unexpected(WalletError::text("No wallet on this PC"));
  if (!(*rec)->has_seed) return std::unexpected(WalletError::text("No seed on this PC; export the key instead"));
  std::string address;
  if (auto s = load_device_signer(); s && *s) address = rhc::checksum_address((*s)->address());
  return core::json{{"ok", true},
                    {"seed", (*rec)->seed},
                    {"logged_in", true},
                    {"has_key", true},
                    {"has_pin", passcode_exists()},
                    {"address", address}};
}

}  // namespace ombrix::wallet
