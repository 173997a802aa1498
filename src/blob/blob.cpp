/*
 * Keeps named blobs encrypted on disk and tracks them in a manifest held both in memory and as
 * JSON. Opening a vault obtains the device key first, then loads the manifest, then fills the
 * cache from the files the manifest lists. A put hashes the plaintext, seals it under a derived
 * key, checks the quota, and writes the blob file and then the manifest. A get goes the other way
 * from name to entry to file, checking the content id and the tag before it returns plaintext. The
 * functions share one BlobVault and take no lock, so calls that change it must not overlap.
 */
#include "blob/blob.h"

#include <nettle/chacha-poly1305.h>
#include <nettle/hmac.h>

#include "core/atomic_file.h"
#include "core/clock.h"
#include "core/data_dir.h"
#include "core/digest.h"
#include "core/json.h"
#include "core/log.h"
#include "core/random.h"
#include "seal/seal.h"

namespace ombrix::blob {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::string_view KEY_PURPOSE = "ombrix blob vault device key";
// The ChaCha20-Poly1305 message limit: a 32-bit counter gives 2^32 blocks of 64 bytes, and block 0
// is spent on the tag key, which leaves 2^38 - 64 bytes.
constexpr uint64_t MAX_PLAIN = (uint64_t{1} << 38) - 64;

using core::sha256_hex;

const uint8_t* label_bytes() { return reinterpret_cast<const uint8_t*>(VAULT_LABEL.data()); }

std::span<const uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Only the sealed form reaches the disk. When sealing fails nothing is written, so a key file
// already at the path stays as it was.
bool write_key_file(const fs::path& path, const Key& key) {
  auto sealed = seal::seal(KEY_PURPOSE, std::span<const uint8_t>(key.data(), key.size()));
  if (!sealed) return false;
  std::string_view text(reinterpret_cast<const char*>(sealed->data()), sealed->size());
  return core::write_atomic(path, text, 0600).has_value();
}

}  // namespace

std::string_view error_text(BlobError e) {
  switch (e) {
    case BlobError::Io: return "io";
    case BlobError::Crypto: return "crypto";
    case BlobError::Missing: return "missing";
    case BlobError::Quota: return "quota";
  }
  // Reached only by a value outside the enumerators. The switch has no default case, so a compiler
  // can warn when a new error is added without a text.
  return "io";
}

std::string_view error_name(BlobError e) {
  switch (e) {
    case BlobError::Io: return "Io";
    case BlobError::Crypto: return "Crypto";
    case BlobError::Missing: return "Missing";
    case BlobError::Quota: return "Quota";
  }
  return "Io";
}

fs::path blob_root() { return core::data_dir() / "blobs"; }
fs::path blob_fallback_root() { return core::private_temp_dir("ombrix-blobs"); }

// ---------------------------------------------------------------------------------------------
// Cryptography

std::string blob_cid(std::span<const uint8_t> bytes) { return "b" + sha256_hex(bytes); }

// The first HMAC, keyed with the label, condenses the device key into prk; the second, keyed with
// prk, covers the label and the counter byte 1. One SHA-256 output is already the 32 bytes needed,
// so no second expansion round follows. Changing the label or this order makes existing blobs
// impossible to open.
Key derive_blob_key(const Key& device_key) {
  hmac_sha256_ctx ctx;
  Key prk, out;
  hmac_sha256_set_key(&ctx, VAULT_LABEL.size(), label_bytes());
  hmac_sha256_update(&ctx, device_key.size(), device_key.data());
  hmac_sha256_digest(&ctx, prk.size(), prk.data());
  hmac_sha256_set_key(&ctx, prk.size(), prk.data());
  hmac_sha256_update(&ctx, VAULT_LABEL.size(), label_bytes());
  const uint8_t one = 1;
  hmac_sha256_update(&ctx, 1, &one);
  hmac_sha256_digest(&ctx, out.size(), out.data());
  core::wipe(&ctx, sizeof ctx);
  return out;
}

std::vector<uint8_t> seal_blob(const Key& blob_key, std::span<const uint8_t, NONCE_SIZE> nonce,
                               std::span<const uint8_t> plain) {
  // For 100 bytes of plaintext the buffer is 128 bytes: nonce at 0 to 11, ciphertext at 12 to 111,
  // tag at 112 to 127. open_blob relies on the same layout.
  std::vector<uint8_t> out(NONCE_SIZE + plain.size() + TAG_SIZE);
  std::copy(nonce.begin(), nonce.end(), out.begin());
  chacha_poly1305_ctx ctx;
  chacha_poly1305_set_key(&ctx, blob_key.data());
  chacha_poly1305_set_nonce(&ctx, nonce.data());
  // Nettle takes the associated data before any message bytes, and the tag covers both, so
  // open_blob has to feed the same label at the same point.
  chacha_poly1305_update(&ctx, VAULT_LABEL.size(), label_bytes());
  chacha_poly1305_encrypt(&ctx, plain.size(), out.data() + NONCE_SIZE, plain.data());
  chacha_poly1305_digest(&ctx, TAG_SIZE, out.data() + NONCE_SIZE + plain.size());
  core::wipe(&ctx, sizeof ctx);
  return out;
}

std::optional<std::vector<uint8_t>> open_blob(const Key& blob_key, std::span<const uint8_t> stored) {
  // Exactly 28 bytes is valid and stands for an empty plaintext. Anything shorter would make the
  // subtraction below wrap around.
  if (stored.size() < OVERHEAD) return std::nullopt;
  size_t n = stored.size() - OVERHEAD;
  std::vector<uint8_t> plain(n);
  uint8_t tag[TAG_SIZE];
  chacha_poly1305_ctx ctx;
  chacha_poly1305_set_key(&ctx, blob_key.data());
  chacha_poly1305_set_nonce(&ctx, stored.data());
  chacha_poly1305_update(&ctx, VAULT_LABEL.size(), label_bytes());
  chacha_poly1305_decrypt(&ctx, n, plain.data(), stored.data() + NONCE_SIZE);
  chacha_poly1305_digest(&ctx, TAG_SIZE, tag);
  core::wipe(&ctx, sizeof ctx);
  // Decryption has already filled the buffer by the time the tag can be compared, so on a mismatch
  // the unverified bytes are wiped and not handed out.
  if (!core::ct_equal(tag, TAG_SIZE, stored.data() + NONCE_SIZE + n, TAG_SIZE)) {
    core::wipe(plain);
    return std::nullopt;
  }
  return plain;
}

// ---------------------------------------------------------------------------------------------
// Device key and manifest

std::expected<Key, BlobError> blob_device_key(const fs::path& path) {
  auto file = core::read_user_file(path, "limit.file.small");
  if (!file) return std::unexpected(BlobError::Io);  // exists but cannot be read: keep it
  Key key;
  // Tests whether the file exists, not whether it has content: an empty file still enters this
  // branch, which ends in a usable key or Io and never in a newly generated key.
  if (*file) {
    const std::string& bytes = **file;
    auto opened = seal::unseal(KEY_PURPOSE, bytes_of(bytes));
    if (opened && opened->size() == key.size()) {
      std::copy(opened->begin(), opened->end(), key.data());
      core::wipe(*opened);
      return key;
    }
    // Something that unseals to a length other than 32 is no key, but it is wiped all the same
    // before the raw form is tried.
    if (opened) core::wipe(*opened);
    if (bytes.size() == key.size()) {
      // The plain key of earlier versions: used as it is, and sealed in place when possible.
      std::copy(bytes.begin(), bytes.end(), key.data());
      (void)write_key_file(path, key);
      return key;
    }
    // A key file that cannot be opened (another user's seal, a locked keyring, damage) is never
    // replaced: the blobs it protects would be lost for good.
    return std::unexpected(BlobError::Io);
  }
  core::random_fill(std::span<uint8_t>(key.data(), key.size()));
  // The new key is handed out only once it is stored. Blobs sealed under a key that was never
  // saved could not be opened after a restart.
  if (!write_key_file(path, key)) return std::unexpected(BlobError::Io);
  return key;
}

namespace {

// Thrown by the readers below for a missing or mistyped value and caught in manifest_from_text, so
// it does not leave this file.
struct Bad {};

// Looks a field up by name in an object or by position in an array, so both manifest shapes share
// one reader. Null means absent; a field that holds JSON null is returned and then refused by the
// typed readers. Callers first make sure that v is an object or an array.
const json* member(const json& v, const char* key, size_t index) {
  if (v.is_object()) {
    auto it = v.find(key);
    return it == v.end() ? nullptr : &*it;
  }
  return index < v.size() ? &v[index] : nullptr;
}

// Accepts whole numbers from zero up. Negative numbers, fractions, strings and absent fields
// throw.
uint64_t u64_at(const json* v) {
  if (!v || !v->is_number_unsigned()) {
    if (v && v->is_number_integer() && v->get<int64_t>() >= 0) return static_cast<uint64_t>(v->get<int64_t>());
    throw Bad{};
  }
  return v->get<uint64_t>();
}

std::string text_at(const json* v) {
  if (!v || !v->is_string()) throw Bad{};
  return v->get<std::string>();
}

Entry read_entry(const json& v) {
  if (!v.is_object() && !(v.is_array() && v.size() <= 6)) throw Bad{};
  Entry e;
  e.name = text_at(member(v, "name", 0));
  e.kind = text_at(member(v, "kind", 1));
  e.cid = text_at(member(v, "cid", 2));
  e.bytes = u64_at(member(v, "bytes", 3));
  e.ts = u64_at(member(v, "ts", 4));
  // Optional, so a five-element array is accepted and leaves the hash empty. An empty hash equals
  // no real digest, so the next put under that name stores the blob again.
  if (const json* p = member(v, "plain_sha", 5)) e.plain_sha = text_at(p);
  return e;
}

}  // namespace

// All or nothing: one bad entry rejects the whole text, so a partly read list is not taken for the
// full one. Both {} and [] are accepted and give the default quota with no entries.
std::optional<VaultManifest> manifest_from_text(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  auto doc = core::parse_strict(text);
  if (!doc || !(doc->is_object() || (doc->is_array() && doc->size() <= 2))) return std::nullopt;
  VaultManifest m;
  try {
    if (const json* q = member(*doc, "quota", 0)) m.quota = u64_at(q);
    if (const json* list = member(*doc, "entries", 1)) {
      if (!list->is_array()) return std::nullopt;
      for (const auto& e : *list) m.entries.push_back(read_entry(e));
    }
  } catch (const Bad&) {
    return std::nullopt;
  }
  return m;
}

// Writes the object form only; the array form is accepted on reading but not produced.
std::string manifest_text(const VaultManifest& m) {
  core::ordered_json entries = core::ordered_json::array();
  for (const auto& e : m.entries) {
    entries.push_back(core::ordered_json{{"name", e.name}, {"kind", e.kind}, {"cid", e.cid},
                                         {"bytes", e.bytes}, {"ts", e.ts}, {"plain_sha", e.plain_sha}});
  }
  return core::dump_pretty(core::ordered_json{{"quota", m.quota}, {"entries", std::move(entries)}});
}

VaultManifest blob_manifest_load(const fs::path& path) {
  auto bytes = core::read_user_file(path, "limit.file.blob");
  // The read succeeded and found no file, as in a new vault, so there is nothing to keep aside.
  if (bytes && !*bytes) return {};
  if (bytes)
    if (auto m = manifest_from_text(**bytes)) return *m;
  // Unreadable: keep it aside so the next put does not write over what it listed.
  if (auto moved = core::move_aside(path))
    core::log_line("blob vault: manifest.json cannot be used, kept as " + moved->filename().string());
  return {};
}

// ---------------------------------------------------------------------------------------------
// The vault

void blob_reload_cache(BlobVault& v) {
  // Entries that share a cid share one cache slot, so the cache can hold fewer items than the
  // manifest. The bytes are not checked against the cid or the tag here.
  v.cache.clear();
  for (const auto& e : v.manifest.entries) {
    auto bytes = core::read_user_file(v.root / (e.cid + ".bin"), "limit.file.blob");
    if (!bytes || !*bytes) continue;
    v.cache[e.cid] = std::vector<uint8_t>((*bytes)->begin(), (*bytes)->end());
  }
}

std::expected<BlobVault, BlobError> blob_open_at(const fs::path& root) {
  // An empty root is how blob_fallback_root reports failure. The second test is true when an error
  // code came back.
  if (root.empty() || core::create_private_dirs(root)) return std::unexpected(BlobError::Io);
  // The key comes before the manifest, so a vault whose key cannot be opened fails before its
  // manifest could be moved aside.
  auto key = blob_device_key(root / "device.key");
  if (!key) return std::unexpected(key.error());
  BlobVault v;
  v.root = root;
  v.key = *key;
  v.manifest = blob_manifest_load(root / "manifest.json");
  blob_reload_cache(v);
  return v;
}

std::expected<BlobVault, BlobError> blob_open() { return blob_open_at(blob_root()); }

BlobVault blob_open_fallback(BlobError e) {
  core::log_line("blob vault: " + std::string(error_text(e)));
  auto v = blob_open_at(blob_fallback_root());
  // The dereference below relies on fatal not returning.
  if (!v) core::fatal("blob vault", error_name(v.error()));
  return std::move(*v);
}

std::expected<std::string, BlobError> blob_put(BlobVault& v, std::string_view name, std::string_view kind,
                                               std::span<const uint8_t> data) {
  std::string plain_sha = sha256_hex(data);
  const Entry* old = nullptr;
  for (const auto& e : v.manifest.entries)
    if (e.name == name) { old = &e; break; }
  // Compares plaintext hashes because a new nonce gives the same data a different cid on each
  // sealing. On a match nothing is written, and the entry keeps its kind and time.
  if (old && old->plain_sha == plain_sha) return old->cid;

  if (data.size() >= MAX_PLAIN) return std::unexpected(BlobError::Crypto);
  // One derived key seals all blobs of the vault, so each sealing needs its own nonce; two
  // messages under the same key and nonce would reveal how their plaintexts differ.
  uint8_t nonce[NONCE_SIZE];
  core::random_fill(nonce);
  Key blob_key = derive_blob_key(v.key);
  std::vector<uint8_t> stored = seal_blob(blob_key, std::span<const uint8_t, NONCE_SIZE>(nonce), data);
  // The id covers ciphertext and tag but not the nonce. blob_get hashes the same range, and a
  // changed nonce is caught there by the tag.
  std::string cid = blob_cid(std::span<const uint8_t>(stored).subspan(NONCE_SIZE));
  uint64_t size = stored.size();

  uint64_t total = 0;
  // Sizes come from a file and may be any 64-bit value, so a sum that wraps is pinned to the
  // maximum and then fails the quota check.
  for (const auto& e : v.manifest.entries) total = total + e.bytes < total ? UINT64_MAX : total + e.bytes;
  // The replaced blob does not count against its successor. With a quota of 1000, a total of 900
  // and an old blob of 300, the base is 600: a stored size of 400 fits, 401 does not.
  uint64_t base = old ? (total > old->bytes ? total - old->bytes : 0) : total;
  uint64_t new_total = base + size < base ? UINT64_MAX : base + size;
  if (new_total > v.manifest.quota) return std::unexpected(BlobError::Quota);

  std::string_view file(reinterpret_cast<const char*>(stored.data()), stored.size());
  if (!core::write_atomic(v.root / (cid + ".bin"), file, 0600)) return std::unexpected(BlobError::Io);
  // old points into the entry vector, which the erase below reshuffles, so the cid is copied out
  // first and old is not used afterwards.
  std::string old_cid = old ? old->cid : std::string();
  // The move empties stored, so it has to follow the file write, whose view points into that
  // buffer; the size was taken earlier for the same reason.
  v.cache[cid] = std::move(stored);

  std::erase_if(v.manifest.entries, [&](const Entry& e) { return e.name == name; });
  if (!old_cid.empty() && old_cid != cid) {
    // A loaded manifest may list one cid under several names, so the old file goes only when no
    // remaining entry refers to it.
    bool still_listed = false;
    for (const auto& e : v.manifest.entries) still_listed |= e.cid == old_cid;
    if (!still_listed) {
      v.cache.erase(old_cid);
      std::error_code ec;
      fs::remove(v.root / (old_cid + ".bin"), ec);
    }
  }
  // Appending keeps the list oldest first, so a replaced blob moves to the end.
  v.manifest.entries.push_back(Entry{std::string(name), std::string(kind), cid, size, core::unix_secs(), plain_sha});
  if (!core::write_atomic(v.root / "manifest.json", manifest_text(v.manifest), 0600))
    return std::unexpected(BlobError::Io);
  return cid;
}

std::expected<std::vector<uint8_t>, BlobError> blob_get(const BlobVault& v, std::string_view name) {
  const Entry* found = nullptr;
  for (const auto& e : v.manifest.entries)
    if (e.name == name) found = &e;
  if (!found) return std::unexpected(BlobError::Missing);
  // Reads the disk and not the cache, so a change to the file after loading is noticed. A read
  // error is reported as Missing too.
  auto bytes = core::read_user_file(v.root / (found->cid + ".bin"), "limit.file.blob");
  if (!bytes || !*bytes) return std::unexpected(BlobError::Missing);
  std::span<const uint8_t> stored(reinterpret_cast<const uint8_t*>((*bytes)->data()), (*bytes)->size());
  // The file must still be the one the manifest names, and its tag must hold.
  if (stored.size() < OVERHEAD || blob_cid(stored.subspan(NONCE_SIZE)) != found->cid)
    return std::unexpected(BlobError::Crypto);
  auto plain = open_blob(derive_blob_key(v.key), stored);
  if (!plain) return std::unexpected(BlobError::Crypto);
  return std::move(*plain);
}

json blob_status(const BlobVault& v) {
  uint64_t used = 0;
  json blobs = json::array();
  for (const auto& e : v.manifest.entries) {
    // Pinned to the maximum on overflow, as in blob_put, so the reported use does not wrap to a
    // small number.
    used = used + e.bytes < used ? UINT64_MAX : used + e.bytes;
    blobs.push_back(json{{"name", e.name}, {"kind", e.kind}, {"cid", e.cid}, {"bytes", e.bytes}, {"ts", e.ts}});
  }
  return json{{"quota", v.manifest.quota},
              {"used", used},
              {"preloaded", v.cache.size()},
              {"chain", "off"},
              {"note", "local encrypted CID store. 4663 lease later."},
              {"blobs", std::move(blobs)}};
}

}  // namespace ombrix::blob
