// The device key as a signer: loading it from the vault, saving a new one, and its address texts.
// The signer type, signing and EIP-55 texts are chain access's (rhc); the vault is ours.
#pragma once
#include <expected>
#include <optional>
#include <span>
#include <string>

#include "rhc/address.h"
#include "rhc/signer.h"

namespace ombrix::wallet {

using rhc::DeviceSigner;

// The device key; none when there is no wallet on this PC; the storage message when the vault
// cannot be read. Never creates a key and never writes when the file is unreadable.
[[nodiscard]] std::expected<std::optional<DeviceSigner>, std::string> load_device_signer();

// Replaces the stored key (and phrase) after opening the current vault; a vault that cannot be
// read is never overwritten.
[[nodiscard]] std::expected<void, std::string> save_device_key(const DeviceSigner& signer, const std::optional<std::string>& seed);

// The device key, or, when no wallet exists, a fresh random key without a phrase saved in the same
// locked step; a wallet saved meanwhile by another thread is returned instead, never replaced.
[[nodiscard]] std::expected<DeviceSigner, std::string> load_or_create_device_signer();

// A signer for 32 bytes with 1 <= k < n; nothing otherwise.
std::optional<DeviceSigner> signer_from_secret(std::span<const uint8_t> secret);

// "0x" + 40 lower-case hex digits.
std::string address_hex(const rhc::Address& a);
// checksum_address of the device key; none without a wallet and when the vault cannot be read.
std::optional<std::string> device_address();

}  // namespace ombrix::wallet
