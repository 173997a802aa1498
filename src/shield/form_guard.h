// Checks the blocks of an engine form's body against their checksums as they are first read
// (internal to the engine; the layout is in form.h). An engine read from a form checked this way
// asks its guard before it first reads a record, and keeps the records found sound in a SoundSet
// so that later checks read them unasked: blocks never read are never checked, and a block that
// fails its checksum is never read.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace ombrix::shield::detail {

constexpr size_t kFormBlock = 4096;

// A 64-bit checksum (four interleaved multiply-rotate lanes): any change of one 8-byte word
// changes it, and it reads several gigabytes a second.
inline uint64_t form_checksum(std::string_view bytes) {
  constexpr uint64_t K1 = 0x9E3779B185EBCA87ull, K2 = 0xC2B2AE3D27D4EB4Full, K3 = 0x165667B19E3779F9ull;
  auto rotl = [](uint64_t x, int r) { return (x << r) | (x >> (64 - r)); };
  auto round = [&](uint64_t acc, uint64_t w) { return rotl(acc + w * K2, 31) * K1; };
  const char* p = bytes.data();
  const size_t n = bytes.size();
  uint64_t a = K1 + K2, b = K2, c = 0, d = 0 - K1;
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    uint64_t w[4];
    std::memcpy(w, p + i, 32);
    a = round(a, w[0]);
    b = round(b, w[1]);
    c = round(c, w[2]);
    d = round(d, w[3]);
  }
  uint64_t h = rotl(a, 1) + rotl(b, 7) + rotl(c, 12) + rotl(d, 18) + n;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    h = rotl(h ^ round(0, w), 27) * K1 + K3;
  }
  for (; i < n; ++i) h = rotl(h ^ (uint64_t((unsigned char)p[i]) * K3), 11) * K1;
  h ^= h >> 33;
  h *= K2;
  h ^= h >> 29;
  h *= K3;
  h ^= h >> 32;
  return h;
}


class FormGuard {
 public:
  // `body`: the form's body; `sums`: the checksum of each of its blocks of kFormBlock bytes.
  FormGuard(std::string_view body, std::span<const uint64_t> sums)
      : body_(body), sums_(sums), done_(std::make_unique<std::atomic<uint64_t>[]>((sums.size() + 63) / 64)) {}

  // Whether the `n` bytes at `p` lie inside the body, in blocks that hold their checksums (the
  // ones not checked before are checked now). Thread-safe.
  bool read(const void* p, size_t n) const {
    if (!n) return true;
    const size_t off = size_t(static_cast<const char*>(p) - body_.data());
    if (off >= body_.size() || n > body_.size() - off) return false;
    for (size_t b = off / kFormBlock, e = (off + n - 1) / kFormBlock; b <= e; ++b)
      if (!(done_[b / 64].load(std::memory_order_acquire) >> (b % 64) & 1) && !check(b)) return false;
    return true;
  }
  // Checks every block not checked yet; false when one fails.
  bool read_all() const { return read(body_.data(), body_.size()); }

  // Some block failed its checksum, or the engine found records that point outside the form.
  bool damaged() const { return damaged_.load(std::memory_order_acquire); }
  void mark_damaged(std::string why) const {
    std::lock_guard lk(why_mu_);
    if (why_.empty()) why_ = std::move(why);
    damaged_.store(true, std::memory_order_release);
  }
  // The first damage found ("" when none).
  std::string why() const {
    std::lock_guard lk(why_mu_);
    return why_;
  }

 private:
  bool check(size_t b) const {
    const std::string_view block = body_.substr(b * kFormBlock, kFormBlock);
    if (form_checksum(block) != sums_[b]) {
      mark_damaged("block " + std::to_string(b) + " of the body fails its checksum");
      return false;
    }
    done_[b / 64].fetch_or(uint64_t(1) << (b % 64), std::memory_order_release);
    return true;
  }

  std::string_view body_;
  std::span<const uint64_t> sums_;
  std::unique_ptr<std::atomic<uint64_t>[]> done_;  // a bit per block that held its checksum
  mutable std::atomic<bool> damaged_{false};
  mutable std::mutex why_mu_;
  mutable std::string why_;
};

// Which records of one array read through a guard were found sound (inside the form, in blocks
// that hold their checksums, pointing where they may): each record is checked on its first read
// only. The form does not change while it is read, so what held once holds on. Thread-safe.
class SoundSet {
 public:
  explicit SoundSet(size_t n) : n_(n), bits_(std::make_unique<std::atomic<uint64_t>[]>((n + 63) / 64)) {}
  bool has(size_t i) const { return i < n_ && has_below(i); }
  // has(i) for an `i` the caller knows to be below the size.
  bool has_below(size_t i) const { return bits_[i / 64].load(std::memory_order_acquire) >> (i % 64) & 1; }
  void add(size_t i) const {
    if (i < n_) bits_[i / 64].fetch_or(uint64_t(1) << (i % 64), std::memory_order_release);
  }

 private:
  size_t n_;
  std::unique_ptr<std::atomic<uint64_t>[]> bits_;
};

// True without a guard (an engine's own memory, or a form checked whole on load).
inline bool readable(const FormGuard* g, const void* p, size_t n) { return !g || g->read(p, n); }

constexpr const char* kOutside = "records point outside the form";
// A record read through `g` points outside what it indexes: the form is damaged.
inline void outside(const FormGuard* g) {
  if (g) g->mark_damaged(kOutside);
}

}  // namespace ombrix::shield::detail
