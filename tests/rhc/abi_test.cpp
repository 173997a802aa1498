#include <gtest/gtest.h>

#include "rhc/abi.h"

using namespace ombrix;
using namespace ombrix::rhc;

namespace {

Bytes word_be(uint64_t v) {
  Bytes w(32, 0);
  for (int i = 0; i < 8; ++i) w[31 - i] = static_cast<uint8_t>(v >> (8 * i));
  return w;
}
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }
Bytes pad32(Bytes b) {
  b.resize((b.size() + 31) / 32 * 32, 0);
  return b;
}
uint64_t head_word(const Bytes& cd, size_t i) {
  uint64_t v = 0;
  for (size_t k = 0; k < 8; ++k) v = v << 8 | cd[4 + 32 * i + 24 + k];
  return v;
}
const Address kA = *parse_address("0x1111111111111111111111111111111111111111");
const Address kB = *parse_address("0x2222222222222222222222222222222222222222");

}  // namespace

TEST(AbiBuild, WordsAndDynamicValues) {
  Bytes one = calldata_uint("stake(uint256)", 1);
  EXPECT_EQ(one.size(), 36u);
  EXPECT_EQ(hex_0x(one), "0xa694fc3a" + std::string(62, '0') + "01");
  Bytes max = calldata_uint("approve(address,uint256)", core::U128_MAX);
  EXPECT_EQ(hex_0x(std::span(max).subspan(4)), "0x" + std::string(32, '0') + std::string(32, 'f'));

  EXPECT_EQ(abi_bytes(Bytes{}), Bytes(32, 0));
  EXPECT_EQ(abi_bytes(Bytes(32, 7)).size(), 64u);
  EXPECT_EQ(abi_bytes(Bytes(33, 7)).size(), 96u);

  auto ad = calldata_address_uint("transfer(address,uint256)", kA, 1000);
  EXPECT_EQ(hex_0x(ad), "0xa9059cbb000000000000000000000000" + std::string(40, '1') + std::string(61, '0') + "3e8");
}

TEST(AbiBuild, HeadOffsetsOfDynamicShapes) {
  auto ss = calldata_string_string_uint("bid(string,string,uint256)", "", "", 5);
  ASSERT_EQ(ss.size(), 164u);
  EXPECT_EQ(head_word(ss, 0), 0x60u);
  EXPECT_EQ(head_word(ss, 1), 0x80u);
  EXPECT_EQ(head_word(ss, 2), 5u);
  EXPECT_EQ(Bytes(ss.begin() + 100, ss.end()), Bytes(64, 0));

  auto l = calldata_listing("list(address,address,string,string,string,uint256)", kA, kB, "x",
                            std::string(33, 'y'), "", 9);
  ASSERT_EQ(l.size(), 388u);
  EXPECT_EQ(head_word(l, 2), 0xc0u);
  EXPECT_EQ(head_word(l, 3), 0x100u);
  EXPECT_EQ(head_word(l, 4), 0x160u);
  // The tail decodes back through the offsets in the head.
  std::span<const uint8_t> args(l.data() + 4, l.size() - 4);
  EXPECT_EQ(abi_string_at(args, 0xc0), "x");
  EXPECT_EQ(abi_string_at(args, 0x100), std::string(33, 'y'));
  EXPECT_EQ(abi_string_at(args, 0x160), "");

  auto sb = calldata_string_bytes32("register(string,bytes32)", text("ab"), Word{});
  ASSERT_EQ(sb.size(), 68u + 64u);
  EXPECT_EQ(head_word(sb, 0), 0x40u);
  auto b = calldata_bytes("f(bytes)", Bytes{1, 2, 3});
  ASSERT_EQ(b.size(), 36u + 64u);
  EXPECT_EQ(head_word(b, 0), 0x20u);
}

TEST(AbiDecode, WordsSaturateAndStayInBounds) {
  EXPECT_FALSE(abi_word_u128(Bytes(31, 0), 0));
  Bytes w(32, 0);
  w[15] = 1;
  EXPECT_EQ(abi_word_u128(w, 0), core::U128_MAX);
  w[15] = 0;
  w[31] = 42;
  EXPECT_EQ(abi_word_u128(w, 0), 42u);
  EXPECT_FALSE(abi_word_u128(w, 1));
  EXPECT_FALSE(abi_word_u128(w, ~uint64_t{0}));
  EXPECT_FALSE(abi_word_u128(w, uint64_t{1} << 59));
  Bytes aw(32, 0xee);
  std::fill(aw.begin() + 12, aw.end(), 0x11);
  EXPECT_EQ(abi_word_address(aw, 0), kA);
  EXPECT_FALSE(abi_word_address(aw, 1));
}

TEST(AbiDecode, StringReturnValues) {
  struct Case {
    const char* name;
    Bytes data;
    std::optional<std::string> want;
  } cases[] = {
      {"empty text", cat({word_be(0x20), word_be(0)}), ""},
      {"length 1 without its word", cat({word_be(0x20), word_be(1)}), std::nullopt},
      {"hello", cat({word_be(0x20), word_be(5), pad32(text("hello"))}), "hello"},
      {"short data", Bytes(63, 0), std::nullopt},
      {"offset past the end", cat({word_be(0x40), word_be(0)}), std::nullopt},
      {"huge offset", cat({Bytes(1, 1), Bytes(31, 0), word_be(0)}), std::nullopt},
      {"offset near 2^64", cat({word_be(~uint64_t{0} - 8), word_be(0)}), std::nullopt},
      {"huge length", cat({word_be(0x20), word_be(~uint64_t{0})}), std::nullopt},
      {"bad UTF-8 is replaced", cat({word_be(0x20), word_be(3), pad32(Bytes{'a', 0xff, 'b'})}), "a\xEF\xBF\xBD" "b"},
  };
  for (auto& c : cases) EXPECT_EQ(abi_decode_string(c.data), c.want) << c.name;
}

TEST(AbiDecode, RevertReason) {
  Bytes sel{0x08, 0xc3, 0x79, 0xa0};
  Bytes one = cat({sel, word_be(0x20), word_be(1), pad32(text("x"))});
  std::string h = hex_0x(one);
  EXPECT_EQ(revert_reason(h), "x");
  EXPECT_EQ(revert_reason(h.substr(2)), "x");
  EXPECT_EQ(revert_reason(" " + h + "\n"), "x");
  EXPECT_FALSE(revert_reason(hex_0x(std::span(one).first(67))));
  EXPECT_FALSE(revert_reason(hex_0x(cat({sel, word_be(0x20), word_be(~uint64_t{0}), Bytes(32, 0)}))));
  EXPECT_FALSE(revert_reason(hex_0x(cat({Bytes{0, 0, 0, 0}, word_be(0x20), word_be(1), pad32(text("x"))}))));
  EXPECT_FALSE(revert_reason(""));
  EXPECT_FALSE(revert_reason("0x"));
  EXPECT_FALSE(revert_reason(h + "0"));  // odd digits
}
