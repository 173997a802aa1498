// libFuzzer: the ABI return decoders and the revert decoder take any data without a crash, read
// only inside it, and always give valid UTF-8.
#include <cstdlib>
#include <string>

#include "rhc/abi.h"

namespace {

bool valid_utf8(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
    i += n;
  }
  return true;
}

void check(const std::optional<std::string>& s) {
  if (s && !valid_utf8(*s)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ombrix::rhc;
  std::span<const uint8_t> in(data, size);
  // The first 8 bytes (when there) also serve as a word index and an offset, so huge ones are tried.
  uint64_t pick = 0;
  for (size_t i = 0; i < 8 && i < size; ++i) pick = pick << 8 | data[i];
  for (uint64_t n : {uint64_t{0}, uint64_t{1}, uint64_t{2}, pick, pick >> 3, size / 32}) {
    (void)abi_word_u128(in, n);
    (void)abi_word_address(in, n);
  }
  check(abi_decode_string(in));
  for (uint64_t off : {uint64_t{0}, uint64_t{32}, pick, pick & 0xffff, static_cast<uint64_t>(size)}) check(abi_string_at(in, off));
  check(revert_reason(std::string(reinterpret_cast<const char*>(data), size)));
  check(revert_reason(hex_0x(in)));
  return 0;
}
