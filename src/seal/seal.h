// Sealing small secrets to the current user on this machine (the wallet vault, the blob vault's
// key). A random 32-byte master key per user is kept in the Secret Service when one answers on the
// session bus, else in a 0600 key file in the user's config folder. Data is encrypted with
// ChaCha20-Poly1305 under a fresh nonce; the associated data binds the caller's description, the
// user id and the machine id, so a blob opens only for the same purpose, user and machine.
// Nothing here ever prompts the user.
#pragma once
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ombrix::seal {

enum class Error {
  KeyringLocked,       // the keyring holds (or must hold) the key but is locked
  KeyringUnavailable,  // the blob's key is in the keyring, and no keyring answered in time
  NoKey,               // the key that sealed the blob is gone
  Damaged,             // not a sealed blob, altered, or sealed for another purpose, user or machine
  KeyStore,            // the key file or keyring could not be read or written
};

std::string_view error_text(Error e);

// Where the master key lives. Auto picks the Secret Service when it answers with a usable default
// collection, else the key file. Tests pin a backend with force_backend.
enum class Backend { Auto, SecretService, KeyFile };
void force_backend(Backend b);

// Encrypts `plain`. Creates the master key on first use (never over an existing or locked one).
[[nodiscard]] std::expected<std::vector<uint8_t>, Error> seal(std::string_view description, std::span<const uint8_t> plain);
// Opens a blob made by seal() with the same description. The caller wipes the result.
[[nodiscard]] std::expected<std::vector<uint8_t>, Error> unseal(std::string_view description, std::span<const uint8_t> blob);

// The key file used by the key-file backend: $XDG_CONFIG_HOME/ombrix/seal.key, else
// ~/.config/ombrix/seal.key.
std::string key_file_path();

}  // namespace ombrix::seal
