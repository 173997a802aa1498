// A read-only multimap from 64-bit keys to 32-bit rule numbers: one open-addressing table of key
// slots over one array of values, built once.
#pragma once
#include <algorithm>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace ombrix::shield::detail {

class FlatIndex {
 public:
  // Takes (key, value) pairs in any order; values of one key keep their order of insertion.
  void build(std::vector<std::pair<uint64_t, uint32_t>> entries) {
    std::stable_sort(entries.begin(), entries.end(), [](auto& a, auto& b) { return a.first < b.first; });
    values_.clear();
    values_.reserve(entries.size());
    size_t keys = 0;
    for (size_t i = 0; i < entries.size(); ++i)
      if (i == 0 || entries[i].first != entries[i - 1].first) ++keys;
    size_t cap = 4;
    while (cap < keys * 2) cap <<= 1;
    slots_.assign(cap, Slot{});
    mask_ = cap - 1;
    for (size_t i = 0; i < entries.size();) {
      size_t j = i;
      while (j < entries.size() && entries[j].first == entries[i].first) values_.push_back(entries[j++].second);
      uint64_t k = fix(entries[i].first);
      size_t s = k & mask_;
      while (slots_[s].key) s = (s + 1) & mask_;
      slots_[s] = Slot{k, uint32_t(values_.size() - (j - i)), uint32_t(j - i)};
      i = j;
    }
  }

  std::span<const uint32_t> find(uint64_t key) const {
    if (values_.empty()) return {};
    uint64_t k = fix(key);
    for (size_t s = k & mask_;; s = (s + 1) & mask_) {
      const Slot& e = slots_[s];
      if (e.key == k) return {values_.data() + e.begin, e.count};
      if (!e.key) return {};
    }
  }

  bool empty() const { return values_.empty(); }
  size_t size() const { return values_.size(); }
  size_t bytes() const { return slots_.capacity() * sizeof(Slot) + values_.capacity() * sizeof(uint32_t); }

 private:
  struct Slot {
    uint64_t key = 0;
    uint32_t begin = 0, count = 0;
  };
  static uint64_t fix(uint64_t k) {
    k ^= k >> 29;  // mix the low bits that pick the slot
    return k ? k : 1;
  }
  std::vector<Slot> slots_;
  std::vector<uint32_t> values_;
  uint64_t mask_ = 0;
};

}  // namespace ombrix::shield::detail
