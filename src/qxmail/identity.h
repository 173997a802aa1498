// X25519 keys (RFC 7748) and the device's mail identity as letters and the store use it.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "core/secret.h"

namespace ombrix::qxmail {

using Key32 = std::array<uint8_t, 32>;

// The RFC 7748 clamping: byte 0 AND 0xF8, byte 31 AND 0x3F then OR 0x40.
void x25519_clamp(uint8_t k[32]);
// X25519 of the clamped secret and the base point 9.
Key32 x25519_public(const core::SecretBytes<32>& secret);
// X25519 of the clamped secret and the peer's public key, as computed.
core::SecretBytes<32> x25519_shared(const core::SecretBytes<32>& secret, const Key32& peer);

// The device's mail identity: a handle, an optional `.hood` name and an X25519 pair. The secret is
// kept as generated (clamped at each use) and wiped with the value.
struct StoredId {
  std::string handle;
  std::optional<std::string> hood;
  core::SecretBytes<32> secret;
  Key32 public_key{};
};

}  // namespace ombrix::qxmail
