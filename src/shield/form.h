// The byte layout of the engine's serialized form (internal to the engine).
//
// A 32-byte header, then the sections one after the other, each an 8-byte byte count followed by
// that many bytes and padding to the next multiple of 8. The form is read where it lies: a
// section becomes a span over its bytes, so the form must start at an 8-byte boundary and stay
// unchanged while an engine reads it. Records are stored as they are laid out in memory: the form
// is for processes of one build on one machine, and any change of a stored layout takes a new
// kFormVersion.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "shield/flat_index.h"
#include "shield/host.h"

namespace ombrix::shield::detail {

constexpr char kFormMagic[8] = {'O', 'M', 'B', 'X', 'S', 'H', 'L', 'D'};
constexpr uint32_t kFormVersion = 1;

struct FormHeader {
  char magic[8];
  uint32_t version;
  uint32_t sections;  // how many follow
  uint64_t length;    // of the whole form, header included
  uint64_t checksum;  // form_checksum of everything after the header
};
static_assert(sizeof(FormHeader) == 32);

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

template <class T>
constexpr bool kStorable = std::is_trivially_copyable_v<T> && std::is_standard_layout_v<T> && alignof(T) <= 8;

// Adds up the size of a form from the sections it would hold.
struct FormSize {
  size_t bytes = sizeof(FormHeader);
  template <class T>
  void operator()(std::span<const T>& s) {
    add(s.size_bytes());
  }
  void operator()(std::string_view& s) { add(s.size()); }
  void operator()(FlatIndex& ix) {
    add(ix.slots().size_bytes());
    add(ix.values().size_bytes());
    add(ix.filter().size_bytes());
  }
  void operator()(DomainListTable& t) {
    add(t.recs().size_bytes());
    add(t.keys().size_bytes());
  }
  void add(size_t n) { bytes += 8 + (n + 7) / 8 * 8; }
};

// Appends sections; finish() fills in the header.
class FormWriter {
 public:
  // `size`: the whole form's size when known (FormSize), to write it without growing.
  explicit FormWriter(size_t size = 0) {
    out_.reserve(std::max(size, sizeof(FormHeader)));
    out_.assign(sizeof(FormHeader), '\0');
  }

  template <class T>
  void operator()(std::span<const T>& s) {
    static_assert(kStorable<T>);
    put(s.data(), s.size_bytes());
  }
  void operator()(std::string_view& s) { put(s.data(), s.size()); }
  void operator()(FlatIndex& ix) {
    auto slots = ix.slots();
    auto values = ix.values();
    auto filter = ix.filter();
    (*this)(slots);
    (*this)(values);
    (*this)(filter);
  }
  void operator()(DomainListTable& t) {
    auto recs = t.recs();
    auto keys = t.keys();
    (*this)(recs);
    (*this)(keys);
  }

  std::string finish() && {
    FormHeader h{};
    std::memcpy(h.magic, kFormMagic, sizeof h.magic);
    h.version = kFormVersion;
    h.sections = sections_;
    h.length = out_.size();
    h.checksum = form_checksum(std::string_view(out_).substr(sizeof(FormHeader)));
    std::memcpy(out_.data(), &h, sizeof h);
    return std::move(out_);
  }

 private:
  void put(const void* p, size_t n) {
    const uint64_t len = n;
    out_.append(reinterpret_cast<const char*>(&len), sizeof len);
    if (n) out_.append(static_cast<const char*>(p), n);
    out_.append((8 - out_.size() % 8) % 8, '\0');
    ++sections_;
  }
  std::string out_;
  uint32_t sections_ = 0;
};

// Takes sections back in the order they were written. The header is checked first (open());
// every section after a failure is left empty and ok() stays false.
class FormReader {
 public:
  // Checks the alignment, the header's magic, version and length against the bytes, and the
  // checksum. False with the reason in `why`.
  bool open(std::string_view form, std::string& why) {
    form_ = form;
    ok_ = false;
    if (reinterpret_cast<uintptr_t>(form.data()) % 8) return fail(why, "not at an 8-byte boundary");
    if (form.size() < sizeof(FormHeader)) return fail(why, "shorter than its header");
    std::memcpy(&head_, form.data(), sizeof head_);
    if (std::memcmp(head_.magic, kFormMagic, sizeof kFormMagic) != 0) return fail(why, "not an engine form");
    if (head_.version != kFormVersion)
      return fail(why, "version " + std::to_string(head_.version) + ", not " + std::to_string(kFormVersion));
    if (head_.length != form.size())
      return fail(why, "length " + std::to_string(head_.length) + " announced, " + std::to_string(form.size()) +
                           " present");
    if (form_checksum(form.substr(sizeof(FormHeader))) != head_.checksum) return fail(why, "checksum mismatch");
    pos_ = sizeof(FormHeader);
    ok_ = true;
    return true;
  }
  // Every section was taken and nothing follows.
  bool done() const { return ok_ && pos_ == form_.size() && taken_ == head_.sections; }
  bool ok() const { return ok_; }

  template <class T>
  void operator()(std::span<const T>& s) {
    static_assert(kStorable<T>);
    s = {};
    size_t n = 0;
    if (const char* p = next(sizeof(T), n)) s = {reinterpret_cast<const T*>(p), n / sizeof(T)};
  }
  void operator()(std::string_view& s) {
    s = {};
    size_t n = 0;
    if (const char* p = next(1, n)) s = {p, n};
  }
  void operator()(FlatIndex& ix) {
    std::span<const FlatSlot> slots;
    std::span<const uint32_t> values;
    std::span<const uint64_t> filter;
    (*this)(slots);
    (*this)(values);
    (*this)(filter);
    ix = FlatIndex(slots, values, filter);
  }
  void operator()(DomainListTable& t) {
    std::span<const DomainListRec> recs;
    std::span<const uint64_t> keys;
    (*this)(recs);
    (*this)(keys);
    t = DomainListTable(recs, keys);
  }

 private:
  static bool fail(std::string& why, std::string reason) {
    why = std::move(reason);
    return false;
  }
  // The next section's bytes when they fit the form and hold whole records of `size` bytes.
  const char* next(size_t size, size_t& n) {
    if (!ok_) return nullptr;
    uint64_t len = 0;
    if (form_.size() - pos_ < sizeof len) return ok_ = false, nullptr;
    std::memcpy(&len, form_.data() + pos_, sizeof len);
    const size_t at = pos_ + sizeof len;
    if (len > form_.size() - at || len % size) return ok_ = false, nullptr;
    const size_t padded = (len + 7) / 8 * 8;
    if (padded > form_.size() - at) return ok_ = false, nullptr;
    pos_ = at + padded;
    ++taken_;
    n = len;
    return form_.data() + at;
  }

  std::string_view form_;
  FormHeader head_{};
  size_t pos_ = 0;
  uint32_t taken_ = 0;
  bool ok_ = false;
};

}  // namespace ombrix::shield::detail
