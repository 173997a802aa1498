#include "qxmail/cid.h"

#include "core/digest.h"
#include "core/text.h"

namespace ombrix::qxmail {

std::string base32_lower(std::span<const uint8_t> bytes) {
  static constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyz234567";
  std::string out;
  out.reserve((bytes.size() * 8 + 4) / 5);
  uint32_t acc = 0;
  int bits = 0;
  for (uint8_t b : bytes) {
    acc = (acc << 8) | b;
    bits += 8;
    while (bits >= 5) {
      bits -= 5;
      out.push_back(alphabet[(acc >> bits) & 31]);
    }
  }
  if (bits > 0) out.push_back(alphabet[(acc << (5 - bits)) & 31]);
  return out;
}

std::string compute_cid(std::span<const uint8_t> bytes) {
  auto digest = core::sha256(bytes);
  uint8_t raw[36] = {0x01, 0x55, 0x12, 0x20};
  std::copy(digest.begin(), digest.end(), raw + 4);
  return "b" + base32_lower(raw);
}

std::string compute_cid(std::string_view bytes) {
  return compute_cid(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

bool looks_like_cid(std::string_view text) {
  std::string_view t = core::trim_space(text);
  if (t.size() < 50 || t.size() > 80 || t[0] != 'b') return false;
  for (char c : t)
    if (!((c >= 'a' && c <= 'z') || (c >= '2' && c <= '7'))) return false;
  return true;
}

}  // namespace ombrix::qxmail
