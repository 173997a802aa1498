// Host names for the filter engine: the address split it needs (fast, no allocation), label
// suffixes, registrable domains through the public suffix list, and the 64-bit name hashes the
// engine's tables are keyed by.
#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shield/form_guard.h"

namespace ombrix::shield::detail {

// FNV-1a's offset basis and prime (64 bits): every key of the engine is hashed with them.
inline constexpr uint64_t kFnvBasis = 1469598103934665603ull;
inline constexpr uint64_t kFnvPrime = 1099511628211ull;

// FNV-1a over the bytes.
inline uint64_t hash_bytes(std::string_view s, uint64_t h = kFnvBasis) {
  for (unsigned char c : s) {
    h ^= c;
    h *= kFnvPrime;
  }
  return h;
}
// The key of an entity entry ("example.*") for the name part "example".
inline uint64_t entity_hash(std::string_view name) { return hash_bytes(".*", hash_bytes(name)); }

// Where the parts of an absolute address sit. Offsets index the address text.
struct UrlParts {
  size_t host_begin = 0, host_end = 0;  // the host, without brackets for IPv6
  bool ok = false;                      // a scheme, "//" and a non-empty host were found
};
// Splits "scheme://[user@]host[:port]..." without validating the rest.
UrlParts split_url(std::string_view url);

// True for dotted IPv4 and for IPv6 literals (the host as split_url gives it, so without brackets).
bool is_ip_address(std::string_view host);

// The registrable domain of a host (eTLD+1); the host itself for IP addresses, for hosts that are
// themselves public suffixes and for single labels.
std::string_view registrable_domain(std::string_view host);

// The host without its public suffix ("www.example.co.uk" -> "www.example"); empty when the host
// is an IP address or a public suffix itself.
std::string_view without_public_suffix(std::string_view host);

// The label suffixes of one host ("a.b.com", "b.com", "com") with their hashes, and the keys
// derived from them on demand.
struct HostKeys {
  static constexpr int kMax = 32;
  std::string_view host;
  int n = 0;                // number of suffixes (the longest first)
  uint64_t h[kMax];         // hash_bytes of each suffix
  uint16_t pos[kMax];       // where each suffix starts in `host`
  bool plain = true;        // `host` has no "*" or "^"

  void init(std::string_view lower_host);
  // entity_hash of each suffix of the host without its public suffix.
  int entities(const uint64_t** out);
  std::string_view registrable();
  // registrable() == o.registrable(), asking the suffix list only when the hosts end in the same
  // two labels: a registrable domain is a run of whole labels at the end of its host, so hosts
  // that differ and share at most their last label never have the same one.
  bool same_site(HostKeys& o);
  // entity_hash of every run of whole labels that is followed by at least one more label: a
  // superset of entities() found without the suffix list, for index probes.
  int entity_candidates(const uint64_t** out);

 private:
  int nc_ = -1;
  uint64_t c_[64];
  int ne_ = -1;
  uint64_t e_[kMax];
  bool reg_done_ = false;
  std::string_view reg_;
};

// One domain list as written in a rule: entries in lower case, negated ones apart, entity entries
// ("name.*") with their suffix.
struct DomainSpec {
  std::vector<std::string> pos, neg;
  bool empty() const { return pos.empty() && neg.empty(); }
};

// A domain list ready for matching: sorted key hashes, read where they lie.
struct DomainList {
  std::span<const uint64_t> pos, neg;
  bool entity = false;
  bool unreadable = false;  // its record could not be read: it neither matches nor spares any host

  // No negated entry covers the host, and (when there are positive entries) one of them does.
  bool matches(HostKeys& k) const;
  // Some positive entry covers the host.
  bool covers(HostKeys& k) const;
};

// Where one list's keys sit in a table's key array (stored as is in the engine's form).
struct DomainListRec {
  uint32_t pos_begin = 0, pos_count = 0, neg_begin = 0, neg_count = 0;
  uint32_t entity = 0;
};

// Domain lists numbered in order of addition, over one array of keys.
class DomainListTable {
 public:
  DomainListTable() = default;
  DomainListTable(std::span<const DomainListRec> recs, std::span<const uint64_t> keys) : recs_(recs), keys_(keys) {}
  size_t size() const { return recs_.size(); }
  // An unreadable list for a number past the end and for a record whose keys lie outside the
  // key array or cannot be read.
  DomainList operator[](uint32_t i) const {
    if (sound_ && sound_->has(i)) {
      const DomainListRec& r = recs_[i];
      return {keys_.subspan(r.pos_begin, r.pos_count), keys_.subspan(r.neg_begin, r.neg_count), r.entity != 0};
    }
    DomainList bad;
    bad.unreadable = true;
    if (i >= recs_.size()) return outside(guard_), bad;
    if (!readable(guard_, &recs_[i], sizeof(DomainListRec))) return bad;
    const DomainListRec& r = recs_[i];
    const size_t n = keys_.size();
    if (r.pos_begin > n || r.pos_count > n - r.pos_begin || r.neg_begin > n || r.neg_count > n - r.neg_begin)
      return outside(guard_), bad;
    DomainList l{keys_.subspan(r.pos_begin, r.pos_count), keys_.subspan(r.neg_begin, r.neg_count), r.entity != 0};
    if (!readable(guard_, l.pos.data(), l.pos.size_bytes()) || !readable(guard_, l.neg.data(), l.neg.size_bytes()))
      return bad;
    if (sound_) sound_->add(i);
    return l;
  }
  // Every read of the arrays asks `g` first (null: none); a list found sound is not asked again.
  void set_guard(const FormGuard* g) {
    guard_ = g;
    sound_ = g ? std::make_shared<const SoundSet>(recs_.size()) : nullptr;
  }
  std::span<const DomainListRec> recs() const { return recs_; }
  std::span<const uint64_t> keys() const { return keys_; }
  // Every list's keys lie inside the key array.
  bool valid() const;

 private:
  std::span<const DomainListRec> recs_;
  std::span<const uint64_t> keys_;
  const FormGuard* guard_ = nullptr;
  std::shared_ptr<const SoundSet> sound_;  // with a guard: the lists found sound
};

// Builds a DomainListTable.
struct DomainListsData {
  std::vector<DomainListRec> recs;
  std::vector<uint64_t> keys;
  // The new list's number.
  uint32_t add(const DomainSpec& spec);
  DomainListTable view() const { return {recs, keys}; }
};

// The key of one list entry: hash_bytes of a name, entity_hash for "name.*".
uint64_t domain_entry_key(std::string_view entry, bool* is_entity);

}  // namespace ombrix::shield::detail
