#include "rhc/scan/search.h"

#include "core/text.h"
#include "rhc/index/read.h"

namespace ombrix::rhc::scan {

namespace {
bool all_hex(std::string_view s) {
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}
}  // namespace

SearchQuery classify_query(std::string_view text) {
  std::string_view s = core::trim_space(text);
  for (std::string_view p : {"block:", "block ", "blk:", "blk ", "scan:", "scan "})
    while (s.starts_with(p)) s.remove_prefix(p.size());
  while (s.starts_with('#')) s.remove_prefix(1);
  s = core::trim_space(s);
  SearchQuery q;
  if (s.empty()) return q;
  if ((s.size() == 4 && core::ascii_iequal(s, "usdg")) || (s.size() == 5 && s[0] == '$' && core::ascii_iequal(s.substr(1), "usdg"))) {
    q.kind = SearchQuery::Kind::Addr;
    q.text = core::ascii_lower(index::kUsdgAddress);
    return q;
  }
  if ((s.starts_with("0x") || s.starts_with("0X")) && all_hex(s.substr(2))) {
    size_t n = s.size() - 2;
    if (n == 64 || n == 40) {
      q.kind = n == 64 ? SearchQuery::Kind::Hash : SearchQuery::Kind::Addr;
      q.text = "0x" + core::ascii_lower(s.substr(2));
      return q;
    }
  }
  if (!s.starts_with('+'))
    if (auto n = index::decimal_u64(s)) {
      q.kind = SearchQuery::Kind::Block;
      q.block = *n;
    }
  return q;
}

bool is_scan_query(std::string_view text) {
  std::string_view t = core::trim_space(text);
  while (t.starts_with('@')) t.remove_prefix(1);
  if (t.size() >= 6 && core::ascii_iequal(t.substr(t.size() - 5), ".hood")) return true;
  return classify_query(text).kind != SearchQuery::Kind::Text;
}

}  // namespace ombrix::rhc::scan
