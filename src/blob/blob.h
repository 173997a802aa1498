// The blob vault: a small encrypted, content-addressed store of named blobs in the profile
// ("blobs" in the data folder). Each blob is sealed with ChaCha20-Poly1305 under a key derived
// from the vault's device key, written as "<cid>.bin" and listed in "manifest.json" under a byte
// quota. The device key itself is sealed to this user (the seal module). One vault is opened at
// start-up and used only from the user-interface thread.
#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/secret.h"

namespace ombrix::blob {

enum class BlobError { Io, Crypto, Missing, Quota };
// "io", "crypto", "missing", "quota": what logs show.
std::string_view error_text(BlobError e);
// "Io", "Crypto", "Missing", "Quota": the fatal message of the fallback.
std::string_view error_name(BlobError e);

inline constexpr uint64_t DEFAULT_QUOTA = 67108864;  // 64 MiB
inline constexpr std::string_view VAULT_LABEL = "tomsik-crag-w5";
inline constexpr size_t NONCE_SIZE = 12, TAG_SIZE = 16, OVERHEAD = NONCE_SIZE + TAG_SIZE;

struct Entry {
  std::string name, kind, cid;
  uint64_t bytes = 0;  // stored file size: plaintext + 28
  uint64_t ts = 0;
  std::string plain_sha;  // hex SHA-256 of the plaintext; "" for entries of older files
  bool operator==(const Entry&) const = default;
};

struct VaultManifest {
  uint64_t quota = DEFAULT_QUOTA;
  std::vector<Entry> entries;  // oldest first
  bool operator==(const VaultManifest&) const = default;
};

using Key = core::SecretBytes<32>;

struct BlobVault {
  std::filesystem::path root;
  Key key;
  VaultManifest manifest;
  std::map<std::string, std::vector<uint8_t>> cache;  // cid -> stored (still sealed) bytes
};

// data_dir() / "blobs".
std::filesystem::path blob_root();
// The private per-user fallback folder "ombrix-blobs" (empty when it cannot be made safely).
std::filesystem::path blob_fallback_root();

// Opens (creating when needed) the vault at `root`: the folder, the device key, the manifest and
// the cache. Io when the folder or key cannot be made, or when a device.key exists that cannot be
// opened (it is kept untouched, never replaced).
[[nodiscard]] std::expected<BlobVault, BlobError> blob_open_at(const std::filesystem::path& root);
std::expected<BlobVault, BlobError> blob_open();
// Logs "blob vault: <error>" and opens the fallback root; stops the program when that fails too.
BlobVault blob_open_fallback(BlobError e);

// Stores `data` under `name`, replacing an older blob of that name; the content id of the stored
// blob (or of the unchanged one when the same name already holds the same plaintext).
[[nodiscard]] std::expected<std::string, BlobError> blob_put(BlobVault& v, std::string_view name, std::string_view kind,
                                               std::span<const uint8_t> data);
// The plaintext of the blob stored under `name`: Missing when nothing is listed or its file is
// gone, Crypto when the file was altered.
[[nodiscard]] std::expected<std::vector<uint8_t>, BlobError> blob_get(const BlobVault& v, std::string_view name);
// {quota, used, preloaded, chain: "off", note, blobs: [{name, kind, cid, bytes, ts}]}.
nlohmann::json blob_status(const BlobVault& v);
// Empties the cache and reads the file of every listed blob again (unreadable ones are skipped).
void blob_reload_cache(BlobVault& v);

// Parts, exposed for tests and tools.
[[nodiscard]] std::expected<Key, BlobError> blob_device_key(const std::filesystem::path& path);
// The manifest at `path`; the default for a missing one. One that cannot be read is moved aside
// ("manifest.json.bad-<unix seconds>") and the default is used.
VaultManifest blob_manifest_load(const std::filesystem::path& path);
std::string manifest_text(const VaultManifest& m);
std::optional<VaultManifest> manifest_from_text(std::string_view text);
// "b" + hex SHA-256 of the bytes.
std::string blob_cid(std::span<const uint8_t> bytes);
// HKDF-SHA256 of the device key with the vault label as salt and info.
Key derive_blob_key(const Key& device_key);
// nonce ‖ ChaCha20-Poly1305(blob key, nonce, aad = label)(plain) ‖ tag.
std::vector<uint8_t> seal_blob(const Key& blob_key, std::span<const uint8_t, NONCE_SIZE> nonce,
                               std::span<const uint8_t> plain);
// The plaintext of stored bytes, or nothing when they are too short or the tag does not match.
std::optional<std::vector<uint8_t>> open_blob(const Key& blob_key, std::span<const uint8_t> stored);

}  // namespace ombrix::blob
