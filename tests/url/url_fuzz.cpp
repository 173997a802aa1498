// Fuzzes the URL parser and the address bar. A URL that parses serialises to a text that parses to
// the same URL and serialises the same again; so do one parsed against a base and a host on its
// own; form pairs read from their serialisation come back unchanged. The address bar's answer for
// any typed text is a URL, one it keeps as it is when that is typed again, and normalising is
// done once.
// Input: a first byte choosing what the rest is (0: a URL, 1: a base URL, a zero byte, then a URL
// against it, 2: a host, 3: a form body); every input is also typed into the address bar.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/url.h"
#include "shell/address.h"

namespace {

using namespace ombrix::core;

// A broken check says where it is (a finding's first line), then stops the run.
#define FUZZ_CHECK_FAILED() (std::fprintf(stderr, "fuzz check failed: %s:%d\n", __FILE__, __LINE__), std::abort())

// `u` serialises to a text that parses (without a base) to `u` again.
void check_idempotent(const Url& u) {
  const std::string once = href(u);
  auto again = parse_url(once);
  if (!again || !(*again == u) || href(*again) != once) FUZZ_CHECK_FAILED();
  // The fragment-less serialisation parses too, to the same URL without its fragment.
  auto cut = parse_url(href(u, true));
  if (!cut || cut->fragment || href(*cut) != href(u, true)) FUZZ_CHECK_FAILED();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 4) {
    case 0:
      if (auto u = parse_url(text)) check_idempotent(*u);
      break;
    case 1: {
      const size_t zero = text.find('\0');
      if (zero == std::string_view::npos) break;
      auto base = parse_url(text.substr(0, zero));
      if (!base) break;
      check_idempotent(*base);
      if (auto u = parse_url(text.substr(zero + 1), &*base)) check_idempotent(*u);
      break;
    }
    case 2:
      for (bool special : {true, false}) {
        auto h = parse_host(text, special);
        if (!h) continue;
        auto again = parse_host(*h, special);
        if (!again || *again != *h) FUZZ_CHECK_FAILED();
      }
      break;
    case 3: {
      const FormPairs pairs = form_urlencoded_parse(text);
      const std::string body = form_urlencoded_serialize(pairs);
      if (form_urlencoded_parse(body) != pairs) FUZZ_CHECK_FAILED();
      break;
    }
  }

  // The address bar.
  const std::string go = ombrix::shell::go_address(text);
  if (go.empty() || !parse_url(go)) FUZZ_CHECK_FAILED();
  if (ombrix::shell::go_address(go) != go) FUZZ_CHECK_FAILED();
  const std::string norm = ombrix::shell::normalise_url(text);
  if (ombrix::shell::normalise_url(norm) != norm) FUZZ_CHECK_FAILED();
  (void)ombrix::shell::resolve_input(text);
  return 0;
}
