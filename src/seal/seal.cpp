// Blob layout: "OSL1" | backend tag (1 byte) | nonce (12 bytes) | ciphertext | Poly1305 tag (16).
// The associated data covers the header (magic and backend tag), the caller's description, the
// numeric user id and the machine id, each with a length prefix.
#include "seal/seal.h"

#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <sys/file.h>
#include <unistd.h>

#include <nettle/chacha-poly1305.h>

#include "core/atomic_file.h"
#include "core/data_dir.h"
#include "core/random.h"
#include "seal/backend.h"

namespace ombrix::seal {

using detail::KeyState;
using detail::MasterKey;

namespace {

constexpr uint8_t kMagic[4] = {'O', 'S', 'L', '1'};
constexpr uint8_t kTagKeyring = 1;
constexpr uint8_t kTagKeyFile = 2;
// 4 + 1 + 12 = 17 bytes, so the nonce starts at offset 5 and the ciphertext at 17. With the
// 16-byte tag, the smallest blob (empty plaintext) is 33 bytes.
constexpr size_t kHeader = 4 + 1 + CHACHA_POLY1305_NONCE_SIZE;
constexpr size_t kMac = CHACHA_POLY1305_DIGEST_SIZE;

std::atomic<Backend> g_forced{Backend::Auto};
std::mutex g_mu;  // one key lookup or creation at a time in this process

std::string machine_id() {
  for (const char* p : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
    auto r = core::read_file_bounded(p, 4096);
    if (r && *r) {
      std::string s = **r;
      while (!s.empty() && (s.back() == '\n' || s.back() == ' ' || s.back() == '\r')) s.pop_back();
      if (!s.empty()) return s;
    }
  }
  return "";
}

// Appends the length as four little-endian bytes, then the bytes: "ab" becomes 02 00 00 00 61 62.
// Without the prefix, "ab" then "c" would read the same as "a" then "bc".
void put_field(std::string& ad, std::string_view v) {
  uint32_t n = static_cast<uint32_t>(v.size());
  for (int i = 0; i < 4; ++i) ad.push_back(static_cast<char>((n >> (8 * i)) & 0xff));
  ad.append(v);
}

// seal() and unseal() must build identical bytes here, so changing the fields or their order makes
// existing blobs fail as Damaged. `header5` must point to at least five bytes. The machine id is
// read once per process and kept.
std::string associated_data(const uint8_t* header5, std::string_view description) {
  std::string ad(reinterpret_cast<const char*>(header5), 5);
  put_field(ad, description);
  put_field(ad, std::to_string(::getuid()));
  static const std::string mid = machine_id();
  put_field(ad, mid);
  return ad;
}

// Serialises key creation with other processes of this user (the keyring has no create-if-absent).
class CreateLock {
 public:
  CreateLock() {
    std::filesystem::path dir = std::filesystem::path(key_file_path()).parent_path();
    if (core::create_private_dirs(dir)) return;
    fd_ = ::open((dir / "seal.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    // Waits while another process holds the lock, so the second one finds the first one's key
    // instead of storing its own.
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  ~CreateLock() {
    // Closing the descriptor releases the flock. The lock file stays in place, so later processes
    // lock the same one.
    if (fd_ >= 0) ::close(fd_);
  }

 private:
  int fd_ = -1;
};

Error error_of(KeyState s, uint8_t tag) {
  switch (s) {
    case KeyState::Locked: return Error::KeyringLocked;
    // The same state maps by backend: a silent keyring gives KeyringUnavailable, while the key
    // file has only the general KeyStore.
    case KeyState::Unavailable: return tag == kTagKeyring ? Error::KeyringUnavailable : Error::KeyStore;
    case KeyState::Absent: return Error::NoKey;
    default: return Error::KeyStore;
  }
}

// The key to seal with, created when none exists yet; sets `tag` to its backend.
std::expected<void, Error> key_for_seal(MasterKey& key, uint8_t& tag) {
  std::lock_guard lk(g_mu);
  Backend b = g_forced.load();
  CreateLock cross_process;
  if (b != Backend::KeyFile) {
    KeyState s = detail::keyring_key(key, true);
    if (s == KeyState::Found) {
      tag = kTagKeyring;
      return {};
    }
    // A locked keyring is never bypassed: a second key elsewhere would split the user's secrets.
    if (s == KeyState::Locked || s == KeyState::Failed || b == Backend::SecretService)
      return std::unexpected(error_of(s, kTagKeyring));
  }
  // Reached when the key file is forced, or when Auto found the keyring Unavailable.
  KeyState s = detail::key_file_key(key, true);
  if (s != KeyState::Found) return std::unexpected(error_of(s, kTagKeyFile));
  tag = kTagKeyFile;
  return {};
}

// The blob's own tag picks the backend, not the forced one, so blobs from either backend still
// open. Nothing is created, because a fresh key could not open an old blob; a missing key ends as
// NoKey.
std::expected<void, Error> key_for_unseal(MasterKey& key, uint8_t tag) {
  std::lock_guard lk(g_mu);
  KeyState s = tag == kTagKeyring ? detail::keyring_key(key, false) : detail::key_file_key(key, false);
  if (s != KeyState::Found) return std::unexpected(error_of(s, tag));
  return {};
}

}  // namespace

std::string_view error_text(Error e) {
  switch (e) {
    case Error::KeyringLocked: return "The keyring is locked. Unlock it and try again.";
    case Error::KeyringUnavailable: return "The keyring did not answer.";
    case Error::NoKey: return "The key that protected this data is missing.";
    case Error::Damaged: return "The protected data is damaged or belongs to another user or machine.";
    case Error::KeyStore: return "The protection key could not be read or stored.";
  }
  return "The protected data could not be opened.";
}

void force_backend(Backend b) { g_forced.store(b); }

std::string key_file_path() { return detail::key_file(); }

std::expected<std::vector<uint8_t>, Error> seal(std::string_view description, std::span<const uint8_t> plain) {
  MasterKey key;
  uint8_t tag = 0;
  if (auto r = key_for_seal(key, tag); !r) return std::unexpected(r.error());

  // Sized once for all parts: 10 bytes of plaintext give 17 + 10 + 16 = 43.
  std::vector<uint8_t> out(kHeader + plain.size() + kMac);
  std::memcpy(out.data(), kMagic, 4);
  out[4] = tag;
  // A nonce must not repeat under one key, and the master key is shared by all blobs of its
  // backend, so each call draws a new one.
  core::random_fill(std::span<uint8_t>(out.data() + 5, CHACHA_POLY1305_NONCE_SIZE));
  std::string ad = associated_data(out.data(), description);

  chacha_poly1305_ctx ctx;
  chacha_poly1305_set_key(&ctx, key.data());
  chacha_poly1305_set_nonce(&ctx, out.data() + 5);
  // Nettle needs the associated data before any message bytes, and the digest last.
  chacha_poly1305_update(&ctx, ad.size(), reinterpret_cast<const uint8_t*>(ad.data()));
  if (!plain.empty()) chacha_poly1305_encrypt(&ctx, plain.size(), out.data() + kHeader, plain.data());
  chacha_poly1305_digest(&ctx, kMac, out.data() + kHeader + plain.size());
  // The context holds the key, so it is wiped as soon as the tag is written.
  core::wipe(&ctx, sizeof ctx);
  return out;
}

std::expected<std::vector<uint8_t>, Error> unseal(std::string_view description, std::span<const uint8_t> blob) {
  // The length test comes first: it keeps the magic and tag reads in bounds and the subtraction
  // for `n` below from wrapping.
  if (blob.size() < kHeader + kMac || std::memcmp(blob.data(), kMagic, 4) != 0 ||
      (blob[4] != kTagKeyring && blob[4] != kTagKeyFile))
    return std::unexpected(Error::Damaged);
  MasterKey key;
  if (auto r = key_for_unseal(key, blob[4]); !r) return std::unexpected(r.error());

  std::string ad = associated_data(blob.data(), description);
  size_t n = blob.size() - kHeader - kMac;
  std::vector<uint8_t> plain(n);
  chacha_poly1305_ctx ctx;
  chacha_poly1305_set_key(&ctx, key.data());
  chacha_poly1305_set_nonce(&ctx, blob.data() + 5);
  chacha_poly1305_update(&ctx, ad.size(), reinterpret_cast<const uint8_t*>(ad.data()));
  if (n) chacha_poly1305_decrypt(&ctx, n, plain.data(), blob.data() + kHeader);
  uint8_t mac[kMac];
  chacha_poly1305_digest(&ctx, kMac, mac);
  core::wipe(&ctx, sizeof ctx);
  // Decryption has already filled `plain`, but nothing in it counts until the tag matches. On a
  // mismatch it is wiped and only the error leaves.
  if (!core::ct_equal(mac, kMac, blob.data() + kHeader + n, kMac)) {
    core::wipe(plain);
    return std::unexpected(Error::Damaged);
  }
  return plain;
}

}  // namespace ombrix::seal
