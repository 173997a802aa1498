// The device key vault `wallet.vault`: the one signing key of this user, sealed to the user and
// machine, with the recovery phrase it came from; and the one-time migration of the older plaintext
// files `device.sk` and `seed.phrase` into it. Nothing is cached: every load reads the file again.
// Every failure is the storage message, and a vault that cannot be read is never overwritten.
#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/secret.h"

namespace ombrix::wallet {

inline constexpr std::string_view kStorageMessage =
    "Wallet storage could not be opened or saved. Keep your recovery backup; no replacement key was created.";
inline std::unexpected<std::string> storage_failure() { return std::unexpected(std::string(kStorageMessage)); }
// The 15-byte file header: "OMBRIX-DPAPI-1" and a zero byte, then the sealed record.
inline constexpr std::string_view kVaultHeader{"OMBRIX-DPAPI-1\0", 15};
inline constexpr std::string_view kVaultDescription = "OMBRIX wallet";

// The plaintext inside the vault. Wipes its secret and phrase when it goes.
struct VaultRecord {
  core::SecretBytes<32> key;
  bool has_seed = false;  // the record's "seed" is a text (else null)
  std::string seed;
  VaultRecord() = default;
  VaultRecord(const VaultRecord& o) : key(o.key), has_seed(o.has_seed), seed(o.seed) {}
  VaultRecord& operator=(const VaultRecord&) = delete;
  ~VaultRecord() { clear_seed(); }
  void set_seed(std::string s) {
    clear_seed();
    seed = std::move(s);
    has_seed = true;
  }
  void clear_seed() {
    core::wipe(seed);
    has_seed = false;
  }
};

// The record's compact JSON text {"key":[32 numbers],"seed":text or null}, into a buffer the
// caller wipes. Parsing accepts members in any order with any white space and ignores unknown
// members; a missing "seed" is null; a missing "key", a repeated member, a key that is not 32
// numbers 0-255, or anything after the object is refused. The parser copies no secret byte into
// memory that it does not wipe.
std::string record_json(const VaultRecord& r);
std::optional<VaultRecord> parse_record(std::string_view text);

using VaultResult = std::expected<std::optional<VaultRecord>, std::string>;

// The files of the data folder.
std::filesystem::path vault_path();
std::filesystem::path legacy_key_path();     // device.sk
std::filesystem::path legacy_phrase_path();  // seed.phrase

// One vault file: header check, unseal, parse, key check. The storage message on any failure.
[[nodiscard]] std::expected<VaultRecord, std::string> read_vault_file(const std::filesystem::path& path);
// Seals the record into a "wallet-<16 hex>.tmp" sibling, flushes it, reads it back and compares,
// then moves it over `path`. The previous file is untouched and no temporary file is left on any
// failure.
[[nodiscard]] std::expected<void, std::string> write_vault_file(const std::filesystem::path& path, const VaultRecord& r);

// Under the vault lock: the stored record (migrating the legacy files), none when no wallet exists.
VaultResult load_vault_record();
// Under the vault lock: opens the current vault first (a failure writes nothing), then replaces
// it with the given key and phrase. A vault with other content is never lost: its file, sealed as
// it was, stays beside the new one as replaced_vault_name(now, n), the first n from 0 that names
// no file yet; when the new vault cannot be written the kept name goes again.
[[nodiscard]] std::expected<void, std::string> save_vault_record(const VaultRecord& r);
// "wallet.vault.replaced-<unix seconds>", then ".1", ".2", ... for n > 0, beside vault_path().
std::filesystem::path replaced_vault_name(uint64_t unix_secs, int n);
// Under the vault lock, as one step: the stored record when a wallet exists (`created` false),
// else saves `fresh` and returns it (`created` true). A wallet saved meanwhile by another thread
// is therefore never replaced.
struct LoadedOrCreated {
  VaultRecord record;
  bool created = false;
};
[[nodiscard]] std::expected<LoadedOrCreated, std::string> load_or_save_vault_record(const VaultRecord& fresh);

// True only when both are exactly 32 bytes and all 32 match; always looks at all 32 bytes.
bool secret_eq32(std::span<const uint8_t> a, std::span<const uint8_t> b);

}  // namespace ombrix::wallet
