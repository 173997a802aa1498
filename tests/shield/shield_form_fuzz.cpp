// Fuzzes the reading of the Shield's serialized form, a file another process wrote. A form with
// bytes changed is refused, or loads to an engine that answers without reading outside the form;
// checked on use, it either answers as the whole check would or reports its damage. Changes to
// the body are sealed again (the checksums made to fit), so the record checks are what stands
// between the bytes and the engine.
// Input: a first byte choosing the form's treatment (bit 0: seal again after the changes), then
// changes of 5 bytes each: a little-endian 32-bit position (of the body when sealed again, else of
// the whole form) and a byte XORed in there; anything after the changes (a trailing part shorter
// than 5 bytes) is ignored.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "shield/engine.h"
#include "shield/form.h"
#include "shield_common_fuzz.h"

namespace {

using namespace ombrix::shield;

// A broken check says where it is (a finding's first line), then stops the run.
#define FUZZ_CHECK_FAILED() (std::fprintf(stderr, "fuzz check failed: %s:%d\n", __FILE__, __LINE__), std::abort())

// Rules that fill every table of the form.
constexpr const char* kRules = R"(||ads.example.com^
||cdn.example.net/ads/*.js$script,3p
-ad-banner.
/banner/*/img^$image
|https://a.com/track
/beacon.gif|
$script,domain=google.*
$websocket,domain=chat.s.org
*$script,to=x.net|~ok.x.net,domain=s.org
*$script,3p,denyallow=cdn.net,domain=t.org
||x.net/api$method=post
/\/pop[0-9]+\.js/$script
/\/AdX[0-9]/$match-case
||imp.test^$important
@@||imp.test^
||allow.test^
@@||allow.test/ok.js
@@||trusted.org^$document
||y.net^$script
||y.net^$script,badfilter
@@||nohide.org^$generichide
s.org##.promo
s.org,~m.s.org##.a
google.*##.b
~t.org##div[data-x]
##.ad-box
###sidebar-ad > img
##.ad-box.wide, [data-ad]
s.org#@#.ad-box
s.org#@#div[data-x]
)";

const std::string& good_form() {
  static const std::string f = build_engine(kRules)->encode();
  return f;
}

// Every question an engine answers, asked once; the answers are thrown away.
void ask(const Engine& e) {
  for (const fuzz::Request& r : fuzz::fixed_requests()) (void)e.check(r.url, r.page, parse_request_type(r.type), r.method);
  const std::vector<std::string> classes{"ad-box", "story", "promo"}, ids{"sidebar-ad", "banner"};
  for (const std::string& page : fuzz::fixed_pages()) {
    auto c = e.cosmetic_resources(page);
    (void)e.hidden_class_id_selectors(classes, ids, c.exceptions);
  }
  (void)e.all_selectors();
  (void)e.stats();
  (void)e.encode();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool reseal = (data[0] & 1) != 0;
  std::string form = good_form();
  uint64_t blocks = 0;
  std::memcpy(&blocks, form.data() + detail::kFormCounts, 8);
  detail::FormHeader head;
  std::memcpy(&head, form.data(), sizeof head);
  const size_t body_at = detail::form_body_at(head.sections, blocks);
  for (size_t i = 1; i + 5 <= size; i += 5) {
    uint32_t pos = 0;
    std::memcpy(&pos, data + i, 4);
    const size_t at = reseal ? body_at + pos % (form.size() - body_at) : pos % form.size();
    form[at] = static_cast<char>(form[at] ^ data[i + 4]);
  }
  if (reseal) detail::seal_form(form);
  // The engine reads the form where it lies: an exact-size heap copy, so a read past it is seen.
  auto bytes = std::make_shared<const std::string>(form);
  std::string why;
  auto whole = load_engine(*bytes, bytes, &why, FormCheck::Whole);
  if (whole) {
    ask(*whole);
    if (whole->damaged()) FUZZ_CHECK_FAILED();  // a form checked whole has no damage left to find
  }
  auto lazy = load_engine(*bytes, bytes, &why, FormCheck::OnUse);
  if (!lazy) return 0;
  if (whole) {
    if (!fuzz::same_answers(*whole, *lazy, {}) && !lazy->damaged()) FUZZ_CHECK_FAILED();
  } else {
    ask(*lazy);  // must find the damage as it reads, or answer from what it could check
  }
  return 0;
}
