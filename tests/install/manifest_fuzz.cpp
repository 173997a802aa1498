// Fuzzes the update manifest reader. A manifest that reads writes (as its stored JSON, and as the
// array of its values) to a text that reads to the same manifest with the same signed text, and a
// text is refused when the strict JSON reader refuses it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "core/json.h"
#include "install/channel.h"

namespace {

using ombrix::install::Manifest;

// A broken check says where it is (a finding's first line), then stops the run.
#define FUZZ_CHECK_FAILED() (std::fprintf(stderr, "fuzz check failed: %s:%d\n", __FILE__, __LINE__), std::abort())

bool same(const Manifest& a, const Manifest& b) {
  return a.name == b.name && a.version == b.version && a.build == b.build && a.rev == b.rev && a.sha256 == b.sha256 &&
         a.size == b.size && a.target == b.target && a.file == b.file && a.sig == b.sig;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ombrix;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto m = install::parse_manifest(text);
  if (!m) return 0;
  if (!core::parse_strict(text)) FUZZ_CHECK_FAILED();
  const std::string stored = core::dump_pretty(m->to_json());
  auto again = install::parse_manifest(stored);
  if (!again || !same(*m, *again) || again->signed_text() != m->signed_text()) FUZZ_CHECK_FAILED();
  const core::ordered_json fields = m->to_json();
  core::ordered_json values = core::ordered_json::array();
  for (const auto& v : fields) values.push_back(v);
  auto listed = install::parse_manifest(core::dump_compact(values));
  if (!listed || !same(*m, *listed)) FUZZ_CHECK_FAILED();
  return 0;
}
