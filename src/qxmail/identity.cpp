#include "qxmail/identity.h"

#include <nettle/curve25519.h>

namespace ombrix::qxmail {

void x25519_clamp(uint8_t k[32]) {
  k[0] &= 0xF8;
  k[31] &= 0x3F;
  k[31] |= 0x40;
}

Key32 x25519_public(const core::SecretBytes<32>& secret) {
  core::SecretBytes<32> n = secret;
  x25519_clamp(n.data());
  Key32 q{};
  curve25519_mul_g(q.data(), n.data());
  return q;
}

core::SecretBytes<32> x25519_shared(const core::SecretBytes<32>& secret, const Key32& peer) {
  core::SecretBytes<32> n = secret;
  x25519_clamp(n.data());
  core::SecretBytes<32> out;
  curve25519_mul(out.data(), n.data(), peer.data());
  return out;
}

}  // namespace ombrix::qxmail
