/*
 * Takes the thousands commas out of a typed amount: the text is cut at its first dot, the groups
 * before it are checked one by one, and no comma may follow it.
 */
#include "rhc/amount_text.h"

#include "core/text.h"
#include "rhc/address.h"

namespace ombrix::rhc {

namespace {

bool digits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return !s.empty();
}

}  // namespace

std::expected<std::string, std::string> amount_without_grouping(std::string_view text) {
  const std::string_view t = core::trim_space(text);
  if (t.find(',') == std::string_view::npos) return std::string(t);
  const auto refuse = std::unexpected(std::string(kDecimalComma));
  std::string_view whole = t, rest;
  if (auto dot = t.find('.'); dot != std::string_view::npos) {
    whole = t.substr(0, dot);
    rest = t.substr(dot);
  }
  if (rest.find(',') != std::string_view::npos) return refuse;
  std::string out;
  if (!whole.empty() && (whole.front() == '+' || whole.front() == '-')) {
    out.push_back(whole.front());
    whole.remove_prefix(1);
  }
  for (size_t group = 0;; ++group) {
    const size_t comma = whole.find(',');
    const std::string_view g = whole.substr(0, comma);
    if (!digits(g)) return refuse;
    // "1,000.5" has the groups "1" and "000" and gives "1000.5"; "0,500" fails on its leading 0
    // and "1,00" on the length of its second group. front() relies on the digits test above, which
    // refuses an empty group.
    if (group == 0 ? g.size() > 3 || g.front() == '0' : g.size() != 3) return refuse;
    out += g;
    if (comma == std::string_view::npos) break;
    whole.remove_prefix(comma + 1);
  }
  out += rest;
  return out;
}

}  // namespace ombrix::rhc
