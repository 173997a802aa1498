// The byte layout of the engine's serialized form (internal to the engine).
//
// A 32-byte header; the word count of blocks; the byte count of each section; the checksum of
// each block; then the body: the sections one after the other, each padded to a multiple of 8
// bytes. The body is cut into blocks of kFormBlock bytes (the last one shorter). The header's
// checksum covers the header, the counts and the block checksums, so a form is checked on load
// without reading its body; each block is checked against its own checksum before it is first
// read (FormGuard), or all of them at once on a full check.
//
// The form is read where it lies: a section becomes a span over its bytes, so the form must start
// at an 8-byte boundary and stay unchanged while an engine reads it. Records are stored as they
// are laid out in memory: the form is for processes of one build on one machine, and any change
// of a stored layout takes a new kFormVersion.
#pragma once
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "shield/flat_index.h"
#include "shield/form_guard.h"
#include "shield/host.h"

namespace ombrix::shield::detail {

constexpr char kFormMagic[8] = {'O', 'M', 'B', 'X', 'S', 'H', 'L', 'D'};
constexpr uint32_t kFormVersion = 3;

struct FormHeader {
  char magic[8];
  uint32_t version;
  uint32_t sections;  // how many follow
  uint64_t length;    // of the whole form, header included
  uint64_t checksum;  // form_checksum of the rest of the header, the counts and the block checksums
};
static_assert(sizeof(FormHeader) == 32);

template <class T>
constexpr bool kStorable = std::is_trivially_copyable_v<T> && std::is_standard_layout_v<T> && alignof(T) <= 8;

// Where the parts of a form lie: after the header, the block count, then the section counts,
// then the block checksums, then the body.
constexpr size_t kFormCounts = sizeof(FormHeader);
inline size_t form_blocks(size_t body) { return (body + kFormBlock - 1) / kFormBlock; }
inline size_t form_body_at(size_t sections, size_t blocks) { return kFormCounts + 8 + 8 * sections + 8 * blocks; }

// The header's checksum of a form whose counts are in place: over the header without its
// checksum field, the counts and the block checksums.
inline uint64_t form_head_checksum(std::string_view form, size_t body_at) {
  std::string head(form.substr(0, body_at));
  std::memset(head.data() + offsetof(FormHeader, checksum), 0, sizeof(uint64_t));
  return form_checksum(head);
}

// Fills in the block checksums, the length and the header's checksum of a form whose header
// names its sections and whose counts are in place.
inline void seal_form(std::string& form) {
  FormHeader h;
  std::memcpy(&h, form.data(), sizeof h);
  uint64_t blocks = 0;
  std::memcpy(&blocks, form.data() + kFormCounts, 8);
  const size_t body_at = form_body_at(h.sections, blocks);
  const std::string_view body = std::string_view(form).substr(body_at);
  for (size_t b = 0; b < blocks; ++b) {
    const uint64_t sum = form_checksum(body.substr(b * kFormBlock, kFormBlock));
    std::memcpy(form.data() + body_at - 8 * (blocks - b), &sum, 8);
  }
  h.length = form.size();
  std::memcpy(form.data(), &h, sizeof h);
  h.checksum = form_head_checksum(form, body_at);
  std::memcpy(form.data(), &h, sizeof h);
}

// Adds up the size of a form's body from the sections it would hold.
struct FormSize {
  size_t bytes = 0;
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
  void add(size_t n) { bytes += (n + 7) / 8 * 8; }
};

// Appends sections; finish() puts the header and the counts in front.
class FormWriter {
 public:
  // `body`: the body's size when known (FormSize), to write it without growing.
  explicit FormWriter(size_t body = 0) { body_.reserve(body); }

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
    const uint64_t blocks = form_blocks(body_.size());
    const size_t body_at = form_body_at(counts_.size(), blocks);
    std::string out;
    out.reserve(body_at + body_.size());
    out.assign(body_at, '\0');
    FormHeader h{};
    std::memcpy(h.magic, kFormMagic, sizeof h.magic);
    h.version = kFormVersion;
    h.sections = uint32_t(counts_.size());
    std::memcpy(out.data(), &h, sizeof h);
    std::memcpy(out.data() + kFormCounts, &blocks, 8);
    if (!counts_.empty()) std::memcpy(out.data() + kFormCounts + 8, counts_.data(), 8 * counts_.size());
    out += body_;
    body_ = {};
    seal_form(out);
    return out;
  }

 private:
  void put(const void* p, size_t n) {
    counts_.push_back(n);
    if (n) body_.append(static_cast<const char*>(p), n);
    body_.append((8 - body_.size() % 8) % 8, '\0');
  }
  std::string body_;
  std::vector<uint64_t> counts_;
};

// How much of a form is checked on load: everything, or the header and its counts, with each
// block of the body checked on its first use (FormGuard).
enum class FormCheckLevel { Whole, Head };

// Takes sections back in the order they were written. The header is checked first (open());
// every section after a failure is left empty and ok() stays false.
class FormReader {
 public:
  // Checks the alignment, the header's magic, version and length against the bytes, the counts
  // against the length, the header's checksum and, for FormCheckLevel::Whole, every block's.
  // False with the reason in `why`.
  bool open(std::string_view form, std::string& why, FormCheckLevel level = FormCheckLevel::Whole) {
    form_ = form;
    ok_ = false;
    if (reinterpret_cast<uintptr_t>(form.data()) % 8) return fail(why, "not at an 8-byte boundary");
    if (form.size() < kFormCounts + 8) return fail(why, "shorter than its header");
    std::memcpy(&head_, form.data(), sizeof head_);
    if (std::memcmp(head_.magic, kFormMagic, sizeof kFormMagic) != 0) return fail(why, "not an engine form");
    if (head_.version != kFormVersion)
      return fail(why, "version " + std::to_string(head_.version) + ", not " + std::to_string(kFormVersion));
    if (head_.length != form.size())
      return fail(why, "length " + std::to_string(head_.length) + " announced, " + std::to_string(form.size()) +
                           " present");
    uint64_t blocks = 0;
    std::memcpy(&blocks, form.data() + kFormCounts, 8);
    const size_t room = (form.size() - kFormCounts - 8) / 8;  // words after the block count
    if (head_.sections > room || blocks > room - head_.sections)
      return fail(why, "sections do not match the layout");
    body_at_ = form_body_at(head_.sections, blocks);
    if (form_blocks(form.size() - body_at_) != blocks) return fail(why, "sections do not match the layout");
    if (form_head_checksum(form, body_at_) != head_.checksum) return fail(why, "checksum mismatch");
    counts_ = {reinterpret_cast<const uint64_t*>(form.data() + kFormCounts + 8), head_.sections};
    sums_ = {reinterpret_cast<const uint64_t*>(form.data() + body_at_) - blocks, blocks};
    if (level == FormCheckLevel::Whole && !FormGuard(body(), sums_).read_all())
      return fail(why, "checksum mismatch");
    pos_ = body_at_;
    ok_ = true;
    return true;
  }
  // Every section was taken and nothing follows.
  bool done() const { return ok_ && pos_ == form_.size() && taken_ == head_.sections; }
  bool ok() const { return ok_; }
  std::string_view body() const { return form_.substr(body_at_); }
  std::span<const uint64_t> block_sums() const { return sums_; }
  // Where the next section starts.
  const char* here() const { return form_.data() + pos_; }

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
    if (taken_ >= counts_.size()) return ok_ = false, nullptr;
    const uint64_t len = counts_[taken_];
    if (len > form_.size() - pos_ || len % size) return ok_ = false, nullptr;
    const size_t padded = (len + 7) / 8 * 8;
    if (padded > form_.size() - pos_) return ok_ = false, nullptr;
    const size_t at = pos_;
    pos_ = at + padded;
    ++taken_;
    n = len;
    return form_.data() + at;
  }

  std::string_view form_;
  FormHeader head_{};
  std::span<const uint64_t> counts_, sums_;
  size_t body_at_ = 0, pos_ = 0;
  uint32_t taken_ = 0;
  bool ok_ = false;
};

}  // namespace ombrix::shield::detail
