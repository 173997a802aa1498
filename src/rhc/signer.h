// EIP-1559 (type 2) transactions signed with the device's secp256k1 key: RFC 6979 nonces, low s,
// the recovery id as y_parity.
#pragma once
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>

#include "core/secret.h"
#include "core/u128.h"
#include "rhc/address.h"
#include "rhc/wallet_error.h"

namespace ombrix::rhc {

struct Eip1559Request {
  uint64_t chain_id = 0;
  uint64_t nonce = 0;
  core::u128 max_priority_fee_per_gas = 0;
  core::u128 max_fee_per_gas = 0;
  uint64_t gas_limit = 0;
  std::optional<Address> to;  // none creates a contract
  core::u128 value = 0;
  Bytes data;
};

// The device key with its public key and address. The secret is wiped when the signer goes.
class DeviceSigner {
 public:
  // Nothing when the 32 bytes are not a valid secp256k1 secret key (0 or not below the order).
  static std::optional<DeviceSigner> from_secret(std::span<const uint8_t, 32> secret);

  const Address& address() const { return address_; }
  // The uncompressed public key without its 0x04 prefix (x then y, 64 bytes).
  const std::array<uint8_t, 64>& public_key() const { return public_key_; }
  const core::SecretBytes<32>& secret() const { return secret_; }

 private:
  DeviceSigner() = default;
  core::SecretBytes<32> secret_;
  std::array<uint8_t, 64> public_key_{};
  Address address_;
};

// A new signer from the operating system's random source (drawn again until the key is valid).
DeviceSigner random_signer();

// A recoverable signature of a 32-byte digest: r, s (low form) and the recovery id.
struct Signature {
  std::array<uint8_t, 32> r{}, s{};
  uint8_t recovery_id = 0;
};
[[nodiscard]] std::expected<Signature, WalletError> sign_digest(const DeviceSigner& signer, std::span<const uint8_t, 32> digest);

// The digest that is signed: keccak256(0x02 || rlp([chain_id, nonce, tip, cap, gas, to, value,
// data, []])).
core::Hash32 eip1559_signing_hash(const Eip1559Request& req);

// The raw transaction: 0x02 || rlp([... the nine fields, y_parity, r, s]). WalletError Sign when no
// signature can be made. The transaction hash is keccak256 of these bytes.
[[nodiscard]] std::expected<Bytes, WalletError> sign_eip1559(const DeviceSigner& signer, const Eip1559Request& req);

}  // namespace ombrix::rhc
