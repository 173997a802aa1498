/*
 * Builds and queries an index of element-hiding rules. The builder takes one rule line at a time,
 * copies its selectors into a shared arena and files them by host, by class or id name, or in
 * plain lists. finish() drops duplicates and turns the collected pairs into lookup tables, so it
 * belongs after the last add() and before view(). On the resulting index, resources() answers for
 * a page's host, and class_id() then answers for names found in the page, given the exceptions
 * that apply there.
 */
#include "shield/cosmetic.h"

#include <algorithm>
#include <unordered_set>

#include "core/text.h"
#include "shield/css_selector.h"

namespace ombrix::shield::detail {

namespace {

// Expects lower case, which is why add() lowers the entry first. A star may stand only in a
// closing ".*": "example.*" is checked as "example", while "*.example" or a lone ".*" fails. Bytes
// from 0x80 up pass, so non-ASCII names are accepted.
bool domain_entry_ok(std::string_view d) {
  if (d.empty()) return false;
  std::string_view name = d;
  if (name.size() > 2 && name.ends_with(".*")) name.remove_suffix(2);
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
              (unsigned char)c >= 0x80 || c == ':' || c == '[' || c == ']';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

// Gives back an offset and a length, not a view, because a later append may move the arena's
// memory.
CosSel CosmeticBuilder::store(std::string_view s) {
  CosSel r{uint32_t(arena_.size()), uint32_t(s.size())};
  arena_.append(s);
  return r;
}

void CosmeticBuilder::add_generic_hide(std::string_view sel) {
  for (std::string_view part : split_selector_list(sel)) {
    SelectorKey k = leading_key(part);
    if (k.kind) {
      CosKeyed e;
      // For ".ad-slot" stored at offset 100, sel is offset 100 with length 8 and name is offset
      // 101 with length 7, so the name needs no second copy.
      e.sel = store(part);
      // the name sits at the start of the stored selector, after "." or "#"
      e.name = CosSel{e.sel.off + 1, uint32_t(k.name.size())};
      uint32_t idx = uint32_t(keyed_.size());
      keyed_.push_back(e);
      (k.kind == '.' ? class_entries_ : id_entries_).emplace_back(hash_bytes(k.name), idx);
    } else {
      misc_.push_back(store(part));
    }
  }
}

void CosmeticBuilder::add(std::string_view line, size_t sep_at, size_t sep_len) {
  std::string_view sep = line.substr(sep_at, sep_len);
  bool exception;
  if (sep == "##") {
    exception = false;
  } else if (sep == "#@#") {
    exception = true;
  } else {
    ++skipped;  // procedural, CSS injection, scriptlets and HTML filters of other syntaxes
    return;
  }
  std::string_view body = core::trim_bytes(line.substr(sep_at + sep_len), " \t");
  if (body.empty() || body.starts_with("+js(") || body.starts_with("^") || !valid_selector_list(body)) {
    ++skipped;
    return;
  }

  DomainSpec spec;
  std::string_view doms = line.substr(0, sep_at);
  size_t b = 0;
  // "example.com,~shop.example.com##.promo" gives pos the first name and neg the second.
  while (b < doms.size()) {
    size_t e = doms.find(',', b);
    if (e == std::string_view::npos) e = doms.size();
    std::string_view d = core::trim_bytes(doms.substr(b, e - b), " \t");
    b = e + 1;
    if (d.empty() || d == "*") continue;
    bool neg = d[0] == '~';
    if (neg) d.remove_prefix(1);
    std::string l = core::ascii_lower(d);
    // One bad entry drops the whole rule. Leaving out just the entry could widen the rule: without
    // its only domain, a rule for one site would become a rule for all pages.
    if (!domain_entry_ok(l)) {
      ++skipped;
      return;
    }
    (neg ? spec.neg : spec.pos).push_back(std::move(l));
  }
  ++kept;

  if (spec.pos.empty()) {
    if (exception) {
      // Both forms are needed because exceptions are matched by exact text: generic hides were
      // split into parts, while site rules are stored as whole lists.
      global_exceptions_.push_back(store(body));
      for (auto part : split_selector_list(body)) global_exceptions_.push_back(store(part));
      return;
    }
    if (spec.neg.empty()) {
      add_generic_hide(body);
      return;
    }
    // A rule for everywhere except some hosts cannot be found by looking up the page's host, so it
    // goes in a list that resources() tests on each call.
    uint32_t li = lists_.add(spec);
    host_entities_ |= lists_.recs[li].entity != 0;
    excluded_.push_back(CosExcluded{store(body), li});
    return;
  }

  uint32_t neg = kCosNone;
  if (!spec.neg.empty()) {
    DomainSpec n;
    n.neg = spec.neg;
    neg = lists_.add(n);
  }
  uint32_t idx = uint32_t(specific_.size());
  specific_.push_back(CosSpecific{store(body), neg, uint32_t(exception)});
  // "a.com,b.com##.x" stores one record and two host entries that point to it.
  for (auto& d : spec.pos) {
    bool ent = false;
    uint64_t key = domain_entry_key(d, &ent);
    host_entities_ |= ent;
    host_entries_.emplace_back(key, idx);
  }
  if (exception) {
    // Exceptions also name the parts of a generic list that was split.
    for (auto part : split_selector_list(body)) {
      // A part as long as the body is the body itself, stored just above.
      if (part.size() == body.size()) continue;
      uint32_t j = uint32_t(specific_.size());
      specific_.push_back(CosSpecific{store(part), neg, 1});
      for (auto& d : spec.pos) {
        // The flag is not needed again; the loop over the same domains above has already recorded
        // it.
        bool ent = false;
        host_entries_.emplace_back(domain_entry_key(d, &ent), j);
      }
    }
  }
}

void CosmeticBuilder::finish() {
  by_host_.build(std::move(host_entries_));
  host_entries_ = {};

  auto by_text = [&](const CosSel& a, const CosSel& b) { return text(a) < text(b); };
  auto same_text = [&](const CosSel& a, const CosSel& b) { return text(a) == text(b); };
  std::sort(misc_.begin(), misc_.end(), by_text);
  misc_.erase(std::unique(misc_.begin(), misc_.end(), same_text), misc_.end());
  std::sort(global_exceptions_.begin(), global_exceptions_.end(), by_text);
  global_exceptions_.erase(std::unique(global_exceptions_.begin(), global_exceptions_.end(), same_text),
                           global_exceptions_.end());

  // The same keyed selector from several lists is handed out once.
  std::unordered_set<std::string_view> seen;
  // Marks repeats by position. The records stay in keyed_, since the entries refer to them by
  // index; only entries that point to a repeat are removed.
  std::vector<bool> dup(keyed_.size(), false);
  for (size_t i = 0; i < keyed_.size(); ++i)
    if (!seen.insert(text(keyed_[i].sel)).second) dup[i] = true;
  auto drop_dups = [&](std::vector<std::pair<uint64_t, uint32_t>>& v) {
    v.erase(std::remove_if(v.begin(), v.end(), [&](auto& e) { return dup[e.second]; }), v.end());
  };
  drop_dups(class_entries_);
  drop_dups(id_entries_);
  by_class_.build(std::move(class_entries_));
  by_id_.build(std::move(id_entries_));
  class_entries_ = {};
  id_entries_ = {};
}

CosmeticIndex CosmeticBuilder::view() const {
  CosmeticIndex x;
  x.arena_ = arena_;
  x.lists_ = lists_.view();
  x.specific_ = specific_;
  x.by_host_ = by_host_.view();
  x.misc_ = misc_;
  x.excluded_ = excluded_;
  x.keyed_ = keyed_;
  x.by_class_ = by_class_.view();
  x.by_id_ = by_id_.view();
  x.global_exceptions_ = global_exceptions_;
  x.host_entities = host_entities_;
  return x;
}

bool CosmeticIndex::valid() const {
  // Subtracts instead of adding, because a 32-bit sum could wrap: offset 4294967290 plus length 10
  // would come out as 4 and pass.
  auto in_arena = [&](CosSel s) { return s.off <= arena_.size() && s.len <= arena_.size() - s.off; };
  // kCosNone is allowed only for site rules, where it means no excluded hosts. resources() uses
  // the list number of an excluded_ rule without testing for it.
  auto list_ok = [&](uint32_t l, bool none_ok) { return (none_ok && l == kCosNone) || l < lists_.size(); };
  for (auto& s : specific_)
    if (!in_arena(s.sel) || !list_ok(s.neg, true)) return false;
  for (auto& x : excluded_)
    if (!in_arena(x.sel) || !list_ok(x.neg, false)) return false;
  for (auto& k : keyed_)
    if (!in_arena(k.sel) || !in_arena(k.name)) return false;
  for (auto sels : {misc_, global_exceptions_})
    for (auto s : sels)
      if (!in_arena(s)) return false;
  return lists_.valid() && by_host_.valid(uint32_t(specific_.size())) && by_class_.valid(uint32_t(keyed_.size())) &&
         by_id_.valid(uint32_t(keyed_.size()));
}

void CosmeticIndex::resources(std::string_view host, PageSwitches sw, std::vector<std::string>& hide,
                              std::vector<std::string>& exceptions) const {
  HostKeys k;
  k.init(host);
  std::vector<std::string_view> hides, excs;
  auto visit = [&](uint32_t idx) {
    const CosSpecific& s = specific_[idx];
    if (s.neg != kCosNone && !lists_[s.neg].matches(k)) return;
    (s.exception ? excs : hides).push_back(view(s.sel));
  };
  for (int i = 0; i < k.n; ++i)
    for (uint32_t idx : by_host_.find(k.h[i])) visit(idx);
  if (host_entities && !host.empty()) {
    const uint64_t* e = nullptr;
    int ne = k.entities(&e);
    for (int i = 0; i < ne; ++i)
      for (uint32_t idx : by_host_.find(e[i])) visit(idx);
  }
  for (auto s : global_exceptions_) excs.push_back(view(s));
  // The order matters later: binary_search over these needs them sorted.
  std::sort(excs.begin(), excs.end());
  excs.erase(std::unique(excs.begin(), excs.end()), excs.end());

  // elemhide drops all hides, specifichide those found by host, and generichide the generic ones.
  // The clear for specifichide must come before generic selectors are added, as it empties the
  // whole vector. Exceptions are returned in each case.
  if (!sw.elemhide) {
    if (sw.specifichide) hides.clear();
    if (!sw.generichide) {
      for (auto s : misc_) hides.push_back(view(s));
      for (auto& x : excluded_)
        if (lists_[x.neg].matches(k)) hides.push_back(view(x.sel));
    }
  } else {
    hides.clear();
  }
  std::sort(hides.begin(), hides.end());
  hides.erase(std::unique(hides.begin(), hides.end()), hides.end());
  hide.clear();
  hide.reserve(hides.size());
  for (auto h : hides)
    if (!std::binary_search(excs.begin(), excs.end(), h)) hide.emplace_back(h);
  exceptions.assign(excs.begin(), excs.end());
}

std::vector<std::string> CosmeticIndex::class_id(std::span<const std::string> classes,
                                                 std::span<const std::string> ids,
                                                 std::span<const std::string> exceptions) const {
  std::vector<std::string> out;
  std::unordered_set<std::string_view> ex(exceptions.begin(), exceptions.end());
  std::unordered_set<uint32_t> given;
  auto run = [&](const FlatIndex& ix, std::span<const std::string> names) {
    for (auto& n : names) {
      if (n.empty()) continue;
      for (uint32_t idx : ix.find(hash_bytes(n))) {
        const CosKeyed& e = keyed_[idx];
        // The table is keyed by hash, and two names can share one, so the text decides.
        if (view(e.name) != n) continue;
        std::string_view sel = view(e.sel);
        // The insert into given makes a selector come out once even when the page reports its name
        // twice.
        if (ex.count(sel) || !given.insert(idx).second) continue;
        out.emplace_back(sel);
      }
    }
  };
  run(by_class_, classes);
  run(by_id_, ids);
  return out;
}

std::vector<std::string> CosmeticIndex::all() const {
  std::vector<std::string> out;
  for (auto& s : specific_)
    if (!s.exception) out.emplace_back(view(s.sel));
  for (auto s : misc_) out.emplace_back(view(s));
  for (auto& x : excluded_) out.emplace_back(view(x.sel));
  // keyed_ still holds the repeats that finish() removed only from the tables, so they are
  // filtered again here.
  std::unordered_set<std::string_view> seen;
  for (auto& k : keyed_)
    if (seen.insert(view(k.sel)).second) out.emplace_back(view(k.sel));
  return out;
}

}  // namespace ombrix::shield::detail
