/*
 * Encodes contract calls and decodes what comes back. Each builder starts with the 4-byte
 * selector, appends one 32-byte head word per argument, and puts dynamic values after the head,
 * where the head's offset words point. Those offsets are sums of the encoded sizes, so the tails
 * must be appended in the same order as the offsets. The decoders work on return data without a
 * selector, apart from the revert decoder, which expects one, and turn string bytes into valid
 * UTF-8 at the end.
 */
#include "rhc/abi.h"

#include <cstring>
#include <limits>

namespace ombrix::rhc {

namespace {

// Stands for an offset too large to use: adding 32 with saturation leaves it above any data size,
// so the ordinary bounds check turns it away.
constexpr uint64_t kU64Max = std::numeric_limits<uint64_t>::max();

// Word n lies wholly inside the data. (Written without 32 * n + 32, which wraps for n = 2^59 - 1.)
bool word_inside(std::span<const uint8_t> data, uint64_t n) { return n < data.size() / 32; }

// Rounds up to whole words: 0 stays 0, 1 and 32 give 32, 33 gives 64.
size_t padded(size_t n) { return (n + 31) / 32 * 32; }

void put(Bytes& out, const Word& w) { out.insert(out.end(), w.begin(), w.end()); }
void put(Bytes& out, const Bytes& b) { out.insert(out.end(), b.begin(), b.end()); }

// Big-endian in the last 8 bytes: 0x140 puts 0x40 in w[31] and 0x01 in w[30].
Word offset_word(uint64_t off) {
  Word w{};
  for (int i = 0; i < 8; ++i) w[31 - i] = static_cast<uint8_t>(off >> (8 * i));
  return w;
}

// The reserve only avoids regrowth while the words are appended; it does not change the bytes
// produced.
Bytes start(std::string_view sig, size_t reserve) {
  Bytes out;
  out.reserve(reserve);
  auto s = abi_selector(sig);
  out.insert(out.end(), s.begin(), s.end());
  return out;
}

std::span<const uint8_t> text_bytes(std::string_view t) {
  return {reinterpret_cast<const uint8_t*>(t.data()), t.size()};
}

// Reads 8 bytes with no bounds check, so the caller must have shown that they are there.
uint64_t be64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = v << 8 | p[i];
  return v;
}

// Tests the upper half of a 32-byte word: all zero means that the value fits in 128 bits.
bool zero16(const uint8_t* p) {
  for (int i = 0; i < 16; ++i)
    if (p[i]) return false;
  return true;
}

}  // namespace

// "abc" becomes 64 bytes: the length word 3, the three bytes and 29 zeros. An empty value is the
// length word alone.
Bytes abi_bytes(std::span<const uint8_t> value) {
  Bytes out;
  out.reserve(32 + padded(value.size()));
  put(out, offset_word(value.size()));
  out.insert(out.end(), value.begin(), value.end());
  out.resize(32 + padded(value.size()), 0);
  return out;
}

Word address_word(const Address& a) {
  Word w{};
  std::memcpy(w.data() + 12, a.bytes.data(), 20);
  return w;
}

Word uint_word(u128 v) {
  Word w{};
  for (int i = 0; i < 16; ++i) w[31 - i] = static_cast<uint8_t>(v >> (8 * i));
  return w;
}

Bytes calldata_address(std::string_view sig, const Address& a) {
  // 36 is the selector and one head word, 4 + 32; the two-argument builders use 68 for the same
  // reason.
  Bytes out = start(sig, 36);
  put(out, address_word(a));
  return out;
}

Bytes calldata_uint(std::string_view sig, u128 v) {
  Bytes out = start(sig, 36);
  put(out, uint_word(v));
  return out;
}

Bytes calldata_bytes32(std::string_view sig, const Word& w) {
  Bytes out = start(sig, 36);
  put(out, w);
  return out;
}

Bytes calldata_bytes(std::string_view sig, std::span<const uint8_t> value) {
  Bytes tail = abi_bytes(value);
  Bytes out = start(sig, 36 + tail.size());
  // Offsets count from the first head word, not from the selector. With one head word the value
  // begins at 0x20.
  put(out, offset_word(0x20));
  put(out, tail);
  return out;
}

Bytes calldata_uint_uint(std::string_view sig, u128 a, u128 b) {
  Bytes out = start(sig, 68);
  put(out, uint_word(a));
  put(out, uint_word(b));
  return out;
}

Bytes calldata_address_address(std::string_view sig, const Address& a, const Address& b) {
  Bytes out = start(sig, 68);
  put(out, address_word(a));
  put(out, address_word(b));
  return out;
}

Bytes calldata_address_uint(std::string_view sig, const Address& a, u128 v) {
  Bytes out = start(sig, 68);
  put(out, address_word(a));
  put(out, uint_word(v));
  return out;
}

Bytes calldata_bytes32_address(std::string_view sig, const Word& w, const Address& a) {
  Bytes out = start(sig, 68);
  put(out, w);
  put(out, address_word(a));
  return out;
}

Bytes calldata_string_bytes32(std::string_view sig, std::span<const uint8_t> value, const Word& w) {
  Bytes tail = abi_bytes(value);
  Bytes out = start(sig, 68 + tail.size());
  // Two head words come first, so the value starts at 0x40 although it is the first argument.
  put(out, offset_word(0x40));
  put(out, w);
  put(out, tail);
  return out;
}

Bytes calldata_string_string_uint(std::string_view sig, std::string_view a, std::string_view b, u128 v) {
  Bytes ta = abi_bytes(text_bytes(a)), tb = abi_bytes(text_bytes(b));
  Bytes out = start(sig, 100 + ta.size() + tb.size());
  put(out, offset_word(0x60));
  // The second text follows the whole encoding of the first, padding included: for a 5-byte `a`,
  // ta is 64 bytes and this offset is 0xa0.
  put(out, offset_word(0x60 + ta.size()));
  put(out, uint_word(v));
  put(out, ta);
  put(out, tb);
  return out;
}

Bytes calldata_listing(std::string_view sig, const Address& a, const Address& b, std::string_view t1,
                       std::string_view t2, std::string_view t3, u128 v) {
  Bytes e1 = abi_bytes(text_bytes(t1)), e2 = abi_bytes(text_bytes(t2)), e3 = abi_bytes(text_bytes(t3));
  Bytes out = start(sig, 196 + e1.size() + e2.size() + e3.size());
  put(out, address_word(a));
  put(out, address_word(b));
  // Six head words take 0xc0 bytes. With t1 "abc" (64 bytes encoded) and t2 empty (32), the three
  // offsets are 0xc0, 0x100 and 0x120. The integer stays in the head after them, in argument
  // order.
  put(out, offset_word(0xc0));
  put(out, offset_word(0xc0 + e1.size()));
  put(out, offset_word(0xc0 + e1.size() + e2.size()));
  put(out, uint_word(v));
  put(out, e1);
  put(out, e2);
  put(out, e3);
  return out;
}

std::optional<u128> abi_word_u128(std::span<const uint8_t> data, uint64_t n) {
  if (!word_inside(data, n)) return std::nullopt;
  const uint8_t* w = data.data() + 32 * n;
  // A caller that sees U128_MAX cannot tell an exact 2^128 - 1 from a larger word.
  if (!zero16(w)) return core::U128_MAX;
  u128 v = 0;
  for (int i = 16; i < 32; ++i) v = v << 8 | w[i];
  return v;
}

std::optional<Address> abi_word_address(std::span<const uint8_t> data, uint64_t n) {
  if (!word_inside(data, n)) return std::nullopt;
  Address a;
  std::memcpy(a.bytes.data(), data.data() + 32 * n + 12, 20);
  return a;
}

std::optional<std::string> abi_decode_string(std::span<const uint8_t> data) {
  // The shortest valid answer is an offset word and a zero length word.
  if (data.size() < 64) return std::nullopt;
  uint64_t offset = zero16(data.data()) ? be64(data.data() + 24) : kU64Max;
  // Saturation matters here: a plain sum could wrap a huge offset round to a small `begin` that
  // passes the check.
  uint64_t begin = core::sat_add_u64(offset, 32);
  if (begin > data.size()) return std::nullopt;
  const uint8_t* lw = data.data() + offset;  // offset + 32 <= size, so the length word is inside
  if (!zero16(lw)) return std::nullopt;
  uint64_t end = core::sat_add_u64(begin, be64(lw + 24));
  // Only the text itself must fit; missing padding after it is accepted. With offset 0x20 and
  // length 5, the text is bytes 64 to 68.
  if (end > data.size()) return std::nullopt;
  return utf8_lossy(data.subspan(begin, end - begin));
}

std::optional<std::string> abi_string_at(std::span<const uint8_t> data, uint64_t offset) {
  // `offset` counts from the first byte of `data`. The sum saturates so that an offset near 2^64
  // fails the check instead of wrapping.
  uint64_t begin = core::sat_add_u64(offset, 32);
  if (begin > data.size()) return std::nullopt;
  auto len = abi_word_u128(data, offset / 32);
  if (!len) return std::nullopt;
  uint64_t end = core::sat_add_u64(begin, static_cast<uint64_t>(*len));
  if (end > data.size()) return std::nullopt;
  return utf8_lossy(data.subspan(begin, end - begin));
}

std::optional<std::string> revert_reason(std::string_view hex) {
  if (strip_0x(hex).empty()) return std::nullopt;
  auto bytes = parse_hex_bytes(hex);
  // 68 is the selector, the offset word and the length word: 4 + 32 + 32. The size check also
  // keeps the subtraction below from wrapping.
  if (!bytes || bytes->size() < 68) return std::nullopt;
  const Bytes& b = *bytes;
  // The selector of Error(string); other revert data, such as custom errors or panics, gives
  // nothing.
  if (b[0] != 0x08 || b[1] != 0xc3 || b[2] != 0x79 || b[3] != 0xa0) return std::nullopt;
  // The length word spans bytes 36 to 67, and these are its last 8. The offset word before it is
  // not looked at: the message is taken from byte 68.
  uint64_t n = be64(b.data() + 60);
  if (n > b.size() - 68) return std::nullopt;
  return utf8_lossy(std::span<const uint8_t>(b).subspan(68, n));
}

std::string utf8_lossy(std::span<const uint8_t> s) {
  static constexpr char kRepl[] = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    uint8_t c = s[i];
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    // Length and the allowed range of the second byte (rejecting overlongs, surrogates, > U+10FFFF).
    size_t len = 0;
    // These bounds apply to the second byte only; later ones may be anything from 0x80 to 0xbf.
    uint8_t lo = 0x80, hi = 0xbf;
    if (c >= 0xc2 && c <= 0xdf) len = 2;
    else if (c == 0xe0) len = 3, lo = 0xa0;
    else if (c >= 0xe1 && c <= 0xec) len = 3;
    else if (c == 0xed) len = 3, hi = 0x9f;
    else if (c >= 0xee && c <= 0xef) len = 3;
    else if (c == 0xf0) len = 4, lo = 0x90;
    else if (c >= 0xf1 && c <= 0xf3) len = 4;
    else if (c == 0xf4) len = 4, hi = 0x8f;
    // No sequence starts with this byte: a stray continuation byte, 0xc0, 0xc1, or 0xf5 and above.
    if (len == 0) {
      out += kRepl;
      ++i;
      continue;
    }
    // A maximal valid prefix of a sequence is replaced by one U+FFFD (the WHATWG/Unicode practice).
    size_t k = 1;
    while (k < len && i + k < s.size()) {
      uint8_t d = s[i + k];
      uint8_t l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xbf;
      if (d < l || d > h) break;
      ++k;
    }
    if (k == len) {
      out.append(reinterpret_cast<const char*>(s.data() + i), len);
    } else {
      out += kRepl;
    }
    // Steps over the accepted prefix only, at least one byte, so the byte that broke the sequence
    // is read afresh: E1 80 41 gives one U+FFFD and then "A".
    i += k;
  }
  return out;
}

}  // namespace ombrix::rhc
