// Recovery phrases (BIP-39, English list) and the account key of the standard Ethereum path
// m/44'/60'/0'/0/0 (BIP-32 private derivation over secp256k1, BIP-44).
#pragma once
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "core/secret.h"

namespace ombrix::wallet {

// The embedded English word list: the published file's exact bytes, and word i (0-2047).
std::string_view bip39_word_list_text();
std::string_view bip39_word(unsigned index);

// The phrase (words joined by single blanks) of 16 to 32 bytes of entropy, a multiple of 4 bytes;
// "could not create seed" for any other length.
[[nodiscard]] std::expected<std::string, std::string> mnemonic_from_entropy(std::span<const uint8_t> entropy);
// True when the phrase is 12 to 24 words (a multiple of 3) from the list, separated by single
// blanks, with a valid checksum. Words are matched exactly (no case folding).
bool mnemonic_valid(std::string_view phrase);
// PBKDF2-HMAC-SHA512 of the phrase with the salt "mnemonic" + passphrase, 2048 rounds.
core::SecretBytes<64> mnemonic_seed(std::string_view phrase, std::string_view passphrase = "");

// The private key at m/44'/60'/0'/0/0 of a 64-byte seed: "bad key" for an invalid key at a normal
// level, "bad seed" for an invalid intermediate key (where BIP-32 would skip to the next index).
[[nodiscard]] std::expected<core::SecretBytes<32>, std::string> derive_account_key(std::span<const uint8_t, 64> seed);

// A secp256k1 secret: 32 bytes, 1 <= k < n.
bool valid_secret(std::span<const uint8_t> key);

}  // namespace ombrix::wallet
