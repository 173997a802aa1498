/*
 * Derives the public key and address of a secp256k1 secret and turns an EIP-1559 request into
 * signed bytes ready to broadcast. sign_eip1559 lists the fields as RLP items, hashes their typed
 * encoding, has sign_digest sign the hash, then appends the signature to the same list and encodes
 * it again. Both encodings share one item list, so the fields signed are the fields sent. All
 * curve operations use one context, created on first use.
 */
#include "rhc/signer.h"

#include <cstring>

#include <secp256k1.h>
#include <secp256k1_recovery.h>

#include "core/log.h"
#include "core/random.h"
#include "rhc/rlp.h"

namespace ombrix::rhc {

namespace {

// One context for the process, randomised once against side channels; signing with a const
// context is safe from any thread.
const secp256k1_context* ctx() {
  // A function-local static is initialised exactly once, even when several threads make the first
  // call together.
  static const secp256k1_context* c = [] {
    secp256k1_context* x = secp256k1_context_create(SECP256K1_CONTEXT_SIGN | SECP256K1_CONTEXT_VERIFY);
    if (!x) OMBRIX_PANIC("secp256k1 context");
    core::SecretBytes<32> seed;
    core::random_fill(std::span<uint8_t>(seed.data(), seed.size()));
    if (!secp256k1_context_randomize(x, seed.data())) OMBRIX_PANIC("secp256k1 context");
    return x;
  }();
  return c;
}

// EIP-1559 fixes this order, and changing it changes the hash. Nine items are added here; the
// reserve of 12 leaves room for the three signature items.
std::vector<Bytes> unsigned_items(const Eip1559Request& r) {
  std::vector<Bytes> items;
  items.reserve(12);
  items.push_back(rlp_u64(r.chain_id));
  items.push_back(rlp_u64(r.nonce));
  items.push_back(rlp_u128(r.max_priority_fee_per_gas));
  items.push_back(rlp_u128(r.max_fee_per_gas));
  items.push_back(rlp_u64(r.gas_limit));
  items.push_back(rlp_address(r.to));
  items.push_back(rlp_u128(r.value));
  items.push_back(rlp_bytes(r.data));
  items.push_back(Bytes{0xc0});  // empty access list
  return items;
}

Bytes typed(const std::vector<Bytes>& items) {
  Bytes list = rlp_list(items);
  Bytes out;
  out.reserve(1 + list.size());
  // The type byte stands before the RLP list, not inside it, and is part of what gets hashed.
  out.push_back(0x02);
  out.insert(out.end(), list.begin(), list.end());
  return out;
}

}  // namespace

std::optional<DeviceSigner> DeviceSigner::from_secret(std::span<const uint8_t, 32> secret) {
  // Rejects zero and values not below the curve order, which are not valid private keys.
  if (!secp256k1_ec_seckey_verify(ctx(), secret.data())) return std::nullopt;
  secp256k1_pubkey pk;
  if (!secp256k1_ec_pubkey_create(ctx(), &pk, secret.data())) return std::nullopt;
  uint8_t ser[65];
  size_t len = sizeof ser;
  secp256k1_ec_pubkey_serialize(ctx(), ser, &len, &pk, SECP256K1_EC_UNCOMPRESSED);
  DeviceSigner s;
  std::memcpy(s.secret_.data(), secret.data(), 32);
  // The uncompressed form is a one-byte prefix and 64 bytes of coordinates; the address hash
  // covers the coordinates only.
  std::memcpy(s.public_key_.data(), ser + 1, 64);
  auto h = keccak256(std::span<const uint8_t>(s.public_key_));
  // The address is the last 20 of the 32 hash bytes, hence the offset of 12.
  std::memcpy(s.address_.bytes.data(), h.data() + 12, 20);
  return s;
}

// Draws again when from_secret refuses the bytes, which is extremely rare for random input.
DeviceSigner random_signer() {
  for (;;) {
    core::SecretBytes<32> k;
    core::random_fill(std::span<uint8_t>(k.data(), k.size()));
    if (auto s = DeviceSigner::from_secret(std::span<const uint8_t, 32>(k.data(), 32))) return std::move(*s);
  }
}

std::expected<Signature, WalletError> sign_digest(const DeviceSigner& signer, std::span<const uint8_t, 32> digest) {
  secp256k1_ecdsa_recoverable_signature sig;
  // The default nonce function is RFC 6979 with HMAC-SHA-256; the result is always in low-s form
  // with the recovery id adjusted to match.
  if (!secp256k1_ecdsa_sign_recoverable(ctx(), &sig, digest.data(), signer.secret().data(),
                                        secp256k1_nonce_function_rfc6979, nullptr)) {
    return std::unexpected(WalletError::of(WalletErrorKind::Sign));
  }
  uint8_t compact[64];
  int recid = 0;
  secp256k1_ecdsa_recoverable_signature_serialize_compact(ctx(), compact, &recid, &sig);
  Signature out;
  std::memcpy(out.r.data(), compact, 32);
  std::memcpy(out.s.data(), compact + 32, 32);
  out.recovery_id = static_cast<uint8_t>(recid);
  return out;
}

core::Hash32 eip1559_signing_hash(const Eip1559Request& req) { return keccak256(typed(unsigned_items(req))); }

std::expected<Bytes, WalletError> sign_eip1559(const DeviceSigner& signer, const Eip1559Request& req) {
  auto items = unsigned_items(req);
  auto digest = keccak256(typed(items));
  auto sig = sign_digest(signer, digest);
  if (!sig) return std::unexpected(sig.error());
  items.push_back(rlp_u64(sig->recovery_id));
  // RLP integers carry no leading zeros, while r and s are fixed at 32 bytes: an r with one
  // leading zero byte is encoded as 31 bytes.
  items.push_back(rlp_bytes(trim_leading_zeros(sig->r)));
  items.push_back(rlp_bytes(trim_leading_zeros(sig->s)));
  return typed(items);
}

}  // namespace ombrix::rhc
