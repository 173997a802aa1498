// libFuzzer: the RLP decoder takes any bytes without a crash, and whatever it accepts is canonical,
// so encoding the decoded tree gives back exactly the input.
#include <cstdlib>

#include "rhc/rlp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> in(data, size);
  auto item = ombrix::rhc::rlp_decode(in);
  if (item) {
    auto again = ombrix::rhc::rlp_encode(*item);
    if (again.size() != size || !std::equal(again.begin(), again.end(), data)) std::abort();
  }
  return 0;
}
