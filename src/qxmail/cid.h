// Content ids of mail blobs: CIDv1, raw codec, SHA2-256 multihash, written in lower-case base32
// with the multibase prefix "b" (59 characters).
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace ombrix::qxmail {

// RFC 4648 base32, lower-case alphabet, no padding.
std::string base32_lower(std::span<const uint8_t> bytes);
std::string compute_cid(std::span<const uint8_t> bytes);
std::string compute_cid(std::string_view bytes);
// The shape test for ids from outside: trimmed, 50 to 80 characters, "b" first, then only a-z and
// 2-7. It does not prove the id names any blob.
bool looks_like_cid(std::string_view text);

}  // namespace ombrix::qxmail
