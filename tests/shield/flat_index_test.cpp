// The engine's read-only multimap: every key gives its values in the order they were added,
// whether it has one (kept in its slot) or several, and keys never added give nothing.
#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

#include "shield/flat_index.h"

using namespace ombrix::shield::detail;

namespace {

std::vector<uint32_t> got(const FlatIndex& ix, uint64_t key) {
  auto v = ix.find(key);
  return {v.begin(), v.end()};
}

TEST(FlatIndex, EveryKeyGivesItsValuesInTheirOrder) {
  // Keys with one value and with several, one of them 0 (a free slot's mark, which the index
  // changes), and values added out of key order.
  std::vector<std::pair<uint64_t, uint32_t>> entries;
  std::map<uint64_t, std::vector<uint32_t>> want;
  auto add = [&](uint64_t k, uint32_t v) {
    entries.emplace_back(k, v);
    want[k].push_back(v);
  };
  for (uint32_t i = 0; i < 300; ++i) add(0x9E3779B97F4A7C15ull * (i + 1), i);  // one value each
  for (uint32_t i = 0; i < 5; ++i) add(7, 1000 + i);
  add(0, 42);
  add(0, 43);
  add(1ull << 40, 5);
  add(12345, 9);
  add(1ull << 40, 6);
  FlatIndexData d;
  d.build(entries);
  const FlatIndex ix = d.view();
  EXPECT_TRUE(ix.valid(2000));
  EXPECT_FALSE(ix.valid(1004));  // a value of the key with several is 1004
  EXPECT_FALSE(ix.valid(299));   // a key's only value is 299
  for (const auto& [k, v] : want) EXPECT_EQ(got(ix, k), v) << k;
  for (uint64_t k : {uint64_t(8), uint64_t(12346), uint64_t(1) << 41}) EXPECT_TRUE(got(ix, k).empty()) << k;

  // Only keys with one value: nothing in the values array, and still found.
  FlatIndexData single;
  single.build({{3, 30}, {4, 40}});
  EXPECT_TRUE(single.values.empty());
  EXPECT_FALSE(single.view().empty());
  EXPECT_EQ(got(single.view(), 4), std::vector<uint32_t>{40});

  FlatIndexData none;
  none.build({});
  EXPECT_TRUE(none.view().empty());
  EXPECT_TRUE(got(none.view(), 3).empty());
}

}  // namespace
