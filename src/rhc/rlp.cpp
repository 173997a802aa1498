/*
 * Encodes and decodes RLP, the byte format of Ethereum transactions. The encoders build from the
 * inside out: values become encoded items, and rlp_list joins finished items under one header. The
 * decoder accepts only the shortest form of each item, so encoding a decoded tree gives back the
 * same bytes.
 */
#include "rhc/rlp.h"

namespace ombrix::rhc {

namespace {

// Big-endian bytes of v without leading zeros (none for 0).
template <class T>
Bytes be_trimmed(T v) {
  Bytes out;
  // 1024 gives 04 00; zero gives no bytes, which rlp_bytes then encodes as 0x80.
  for (int shift = static_cast<int>(sizeof(T)) * 8 - 8; shift >= 0; shift -= 8) {
    uint8_t b = static_cast<uint8_t>(v >> shift);
    if (b || !out.empty()) out.push_back(b);
  }
  return out;
}

// Bounds the recursion, so deeply nested input cannot exhaust the stack.
constexpr size_t kMaxDepth = 256;

// Reads one item at in[pos..end) into `out`; advances pos.
bool decode_at(std::span<const uint8_t> in, size_t& pos, size_t end, RlpItem& out, size_t depth) {
  if (pos >= end) return false;
  uint8_t b = in[pos];
  if (b < 0x80) {
    out.is_list = false;
    out.bytes.assign(1, b);
    ++pos;
    return true;
  }
  bool list = b >= 0xc0;
  uint8_t base = list ? 0xc0 : 0x80;
  size_t avail = end - pos - 1;
  uint64_t len = 0;
  size_t hdr = 1;
  if (b - base <= 55) {
    len = b - base;
  } else {
    // One to eight length bytes, so len cannot overflow 64 bits.
    size_t nlen = b - base - 55;
    if (nlen > avail) return false;
    if (in[pos + 1] == 0) return false;  // leading zero in the length
    for (size_t i = 0; i < nlen; ++i) len = len << 8 | in[pos + 1 + i];
    if (len < 56) return false;  // should have been a short form
    hdr += nlen;
    avail -= nlen;
  }
  // Compared before adding, so start + len stays within the input.
  if (len > avail) return false;
  size_t start = pos + hdr;
  size_t stop = start + static_cast<size_t>(len);
  out.is_list = list;
  out.bytes.clear();
  out.items.clear();
  if (!list) {
    if (len == 1 && in[start] < 0x80) return false;  // must have been the byte itself
    out.bytes.assign(in.begin() + static_cast<ptrdiff_t>(start), in.begin() + static_cast<ptrdiff_t>(stop));
  } else {
    if (depth >= kMaxDepth) return false;
    size_t p = start;
    while (p < stop) {
      RlpItem child;
      // The child is bounded by the list's own end, so it cannot read into what follows the list.
      if (!decode_at(in, p, stop, child, depth + 1)) return false;
      out.items.push_back(std::move(child));
    }
  }
  pos = stop;
  return true;
}

}  // namespace

// Returns header and payload together. A string of 1024 bytes starts with b9 04 00: 0x80 + 55 + 2
// length bytes, then the length.
Bytes rlp_header(uint8_t base, std::span<const uint8_t> payload) {
  Bytes out;
  if (payload.size() < 56) {
    out.reserve(1 + payload.size());
    out.push_back(static_cast<uint8_t>(base + payload.size()));
  } else {
    Bytes len = be_trimmed<uint64_t>(payload.size());
    out.reserve(1 + len.size() + payload.size());
    out.push_back(static_cast<uint8_t>(base + 55 + len.size()));
    out.insert(out.end(), len.begin(), len.end());
  }
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

Bytes rlp_bytes(std::span<const uint8_t> bytes) {
  if (bytes.size() == 1 && bytes[0] < 0x80) return Bytes{bytes[0]};
  return rlp_header(0x80, bytes);
}

Bytes rlp_u64(uint64_t v) { return rlp_bytes(be_trimmed(v)); }
Bytes rlp_u128(core::u128 v) { return rlp_bytes(be_trimmed(v)); }

Bytes rlp_address(const std::optional<Address>& a) {
  // No address is the empty string, not a run of zero bytes.
  if (!a) return Bytes{0x80};
  return rlp_bytes(a->bytes);
}

// Items must already be encoded: 01 and 82 04 00 become c4 01 82 04 00.
Bytes rlp_list(std::span<const Bytes> items) {
  Bytes payload;
  size_t n = 0;
  for (auto& i : items) n += i.size();
  payload.reserve(n);
  for (auto& i : items) payload.insert(payload.end(), i.begin(), i.end());
  return rlp_header(0xc0, payload);
}

// An all-zero word gives no bytes, matching how RLP writes the integer zero.
Bytes trim_leading_zeros(std::span<const uint8_t, 32> word) {
  size_t i = 0;
  while (i < 32 && word[i] == 0) ++i;
  return Bytes(word.begin() + static_cast<ptrdiff_t>(i), word.end());
}

std::optional<RlpItem> rlp_decode(std::span<const uint8_t> in) {
  RlpItem out;
  size_t pos = 0;
  // Bytes left over after the first item make the whole input invalid.
  if (!decode_at(in, pos, in.size(), out, 0) || pos != in.size()) return std::nullopt;
  return out;
}

Bytes rlp_encode(const RlpItem& item) {
  if (!item.is_list) return rlp_bytes(item.bytes);
  std::vector<Bytes> enc;
  enc.reserve(item.items.size());
  for (auto& c : item.items) enc.push_back(rlp_encode(c));
  return rlp_list(enc);
}

}  // namespace ombrix::rhc
