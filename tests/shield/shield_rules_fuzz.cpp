// Fuzzes the Shield's readers of filter lists, network rules and CSS selectors.
// Lists: an engine built from any text answers every request with a rule written in that text;
// every selector it hands a page passes the selector check; its serialized form loads (checked
// whole and checked on use) to an engine with the same verdicts, the same element hiding and the
// same form again.
// Selectors: each part of a selector list that passes the check passes on its own, the parts
// joined again pass, and a leading class or id key is the part's own first name.
// Input: a first byte choosing what the rest is (0: list text, then a zero byte and requests one
// a line as "url<TAB>page<TAB>type<TAB>method"; 1: a selector list).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "shield/css_selector.h"
#include "shield/engine.h"
#include "shield_common_fuzz.h"

namespace {

using namespace ombrix::shield;

// A broken check says where it is (a finding's first line), then stops the run.
#define FUZZ_CHECK_FAILED() (std::fprintf(stderr, "fuzz check failed: %s:%d\n", __FILE__, __LINE__), std::abort())

void check_selectors(std::string_view text) {
  const bool valid = valid_selector_list(text);
  const auto parts = split_selector_list(text);
  if (!valid) {
    if (!parts.empty()) FUZZ_CHECK_FAILED();
    return;
  }
  if (parts.empty()) FUZZ_CHECK_FAILED();
  std::string joined;
  for (std::string_view p : parts) {
    if (!valid_selector_list(p) || split_selector_list(p).size() != 1) FUZZ_CHECK_FAILED();
    const SelectorKey key = leading_key(p);
    if (key.kind != 0) {
      if (key.kind != '.' && key.kind != '#') FUZZ_CHECK_FAILED();
      if (p.size() < key.name.size() + 1 || p[0] != key.kind || p.substr(1, key.name.size()) != key.name || key.name.empty())
        FUZZ_CHECK_FAILED();
    }
    if (!joined.empty()) joined += ", ";
    joined += p;
  }
  if (!valid_selector_list(joined) || split_selector_list(joined).size() != parts.size()) FUZZ_CHECK_FAILED();
}

void check_list(std::string_view rules, const std::vector<fuzz::Request>& requests) {
  auto built = build_engine(rules);
  if (!built) FUZZ_CHECK_FAILED();
  for (const auto* list : {&fuzz::fixed_requests(), &requests})
    for (const fuzz::Request& r : *list) {
      auto v = built->check(r.url, r.page, parse_request_type(r.type), r.method);
      if (!v) continue;
      if (v->outcome == Verdict::NoMatch) {
        if (!v->rule.empty()) FUZZ_CHECK_FAILED();
      } else if (v->rule.empty() || rules.find(v->rule) == std::string_view::npos) {
        FUZZ_CHECK_FAILED();  // the deciding rule is one of the list's
      }
    }
  for (const std::string& s : built->all_selectors())
    if (!valid_selector_list(s)) FUZZ_CHECK_FAILED();
  for (const std::string& page : fuzz::fixed_pages())
    for (const std::string& s : built->cosmetic_resources(page).hide_selectors)
      if (!valid_selector_list(s)) FUZZ_CHECK_FAILED();

  auto form = std::make_shared<const std::string>(built->encode());
  if (form->empty()) FUZZ_CHECK_FAILED();
  for (FormCheck how : {FormCheck::Whole, FormCheck::OnUse}) {
    std::string why;
    auto loaded = load_engine(*form, form, &why, how);
    if (!loaded || loaded->damaged()) FUZZ_CHECK_FAILED();
    if (!fuzz::same_answers(*built, *loaded, requests)) FUZZ_CHECK_FAILED();
    if (loaded->damaged() || loaded->encode() != *form) FUZZ_CHECK_FAILED();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] % 2 == 0) {
    const size_t zero = text.find('\0');
    const std::string_view rules = text.substr(0, zero);
    check_list(rules, zero == std::string_view::npos ? std::vector<fuzz::Request>{}
                                                     : fuzz::read_requests(text.substr(zero + 1)));
  } else {
    check_selectors(text);
  }
  return 0;
}
