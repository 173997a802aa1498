// Fuzzes the letter reader. A packed letter that unpacks packs to a text that unpacks to the same
// letter (and packs the same again); opening it for an identity it was not sealed for fails
// without a crash. A subject and body sealed to an identity open to the same texts for it, and
// to nothing for another (texts that are not UTF-8 open as valid UTF-8). A sent_at text that
// reads formats to one that reads to the same instant.
// Input: a first byte choosing what the rest is (0: a packed letter, 1: a subject, a zero byte and
// a body, 2: a date-time text).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/text.h"
#include "qxmail/letter.h"

namespace {

using namespace ombrix::qxmail;

// A broken check says where it is (a finding's first line), then stops the run.
#define FUZZ_CHECK_FAILED() (std::fprintf(stderr, "fuzz check failed: %s:%d\n", __FILE__, __LINE__), std::abort())

StoredId make_id(uint8_t seed, std::string handle, std::optional<std::string> hood = {}) {
  StoredId id;
  for (int i = 0; i < 32; ++i) id.secret.b[i] = uint8_t(seed + i);
  id.public_key = x25519_public(id.secret);
  id.handle = std::move(handle);
  id.hood = std::move(hood);
  return id;
}

bool same(const SealedLetter& a, const SealedLetter& b) {
  return a.from == b.from && a.to == b.to && a.ct == b.ct && a.eph == b.eph && a.from_pk == b.from_pk &&
         a.sent_at == b.sent_at && a.nonce == b.nonce;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const StoredId alice = make_id(1, "alice");
  static const StoredId bob = make_id(100, "qbob12345", "bob.hood");
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 3) {
    case 0: {
      auto l = unpack_letter(text);
      if (!l) break;
      const std::string packed = pack_letter(*l);
      auto again = unpack_letter(packed);
      if (!again || !same(*l, *again) || pack_letter(*again) != packed) FUZZ_CHECK_FAILED();
      (void)open_letter(bob, *l);
      break;
    }
    case 1: {
      const size_t zero = text.find('\0');
      const std::string_view subject = text.substr(0, zero);
      const std::string_view body = zero == std::string_view::npos ? std::string_view() : text.substr(zero + 1);
      const SealedLetter sealed = seal_letter(alice, Recipient{RecipientKind::Hood, "bob.hood"}, bob.public_key, subject, body);
      auto l = unpack_letter(pack_letter(sealed));
      if (!l || !same(*l, sealed)) FUZZ_CHECK_FAILED();
      auto opened = open_letter(bob, *l);
      if (!opened || opened->from != "@alice" || opened->to != "@bob.hood" || opened->sent_at != sealed.sent_at)
        FUZZ_CHECK_FAILED();
      // Texts are sealed as JSON text: bytes that are not UTF-8 come back as U+FFFD.
      if (ombrix::core::valid_utf8(subject) && ombrix::core::valid_utf8(body) &&
          (opened->subject != subject || opened->body != body))
        FUZZ_CHECK_FAILED();
      if (!ombrix::core::valid_utf8(opened->subject) || !ombrix::core::valid_utf8(opened->body)) FUZZ_CHECK_FAILED();
      if (open_letter(alice, *l)) FUZZ_CHECK_FAILED();
      break;
    }
    case 2: {
      auto t = parse_rfc3339(text);
      if (!t) break;
      if (t->nanos > 999'999'999) FUZZ_CHECK_FAILED();
      const std::string shown = format_rfc3339(*t);
      auto again = parse_rfc3339(shown);
      if (!again || *again != *t || format_rfc3339(*again) != shown) FUZZ_CHECK_FAILED();
      break;
    }
  }
  return 0;
}
