// Fuzzes the readers of the data folder's own files, which any other program may have changed:
// the desk (desk.json), the market configuration (market.json) and the name registry settings
// (qns.json). What reads writes back to a text that reads to the same record and writes the same
// again; the desk's compact copy reads to it as well; a market configuration still does after the
// loader's rules.
// Input: a first byte choosing the file (0: desk, 1: market, 2: name registry), then its text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "deskstore/desk.h"
#include "econ/market_cfg.h"
#include "qxmail/qns.h"

namespace {

// A broken check says where it is (a finding's first line), then stops the run.
#define FUZZ_CHECK_FAILED() (std::fprintf(stderr, "fuzz check failed: %s:%d\n", __FILE__, __LINE__), std::abort())

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ombrix;
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 3) {
    case 0: {
      auto d = desk::desk_from_text(text);
      if (!d) break;
      const std::string file = desk::desk_to_file_text(*d);
      auto again = desk::desk_from_text(file);
      if (!again || !(*again == *d) || desk::desk_to_file_text(*again) != file) FUZZ_CHECK_FAILED();
      auto compact = desk::desk_from_text(desk::desk_to_compact_text(*d));
      if (!compact || !(*compact == *d)) FUZZ_CHECK_FAILED();
      break;
    }
    case 1: {
      auto c = econ::parse_market_cfg(text);
      if (!c) break;
      const std::string file = econ::market_cfg_text(*c);
      auto again = econ::parse_market_cfg(file);
      if (!again || !(*again == *c) || econ::market_cfg_text(*again) != file) FUZZ_CHECK_FAILED();
      const econ::MarketLoad load = econ::market_cfg_migrate(*c);
      auto loaded = econ::parse_market_cfg(econ::market_cfg_text(load.cfg));
      if (!loaded || !(*loaded == load.cfg)) FUZZ_CHECK_FAILED();
      break;
    }
    case 2: {
      auto registry = qxmail::qns_settings_parse(text);
      if (!registry) break;
      auto again = qxmail::qns_settings_parse(qxmail::qns_settings_text(*registry, "0xab"));
      if (!again || *again != *registry) FUZZ_CHECK_FAILED();
      break;
    }
  }
  return 0;
}
