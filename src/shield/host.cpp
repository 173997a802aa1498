#include "shield/host.h"

#include <algorithm>
#include <array>
#include <cstring>

#include <libpsl.h>

namespace ombrix::shield::detail {

namespace {

const psl_ctx_t* psl() {
  // The system's current list when it can be read, else the one built into libpsl.
  static const psl_ctx_t* ctx = [] {
    const psl_ctx_t* c = psl_latest(nullptr);
    return c ? c : psl_builtin();
  }();
  return ctx;
}

// libpsl wants a terminated string; hosts are short.
template <class F>
auto with_cstr(std::string_view host, F f) {
  char buf[256];
  if (host.size() >= sizeof buf) return f(static_cast<const char*>(nullptr), buf);
  std::memcpy(buf, host.data(), host.size());
  buf[host.size()] = '\0';
  return f(static_cast<const char*>(buf), buf);
}

}  // namespace

namespace {

// Byte classes for split_url.
enum : uint8_t { kSchemeFirst = 1, kScheme = 2, kAuthorityEnd = 4, kAt = 8, kColon = 16 };
constexpr std::array<uint8_t, 256> kUrlClass = [] {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (letter) t[c] |= kSchemeFirst;
    if (letter || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') t[c] |= kScheme;
  }
  t['/'] |= kAuthorityEnd;
  t['?'] |= kAuthorityEnd;
  t['#'] |= kAuthorityEnd;
  t['@'] |= kAt;
  t[':'] |= kColon;
  return t;
}();

}  // namespace

UrlParts split_url(std::string_view url) {
  UrlParts p;
  const size_t n = url.size();
  size_t colon = 0;
  // The schemes of nearly every request are known at once.
  if (n >= 8 && std::memcmp(url.data(), "https://", 8) == 0) {
    colon = 5;
  } else if (n >= 7 && std::memcmp(url.data(), "http://", 7) == 0) {
    colon = 4;
  } else {
    // scheme: a letter, then letters, digits, "+", "-" or "."
    for (; colon < n; ++colon) {
      const unsigned char c = (unsigned char)url[colon];
      if (c == ':') break;
      if (!(kUrlClass[c] & (colon > 0 ? kScheme : kSchemeFirst))) return p;
    }
    if (colon == 0 || colon + 2 >= n || url[colon + 1] != '/' || url[colon + 2] != '/') return p;
  }
  // The authority, with its last "@" and the first ":" after it (where a port starts).
  size_t a = colon + 3, end = a, at = std::string_view::npos, port = std::string_view::npos;
  for (; end < n; ++end) {
    const uint8_t k = kUrlClass[(unsigned char)url[end]];
    if (!(k & (kAuthorityEnd | kAt | kColon))) continue;
    if (k & kAuthorityEnd) break;
    if (k & kAt) {
      at = end;
      port = std::string_view::npos;
    } else if (port == std::string_view::npos) {
      port = end;
    }
  }
  if (at != std::string_view::npos) a = at + 1;
  size_t hb = a, he = end;
  if (hb < he && url[hb] == '[') {
    size_t close = url.find(']', hb);
    if (close == std::string_view::npos || close > he) return p;
    hb += 1;
    he = close;
  } else if (port != std::string_view::npos) {
    he = port;
  }
  if (he <= hb) return p;
  // A trailing dot names the same host.
  if (url[he - 1] == '.' && he - 1 > hb) --he;
  p.host_begin = hb;
  p.host_end = he;
  p.ok = true;
  return p;
}

bool is_ip_address(std::string_view h) {
  if (h.find(':') != std::string_view::npos) return true;  // IPv6 (brackets already removed)
  if (h.empty()) return false;
  int dots = 0, digits = 0;
  for (char c : h) {
    if (c == '.') {
      if (digits == 0) return false;
      ++dots;
      digits = 0;
    } else if (c >= '0' && c <= '9') {
      if (++digits > 3) return false;
    } else {
      return false;
    }
  }
  return dots == 3 && digits > 0;
}

namespace {

// Where the registrable domain starts in `host`, or -1 when the host has none (it is a public
// suffix itself). The suffix list lookup is costly next to a request check, and the same few hosts
// come back again and again: recent answers are remembered per thread.
long registrable_offset(std::string_view host) {
  struct Slot {
    std::string host;
    long offset = -1;
  };
  static thread_local Slot cache[2048];
  Slot& slot = cache[hash_bytes(host) & 2047];
  if (!slot.host.empty() && slot.host == host) return slot.offset;
  long off = with_cstr(host, [&](const char* c, const char* base) -> long {
    if (!c) return -1;
    const char* r = psl_registrable_domain(psl(), c);
    return r ? long(r - base) : -1;
  });
  slot.host.assign(host);
  slot.offset = off;
  return off;
}

}  // namespace

std::string_view registrable_domain(std::string_view host) {
  if (host.empty() || is_ip_address(host)) return host;
  long off = registrable_offset(host);
  return off < 0 ? host : host.substr(size_t(off));
}

std::string_view without_public_suffix(std::string_view host) {
  if (host.empty() || is_ip_address(host)) return {};
  long off = registrable_offset(host);
  if (off < 0) return {};
  size_t dot = host.find('.', size_t(off));
  if (dot == std::string_view::npos) return {};
  return host.substr(0, dot);
}

namespace {
// Bytes of a host name HostKeys::init looks for: dots, and the wildcard characters "*" and "^".
enum : uint8_t { kDot = 1, kWild = 2 };
constexpr std::array<uint8_t, 256> kHostByte = [] {
  std::array<uint8_t, 256> t{};
  t['.'] = kDot;
  t['*'] = kWild;
  t['^'] = kWild;
  return t;
}();
}  // namespace

void HostKeys::init(std::string_view lower_host) {
  host = lower_host;
  n = 0;
  ne_ = -1;
  nc_ = -1;
  reg_done_ = false;
  plain = true;
  if (host.empty()) return;
  // Suffix starts, from the whole host down to the last label; at most kMax of the shortest.
  const char* d = host.data();
  const size_t len = host.size();
  pos[n++] = 0;
  bool more = false;  // more labels than kept
  for (size_t i = 0; i < len; ++i) {
    const uint8_t k = kHostByte[(unsigned char)d[i]];
    if (!k) continue;
    if (k == kDot) {
      if (i + 1 < len && len < 0xffff) {
        if (n < kMax) pos[n++] = uint16_t(i + 1);
        else more = true;
      }
    } else {
      plain = false;
    }
  }
  if (more) {  // the shortest kMax suffixes
    uint16_t starts[256];
    int cnt = 0;
    starts[cnt++] = 0;
    for (size_t i = 0; i + 1 < len && cnt < 256; ++i)
      if (d[i] == '.') starts[cnt++] = uint16_t(i + 1);
    n = 0;
    for (int k = cnt > kMax ? cnt - kMax : 0; k < cnt; ++k) pos[n++] = starts[k];
  }
  // hash_bytes of every suffix, four at a time: the suffixes of a group share their bytes from
  // where each later one starts, so each byte is read once for all of them, and the four hashes
  // go on side by side.
  for (int g = 0; g < n; g += 4) {
    const int m = std::min(4, n - g);
    auto end_of = [&](int r) { return r + 1 < m ? size_t(pos[g + r + 1]) : len; };
    uint64_t x0 = kFnvBasis, x1 = kFnvBasis, x2 = kFnvBasis, x3 = kFnvBasis;
    size_t t = pos[g];
    for (const size_t e = end_of(0); t < e; ++t) x0 = (x0 ^ (unsigned char)d[t]) * kFnvPrime;
    if (m > 1)
      for (const size_t e = end_of(1); t < e; ++t) {
        const uint64_t c = (unsigned char)d[t];
        x0 = (x0 ^ c) * kFnvPrime;
        x1 = (x1 ^ c) * kFnvPrime;
      }
    if (m > 2)
      for (const size_t e = end_of(2); t < e; ++t) {
        const uint64_t c = (unsigned char)d[t];
        x0 = (x0 ^ c) * kFnvPrime;
        x1 = (x1 ^ c) * kFnvPrime;
        x2 = (x2 ^ c) * kFnvPrime;
      }
    if (m > 3)
      for (; t < len; ++t) {
        const uint64_t c = (unsigned char)d[t];
        x0 = (x0 ^ c) * kFnvPrime;
        x1 = (x1 ^ c) * kFnvPrime;
        x2 = (x2 ^ c) * kFnvPrime;
        x3 = (x3 ^ c) * kFnvPrime;
      }
    h[g] = x0;
    if (m > 1) h[g + 1] = x1;
    if (m > 2) h[g + 2] = x2;
    if (m > 3) h[g + 3] = x3;
  }
}

int HostKeys::entities(const uint64_t** out) {
  if (ne_ < 0) {
    ne_ = 0;
    std::string_view name = without_public_suffix(host);
    if (!name.empty()) {
      size_t b = 0;
      for (;;) {
        if (ne_ < kMax) e_[ne_++] = entity_hash(name.substr(b));
        size_t d = name.find('.', b);
        if (d == std::string_view::npos) break;
        b = d + 1;
      }
    }
  }
  *out = e_;
  return ne_;
}

int HostKeys::entity_candidates(const uint64_t** out) {
  if (nc_ < 0) {
    nc_ = 0;
    if (!is_ip_address(host)) {
      // From each label start, the name's hash grows label by label: at each dot it is the hash
      // of the run before it. Past the last dot no run ends any more.
      const size_t last = host.rfind('.');
      for (int i = 0; i < n && nc_ < 64 && last != std::string_view::npos; ++i) {
        uint64_t h = hash_bytes({});
        for (size_t b = pos[i]; b <= last; ++b) {
          const unsigned char ch = (unsigned char)host[b];
          if (ch == '.') {
            if (nc_ == 64) break;
            c_[nc_++] = hash_bytes(".*", h);
          }
          h = hash_bytes(std::string_view(reinterpret_cast<const char*>(&ch), 1), h);
        }
      }
    }
  }
  *out = c_;
  return nc_;
}

std::string_view HostKeys::registrable() {
  if (!reg_done_) {
    reg_ = registrable_domain(host);
    reg_done_ = true;
  }
  return reg_;
}

bool HostKeys::same_site(HostKeys& o) {
  if (host == o.host) return true;
  if (n >= 2 && o.n >= 2 && !host.ends_with('.') && !o.host.ends_with('.') &&
      host.substr(pos[n - 2]) != o.host.substr(o.pos[o.n - 2]))
    return false;
  return registrable() == o.registrable();
}

uint64_t domain_entry_key(std::string_view d, bool* is_entity) {
  if (d.size() > 2 && d.ends_with(".*")) {
    *is_entity = true;
    return entity_hash(d.substr(0, d.size() - 2));
  }
  *is_entity = false;
  return hash_bytes(d);
}

uint32_t DomainListsData::add(const DomainSpec& spec) {
  DomainListRec r;
  bool ent = false, any_entity = false;
  auto put = [&](const std::vector<std::string>& names, uint32_t& begin, uint32_t& count) {
    begin = uint32_t(keys.size());
    for (auto& d : names) {
      keys.push_back(domain_entry_key(d, &ent));
      any_entity |= ent;
    }
    count = uint32_t(keys.size() - begin);
    std::sort(keys.begin() + begin, keys.end());
  };
  put(spec.pos, r.pos_begin, r.pos_count);
  put(spec.neg, r.neg_begin, r.neg_count);
  r.entity = any_entity;
  recs.push_back(r);
  return uint32_t(recs.size() - 1);
}

bool DomainListTable::valid() const {
  for (const DomainListRec& r : recs_)
    if (r.pos_begin > keys_.size() || r.pos_count > keys_.size() - r.pos_begin || r.neg_begin > keys_.size() ||
        r.neg_count > keys_.size() - r.neg_begin)
      return false;
  return true;
}

namespace {
bool any_in(std::span<const uint64_t> v, const uint64_t* k, int n) {
  if (v.empty()) return false;
  for (int i = 0; i < n; ++i)
    if (std::binary_search(v.begin(), v.end(), k[i])) return true;
  return false;
}
}  // namespace

bool DomainList::matches(HostKeys& k) const {
  if (unreadable) return false;
  const uint64_t* e = nullptr;
  int ne = 0;
  if (entity) ne = k.entities(&e);
  if (any_in(neg, k.h, k.n) || (ne && any_in(neg, e, ne))) return false;
  if (pos.empty()) return true;
  return any_in(pos, k.h, k.n) || (ne && any_in(pos, e, ne));
}

bool DomainList::covers(HostKeys& k) const {
  if (unreadable) return true;
  const uint64_t* e = nullptr;
  int ne = 0;
  if (entity) ne = k.entities(&e);
  return any_in(pos, k.h, k.n) || (ne && any_in(pos, e, ne));
}

}  // namespace ombrix::shield::detail
