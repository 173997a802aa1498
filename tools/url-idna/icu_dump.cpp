// Prints, for every code point, ICU's UTS #46 mapping of it alone: "cp<TAB>hex hex ..." (empty:
// ignored; FFFD: disallowed), and whether ICU knows the code point ("a" assigned, "u" not).
#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <cstdio>
int main() {
  UErrorCode err = U_ZERO_ERROR;
  const UNormalizer2* n = unorm2_getInstance(nullptr, "uts46", UNORM2_COMPOSE, &err);
  if (U_FAILURE(err)) return 1;
  for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    UChar in[2]; int32_t len = 0;
    if (c < 0x10000) in[len++] = (UChar)c; else { in[len++] = U16_LEAD(c); in[len++] = U16_TRAIL(c); }
    UChar out[64]; err = U_ZERO_ERROR;
    int32_t m = unorm2_normalize(n, in, len, out, 64, &err);
    if (U_FAILURE(err)) return 2;
    std::printf("%X\t%c\t", c, u_charType(c) == U_UNASSIGNED ? 'u' : 'a');
    for (int32_t i = 0; i < m;) { UChar32 d; U16_NEXT(out, i, m, d); std::printf("%X ", d); }
    std::printf("\n");
  }
}
