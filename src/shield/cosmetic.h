// Element-hiding rules (internal to the engine): generic rules split into those keyed by a leading
// class or id and the rest, site-specific rules keyed by host, and exceptions. CosmeticBuilder
// collects them from list lines; CosmeticIndex answers from its arrays where they lie (the
// builder's memory or the engine's serialized form).
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shield/flat_index.h"
#include "shield/host.h"

namespace ombrix::shield::detail {

struct PageSwitches {
  bool generichide = false, specifichide = false, elemhide = false;
};

// The stored records (laid out without padding: they are written to the form as they are).
struct CosSel {
  uint32_t off = 0, len = 0;  // a selector's place in the arena
};
struct CosSpecific {
  CosSel sel;
  uint32_t neg;        // a list of negated hosts, or kCosNone
  uint32_t exception;  // 0 or 1
};
struct CosExcluded {
  CosSel sel;
  uint32_t neg;
};
struct CosKeyed {
  CosSel sel;
  CosSel name;  // the class or id name inside the selector
};
constexpr uint32_t kCosNone = 0xffffffffu;

class CosmeticIndex {
 public:
  void resources(std::string_view lower_host, PageSwitches sw, std::vector<std::string>& hide,
                 std::vector<std::string>& exceptions) const;
  std::vector<std::string> class_id(std::span<const std::string> classes, std::span<const std::string> ids,
                                    std::span<const std::string> exceptions) const;
  std::vector<std::string> all() const;

  // Each array in the order of the serialized form; `v` reads or sets them.
  template <class V>
  void each_section(V& v) {
    v(arena_);
    v(lists_);
    v(specific_);
    v(by_host_);
    v(misc_);
    v(excluded_);
    v(keyed_);
    v(by_class_);
    v(by_id_);
    v(global_exceptions_);
  }
  // Every record points inside the arrays it names.
  bool valid() const;

  bool host_entities = false;  // some host entry is an entity ("name.*")

 private:
  friend class CosmeticBuilder;
  std::string_view view(CosSel s) const { return arena_.substr(s.off, s.len); }

  std::string_view arena_;
  DomainListTable lists_;
  std::span<const CosSpecific> specific_;
  FlatIndex by_host_;
  std::span<const CosSel> misc_;  // generic, not keyed; sorted and unique
  std::span<const CosExcluded> excluded_;
  std::span<const CosKeyed> keyed_;
  FlatIndex by_class_, by_id_;
  std::span<const CosSel> global_exceptions_;  // sorted
};

class CosmeticBuilder {
 public:
  // One line whose separator sits at `sep_at` with length `sep_len` ("##" or "#@#" are kept;
  // every other kind is counted as skipped).
  void add(std::string_view line, size_t sep_at, size_t sep_len);
  void finish();
  // The index over this builder's arrays (valid while the builder lives, after finish()).
  CosmeticIndex view() const;

  size_t kept = 0, skipped = 0;

 private:
  std::string_view text(CosSel s) const { return std::string_view(arena_).substr(s.off, s.len); }
  CosSel store(std::string_view s);
  void add_generic_hide(std::string_view sel);

  std::string arena_;
  DomainListsData lists_;
  std::vector<CosSpecific> specific_;
  std::vector<std::pair<uint64_t, uint32_t>> host_entries_;
  FlatIndexData by_host_;
  bool host_entities_ = false;
  std::vector<CosSel> misc_;
  std::vector<CosExcluded> excluded_;
  std::vector<CosKeyed> keyed_;
  std::vector<std::pair<uint64_t, uint32_t>> class_entries_, id_entries_;
  FlatIndexData by_class_, by_id_;
  std::vector<CosSel> global_exceptions_;
};

}  // namespace ombrix::shield::detail
