/*
 * Bridges vault records and signers: loading turns a record's key bytes into a DeviceSigner,
 * saving copies the signer's secret into a new record. Locking, migration and file handling are
 * left to the vault functions called here.
 */
#include "wallet/signer.h"

#include <cstring>

#include "wallet/vault.h"

namespace ombrix::wallet {

namespace {

std::optional<DeviceSigner> from_record(const VaultRecord& r) {
  return DeviceSigner::from_secret(std::span<const uint8_t, 32>(r.key.data(), 32));
}

}  // namespace

std::optional<DeviceSigner> signer_from_secret(std::span<const uint8_t> secret) {
  // The fixed-size span below takes 32 bytes on trust, so a shorter input would be read past its
  // end.
  if (secret.size() != 32) return std::nullopt;
  return DeviceSigner::from_secret(std::span<const uint8_t, 32>(secret.data(), 32));
}

std::expected<std::optional<DeviceSigner>, std::string> load_device_signer() {
  auto rec = load_vault_record();
  if (!rec) return std::unexpected(rec.error());
  // No wallet is a success holding an empty optional; callers test both levels.
  if (!*rec) return std::optional<DeviceSigner>{};
  auto s = from_record(**rec);
  if (!s) return storage_failure();
  return std::optional<DeviceSigner>(std::move(*s));
}

std::expected<void, std::string> save_device_key(const DeviceSigner& signer, const std::optional<std::string>& seed) {
  VaultRecord r;
  std::memcpy(r.key.data(), signer.secret().data(), 32);
  if (seed) r.set_seed(*seed);
  return save_vault_record(r);
}

std::expected<DeviceSigner, std::string> load_or_create_device_signer() {
  DeviceSigner fresh = rhc::random_signer();
  VaultRecord r;
  std::memcpy(r.key.data(), fresh.secret().data(), 32);
  auto got = load_or_save_vault_record(r);
  if (!got) return std::unexpected(got.error());
  // Built from the record that came back, since an existing wallet wins over `fresh`.
  auto s = from_record(got->record);
  if (!s) return storage_failure();
  return std::move(*s);
}

std::string address_hex(const rhc::Address& a) { return rhc::hex_0x(a); }

std::optional<std::string> device_address() {
  auto s = load_device_signer();
  if (!s || !*s) return std::nullopt;
  return rhc::checksum_address((*s)->address());
}

}  // namespace ombrix::wallet
