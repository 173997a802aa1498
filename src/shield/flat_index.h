// A read-only multimap from 64-bit keys to 32-bit rule numbers: one open-addressing table of key
// slots over one array of values, with a small bit filter in front; a key's only value is kept in
// its slot (most keys have one), so finding it reads no second array. FlatIndex reads the three
// arrays where they lie (in the engine's own memory or inside its serialized form); FlatIndexData
// builds them. Reading an index never leaves its arrays, whatever they hold.
#pragma once
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "shield/form_guard.h"

namespace ombrix::shield::detail {

struct FlatSlot {
  uint64_t key = 0;  // 0: a free slot
  uint32_t begin = 0, count = 0;  // the values; with a count of 1, `begin` is the value itself
};

class FlatIndex {
 public:
  FlatIndex() = default;
  FlatIndex(std::span<const FlatSlot> slots, std::span<const uint32_t> values, std::span<const uint64_t> filter)
      : slots_(slots), values_(values), filter_(filter) {
    mask_ = slots.empty() ? 0 : slots.size() - 1;
    fmask_ = filter.empty() ? 0 : filter.size() * 64 - 1;
    probe_ = !slots.empty() && pow2(slots.size()) && pow2(filter.size());
  }
  // Every read of the arrays asks `g` first (null: none).
  void set_guard(const FormGuard* g) {
    guard_ = g;
    sound_ = g && probe_ ? std::make_shared<const SoundSet>(slots_.size()) : nullptr;
    if (!slots_.empty() && !probe_) outside(g);
  }

  // Nothing for keys that are not there. With a guard, also nothing for slots that cannot be
  // read or name values outside the array; without one the arrays are valid() (built, or checked
  // whole).
  [[gnu::always_inline]] std::span<const uint32_t> find(uint64_t key) const {
    return ready() ? find_fixed(fix(key)) : std::span<const uint32_t>();
  }
  // Whether find() can look at all (something to find, and a filter that can be read): callers
  // that probe many keys ask once, then call find_fixed with fix() of each key.
  [[gnu::always_inline]] bool ready() const {
    return probe_ && (!guard_ || filter_read_.v.load(std::memory_order_acquire) || filter_sound());
  }
  [[gnu::always_inline]] std::span<const uint32_t> find_fixed(uint64_t k) const {
    uint64_t b = (k >> 32) & fmask_;
    if (!(filter_[b >> 6] >> (b & 63) & 1)) return {};
    for (size_t s = k & mask_, probes = 0; probes <= mask_; s = (s + 1) & mask_, ++probes) {
      if (guard_ && !sound_->has_below(s) && !slot_sound(s)) return {};  // s <= mask_
      const FlatSlot& e = slots_[s];
      if (e.key == k) return e.count == 1 ? std::span<const uint32_t>(&e.begin, 1) : values_.subspan(e.begin, e.count);
      if (!e.key) return {};
    }
    outside(guard_);  // no free slot (which valid() rules out)
    return {};
  }

  bool empty() const { return slots_.empty(); }
  std::span<const FlatSlot> slots() const { return slots_; }
  std::span<const uint32_t> values() const { return values_; }
  std::span<const uint64_t> filter() const { return filter_; }

  // Whether find() can probe these arrays safely: the slot table and the filter have power-of-two
  // sizes, some slot is free, every slot's range lies inside the values, and every value is below
  // `limit`.
  bool valid(uint32_t limit) const {
    if (slots_.empty()) return values_.empty();
    if (!pow2(slots_.size()) || !pow2(filter_.size())) return false;
    bool free = false;
    for (const FlatSlot& e : slots_) {
      if (!e.key) {
        free = true;
        continue;
      }
      if (e.count == 1 ? e.begin >= limit : e.begin > values_.size() || e.count > values_.size() - e.begin) return false;
    }
    if (!free) return false;
    return std::all_of(values_.begin(), values_.end(), [&](uint32_t v) { return v < limit; });
  }

  static bool pow2(size_t n) { return n && !(n & (n - 1)); }
  static uint64_t fix(uint64_t k) {
    k ^= k >> 29;  // mix the low bits that pick the slot
    return k ? k : 1;
  }

 private:
  // The filter is read by every probe: it is checked whole on the first.
  [[gnu::noinline]] bool filter_sound() const {
    if (!guard_->read(filter_.data(), filter_.size_bytes())) return false;
    filter_read_.v.store(true, std::memory_order_release);
    return true;
  }
  // Slot `s` can be read and, when taken, names values inside the array that can be read (or holds
  // its only value); then it is not asked about again.
  [[gnu::noinline]] bool slot_sound(size_t s) const {
    const FlatSlot& e = slots_[s];
    if (!guard_->read(&e, sizeof e)) return false;
    if (e.key && e.count != 1) {  // an only value is in the slot, checked where it is used
      if (e.begin > values_.size() || e.count > values_.size() - e.begin) return outside(guard_), false;
      if (!guard_->read(values_.data() + e.begin, size_t(e.count) * sizeof(uint32_t))) return false;
    }
    sound_->add(s);
    return true;
  }

  std::span<const FlatSlot> slots_;
  std::span<const uint32_t> values_;
  std::span<const uint64_t> filter_;
  uint64_t mask_ = 0, fmask_ = 0;
  bool probe_ = false;  // something to find, in tables of power-of-two sizes
  const FormGuard* guard_ = nullptr;
  std::shared_ptr<const SoundSet> sound_;  // with a guard: the slots found sound
  struct Flag {  // copied with the index
    mutable std::atomic<bool> v{false};
    Flag() = default;
    Flag(const Flag& o) : v(o.v.load()) {}
    Flag& operator=(const Flag& o) {
      v.store(o.v.load());
      return *this;
    }
  } filter_read_;  // the guard found the whole filter sound
};

struct FlatIndexData {
  std::vector<FlatSlot> slots;
  std::vector<uint32_t> values;
  std::vector<uint64_t> filter;

  // Takes (key, value) pairs in any order; values of one key keep their order of insertion.
  void build(std::vector<std::pair<uint64_t, uint32_t>> entries) {
    std::stable_sort(entries.begin(), entries.end(), [](auto& a, auto& b) { return a.first < b.first; });
    values.clear();
    values.reserve(entries.size());
    slots.clear();
    filter.clear();
    if (entries.empty()) return;
    size_t keys = 0;
    for (size_t i = 0; i < entries.size(); ++i)
      if (i == 0 || entries[i].first != entries[i - 1].first) ++keys;
    size_t cap = 4;
    while (cap < keys * 2) cap <<= 1;
    slots.assign(cap, FlatSlot{});
    const size_t mask = cap - 1;
    for (size_t i = 0; i < entries.size();) {
      size_t j = i;
      while (j < entries.size() && entries[j].first == entries[i].first) ++j;
      uint64_t k = FlatIndex::fix(entries[i].first);
      size_t s = k & mask;
      while (slots[s].key) s = (s + 1) & mask;
      if (j - i == 1) {
        slots[s] = FlatSlot{k, entries[i].second, 1};
      } else {
        slots[s] = FlatSlot{k, uint32_t(values.size()), uint32_t(j - i)};
        for (size_t v = i; v < j; ++v) values.push_back(entries[v].second);
      }
      i = j;
    }
    // Most probes are for keys that are not there, and the filter answers those from cache.
    size_t bits = 64;
    while (bits < keys * 8) bits <<= 1;
    filter.assign(bits / 64, 0);
    const uint64_t fmask = bits - 1;
    for (auto& e : slots)
      if (e.key) {
        uint64_t b = (e.key >> 32) & fmask;
        filter[b >> 6] |= 1ull << (b & 63);
      }
  }

  FlatIndex view() const { return {slots, values, filter}; }
};

}  // namespace ombrix::shield::detail
