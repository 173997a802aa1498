// Element-hiding rules (internal to the engine): generic rules split into those keyed by a leading
// class or id and the rest, site-specific rules keyed by host, and exceptions.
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

class CosmeticIndex {
 public:
  // One line whose separator sits at `sep_at` with length `sep_len` ("##" or "#@#" are kept;
  // every other kind is counted as skipped).
  void add(std::string_view line, size_t sep_at, size_t sep_len);
  void finish();

  void resources(std::string_view lower_host, PageSwitches sw, std::vector<std::string>& hide,
                 std::vector<std::string>& exceptions) const;
  std::vector<std::string> class_id(std::span<const std::string> classes, std::span<const std::string> ids,
                                    std::span<const std::string> exceptions) const;
  std::vector<std::string> all() const;

  size_t kept = 0, skipped = 0;

 private:
  struct Sel {
    uint32_t off = 0, len = 0;
  };
  struct Specific {
    Sel sel;
    uint32_t neg;  // index into lists_, or kNone
    bool exception;
  };
  struct Excluded {
    Sel sel;
    uint32_t neg;
  };
  struct Keyed {
    Sel sel;
    Sel name;
  };
  static constexpr uint32_t kNone = 0xffffffffu;

  std::string_view view(Sel s) const { return std::string_view(arena_).substr(s.off, s.len); }
  Sel store(std::string_view s);
  void add_generic_hide(std::string_view sel);

  std::string arena_;
  std::vector<DomainList> lists_;
  std::vector<Specific> specific_;
  std::vector<std::pair<uint64_t, uint32_t>> host_entries_;
  FlatIndex by_host_;
  bool host_entities_ = false;
  std::vector<Sel> misc_;  // generic, not keyed; sorted and unique after finish()
  std::vector<Excluded> excluded_;
  std::vector<Keyed> keyed_;
  std::vector<std::pair<uint64_t, uint32_t>> class_entries_, id_entries_;
  FlatIndex by_class_, by_id_;
  std::vector<Sel> global_exceptions_;  // sorted after finish()
};

}  // namespace ombrix::shield::detail
