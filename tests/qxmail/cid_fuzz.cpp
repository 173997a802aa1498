// Fuzzes the content ids of mail blobs. An id from outside that passes the shape test is, trimmed,
// one plain file name of the blob folder (only a-z and 2-7, 50 to 80 characters, "b" first), and
// every text of that shape passes. The id computed for any bytes passes it, is "b" and the base32
// of the raw, SHA2-256 CIDv1 prefix and the digest, and base32 decodes back to its bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/digest.h"
#include "core/text.h"
#include "qxmail/cid.h"

namespace {

// A broken check says where it is (a finding's first line), then stops the run.
#define FUZZ_CHECK_FAILED() (std::fprintf(stderr, "fuzz check failed: %s:%d\n", __FILE__, __LINE__), std::abort())

std::optional<std::vector<uint8_t>> base32_decode(std::string_view s) {
  std::vector<uint8_t> out;
  uint32_t acc = 0;
  int bits = 0;
  for (char c : s) {
    int v = c >= 'a' && c <= 'z' ? c - 'a' : c >= '2' && c <= '7' ? c - '2' + 26 : -1;
    if (v < 0) return std::nullopt;
    acc = (acc << 5) | static_cast<uint32_t>(v);
    bits += 5;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<uint8_t>(acc >> bits));
    }
  }
  if (bits >= 5 || (acc & ((1u << bits) - 1)) != 0) return std::nullopt;  // no stray or nonzero tail bits
  return out;
}

bool shaped(std::string_view t) {
  if (t.size() < 50 || t.size() > 80 || t[0] != 'b') return false;
  for (char c : t)
    if (!((c >= 'a' && c <= 'z') || (c >= '2' && c <= '7'))) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ombrix;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (qxmail::looks_like_cid(text) != shaped(core::trim_space(text))) FUZZ_CHECK_FAILED();

  const std::span<const uint8_t> bytes(data, size);
  const std::string id = qxmail::compute_cid(bytes);
  if (id.size() != 59 || !qxmail::looks_like_cid(id) || qxmail::compute_cid(text) != id) FUZZ_CHECK_FAILED();
  auto raw = base32_decode(std::string_view(id).substr(1));
  const auto digest = core::sha256(bytes);
  if (!raw || raw->size() != 36 || (*raw)[0] != 0x01 || (*raw)[1] != 0x55 || (*raw)[2] != 0x12 || (*raw)[3] != 0x20 ||
      !std::equal(digest.begin(), digest.end(), raw->begin() + 4))
    FUZZ_CHECK_FAILED();
  auto back = base32_decode(qxmail::base32_lower(bytes));
  if (!back || !std::equal(back->begin(), back->end(), bytes.begin(), bytes.end())) FUZZ_CHECK_FAILED();
  return 0;
}
