// The filter engine: building the indexes from list text, and matching one request.
//
// Rules are kept in one array and found through three kinds of keys:
//  - rules whose pattern starts with a whole host ("||ads.example.com^...") by that host, probed
//    with every label suffix of the request's host;
//  - other rules by their rarest token (a run of [a-z0-9%] the URL must contain as a whole run),
//    probed with every token of the request's address;
//  - rules without a usable token but with a "domain=" list by those domains, probed with the
//    page's label suffixes.
// What remains is checked for every request and kept small.
#include "shield/engine.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include <re2/re2.h>

#include "shield/cosmetic.h"
#include "shield/flat_index.h"
#include "shield/form.h"
#include "shield/host.h"
#include "shield/list_lines.h"
#include "shield/net_rule.h"

namespace ombrix::shield {

using namespace detail;

RequestType parse_request_type(std::string_view t) {
  struct M {
    std::string_view n;
    RequestType t;
  };
  static constexpr M kMap[] = {
      {"script", RequestType::Script},       {"image", RequestType::Image},
      {"imageset", RequestType::Image},      {"stylesheet", RequestType::Stylesheet},
      {"object", RequestType::Object},       {"object_subrequest", RequestType::Object},
      {"xhr", RequestType::Xhr},             {"xmlhttprequest", RequestType::Xhr},
      {"fetch", RequestType::Xhr},           {"sub_frame", RequestType::SubFrame},
      {"subdocument", RequestType::SubFrame}, {"ping", RequestType::Ping},
      {"beacon", RequestType::Ping},         {"websocket", RequestType::Websocket},
      {"font", RequestType::Font},           {"media", RequestType::Media},
      {"document", RequestType::Document},   {"main_frame", RequestType::Document},
  };
  for (auto& m : kMap)
    if (m.n == t) return m.t;
  return RequestType::Other;
}

namespace {

constexpr uint32_t kNone = 0xffffffffu;
constexpr uint16_t kNoOff = 0xffff;

uint16_t type_bit(RequestType t) {
  switch (t) {
    case RequestType::Script: return T_SCRIPT;
    case RequestType::Image: return T_IMAGE;
    case RequestType::Stylesheet: return T_STYLESHEET;
    case RequestType::Object: return T_OBJECT;
    case RequestType::Xhr: return T_XHR;
    case RequestType::SubFrame: return T_SUBFRAME;
    case RequestType::Ping: return T_PING;
    case RequestType::Websocket: return T_WEBSOCKET;
    case RequestType::Font: return T_FONT;
    case RequestType::Media: return T_MEDIA;
    case RequestType::Document: return T_DOCUMENT;
    case RequestType::Other: break;
  }
  return T_OTHER;
}

constexpr bool is_token_char(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '%'; }
constexpr unsigned char lower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c | 0x20 : c; }

// Every byte in lower case, with 0x100 added where the lower-case byte is a token character.
constexpr std::array<uint16_t, 256> kLowerToken = [] {
  std::array<uint16_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    const unsigned char l = lower((unsigned char)c);
    t[c] = uint16_t(l | (is_token_char(l) ? 0x100 : 0));
  }
  return t;
}();
// "^": anything but a letter, a digit or one of "_-.%"; also the end of the address.
constexpr bool is_sep(unsigned char c) {
  return !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.' || c == '%');
}

constexpr std::array<bool, 256> kSep = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 256; ++c) t[c] = is_sep((unsigned char)c);
  return t;
}();

// Wildcard match of `p` against `s` from `j0`. "*" is any run, "^" a separator or the end.
// Without `left` the pattern may start anywhere at or after j0; without `right` it may end
// before the end of `s`.
[[gnu::always_inline]] inline bool glob(std::string_view p, std::string_view s, size_t j0, bool left, bool right) {
  const size_t m = p.size(), n = s.size();
  size_t i = 0, j = j0;
  bool star = !left;
  size_t si = 0, sj = j0;
  if (left) {
    // Up to the first "*" or "^" the pattern is the address's bytes as they are: compared eight
    // at a time while no "*" or "^" is among them.
    constexpr uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
    auto has = [](uint64_t w, uint64_t c) {
      const uint64_t x = w ^ (kOnes * c);
      return ((x - kOnes) & ~x & kHighs) != 0;
    };
    while (i + 8 <= m && j + 8 <= n) {
      uint64_t a, b;
      std::memcpy(&a, p.data() + i, 8);
      std::memcpy(&b, s.data() + j, 8);
      if (a != b || has(a, '*') || has(a, '^')) break;
      i += 8;
      j += 8;
    }
  }
  for (;;) {
    if (i < m) {
      const char c = p[i];
      if (c != '*' && c != '^') {
        if (j < n && c == s[j]) {
          ++i;
          ++j;
          continue;
        }
      } else if (c == '*') {
        star = true;
        si = ++i;
        sj = j;
        continue;
      } else if (j == n || kSep[(unsigned char)s[j]]) {  // "^" also matches the end
        i += 1;
        j += j < n;
        continue;
      }
    } else if (!right || j == n) {
      return true;
    }
    if (!star || sj >= n) return false;
    ++sj;
    // The run after the star can only start where its first character is (not for "^").
    if (si < m && p[si] != '^') {
      const void* at = std::memchr(s.data() + sj, p[si], n - sj);
      if (!at) return false;
      sj = size_t(static_cast<const char*>(at) - s.data());
    }
    j = sj;
    i = si;
  }
}

// memcmp(a, b, n) == 0 for the short runs of host names, without a call.
inline bool same_bytes(const char* a, const char* b, size_t n) {
  for (; n >= 8; a += 8, b += 8, n -= 8) {
    uint64_t x, y;
    std::memcpy(&x, a, 8);
    std::memcpy(&y, b, 8);
    if (x != y) return false;
  }
  for (; n; ++a, ++b, --n)
    if (*a != *b) return false;
  return true;
}

// Words too common in addresses to make good index keys (their hashes).
bool common_token(uint64_t h) {
  static const std::unordered_set<uint64_t> k = [] {
    std::unordered_set<uint64_t> s;
    for (std::string_view t : {"http", "https", "www", "com", "net", "org", "io", "co", "js", "css", "html", "htm",
                               "php", "jpg", "jpeg", "png", "gif", "svg", "webp", "json", "min", "static", "cdn",
                               "assets", "img", "images", "api", "v1", "v2", "en", "index", "wp", "content", "uk",
                               "de", "fr", "jp", "ru", "info", "app", "ws", "wss", "ad", "ads", "id", "js%"})
      s.insert(hash_bytes(t));
    return s;
  }();
  return k.count(h) > 0;
}

struct Candidate {
  uint64_t hash;
  uint16_t off;  // kNoOff when the position in the pattern is not fixed
  uint16_t len;
};

// Tokens of a plain pattern that any matching address contains as a whole token.
void pattern_tokens(std::string_view p, uint32_t flags, std::vector<Candidate>& out) {
  out.clear();
  size_t n = p.size();
  size_t i = 0;
  while (i < n) {
    unsigned char c = lower((unsigned char)p[i]);
    if (!is_token_char(c)) {
      ++i;
      continue;
    }
    size_t b = i;
    uint64_t h = kFnvBasis;
    while (i < n && is_token_char(lower((unsigned char)p[i]))) {
      h ^= lower((unsigned char)p[i]);
      h *= kFnvPrime;
      ++i;
    }
    bool left_ok = b == 0 ? (flags & (F_ANCHOR_LEFT | F_ANCHOR_HOST)) != 0 : p[b - 1] != '*';
    bool right_ok = i == n ? (flags & F_ANCHOR_RIGHT) != 0 : p[i] != '*';
    if (left_ok && right_ok && b < kNoOff && i - b < kNoOff) out.push_back({h, uint16_t(b), uint16_t(i - b)});
  }
}

// Where the class that opens at `re[i]` ("[") closes: a "]" first in it (after any "^") stands
// for itself, and classes such as "[:digit:]" lie inside it. The end of `re` when it never closes.
size_t class_end(std::string_view re, size_t i) {
  const size_t n = re.size();
  size_t j = i + 1;
  if (j < n && re[j] == '^') ++j;
  if (j < n && re[j] == ']') ++j;
  for (; j < n; ++j) {
    if (re[j] == '\\') {
      ++j;
    } else if (re[j] == '[' && j + 1 < n && re[j + 1] == ':') {
      const size_t e = re.find(":]", j + 2);
      if (e == std::string_view::npos) return n;
      j = e + 1;
    } else if (re[j] == ']') {
      return j;
    }
  }
  return n;
}

// Literal tokens a regular expression requires (outside groups and classes, with no top-level
// alternation), each bounded by literal non-token characters.
void regex_tokens(std::string_view re, std::vector<Candidate>& out) {
  out.clear();
  int depth = 0;
  for (size_t i = 0; i < re.size(); ++i) {
    char c = re[i];
    if (c == '\\') ++i;
    else if (c == '[') i = class_end(re, i);
    else if (c == '(') ++depth;
    else if (c == ')') --depth;
    else if (c == '|' && depth == 0) return;  // alternation: nothing is required
  }
  std::string run;          // literal characters, lower case
  std::vector<bool> known;  // run[k] is a fixed literal
  auto flush = [&] {
    // tokens strictly inside the run
    size_t n = run.size(), k = 0;
    while (k < n) {
      if (!is_token_char((unsigned char)run[k])) {
        ++k;
        continue;
      }
      size_t b = k;
      while (k < n && is_token_char((unsigned char)run[k])) ++k;
      if (b > 0 && k < n) {
        uint64_t h = hash_bytes(std::string_view(run).substr(b, k - b));
        out.push_back({h, kNoOff, uint16_t(std::min<size_t>(k - b, 0xfffe))});
      }
    }
    run.clear();
  };
  depth = 0;
  for (size_t i = 0; i < re.size(); ++i) {
    char c = re[i];
    if (depth > 0) {
      if (c == '\\') ++i;
      else if (c == '[') i = class_end(re, i);
      else if (c == '(') ++depth;
      else if (c == ')') --depth;
      continue;
    }
    switch (c) {
      case '\\': {
        if (i + 1 >= re.size()) return;
        char n = re[++i];
        if ((n >= 'a' && n <= 'z') || (n >= 'A' && n <= 'Z') || (n >= '0' && n <= '9')) {
          flush();  // a class (\d, \w, ...) or a control escape
        } else {
          run.push_back(n);
        }
        break;
      }
      case '*': case '?':
        if (!run.empty()) run.pop_back();
        flush();
        break;
      case '+':
        flush();
        break;
      case '{':
        if (!run.empty()) run.pop_back();
        flush();
        while (i < re.size() && re[i] != '}') ++i;
        break;
      case '(':
        flush();
        ++depth;
        break;
      case '[':
        flush();
        i = class_end(re, i);
        break;
      case '.': case '^': case '$': case ')': case '|':
        flush();
        break;
      default:
        run.push_back(char(lower((unsigned char)c)));
    }
  }
  flush();
}

// The longest run of characters every match of the regular expression `re` contains, as they
// appear in a matching address: unescaped, and in lower case when the expression ignores case
// (`fold`). Only runs outside groups and classes count, and nothing when there is an alternation
// at the top. A character with a quantifier that allows fewer than one of it ends the run before
// it. When folding, "k" and "s" (whose other case forms include characters outside ASCII) end a
// run, and so does any byte outside ASCII. Escapes and groups whose reading is not followed here
// ("\x", "\p", "\Q", octal and back references, "(?i)" and other flags) give no run at all.
std::string regex_literal(std::string_view re, bool fold) {
  std::string best, run;
  auto flush = [&] {
    // A run that every web address holds is of no use.
    if (run.size() > best.size() && std::string_view("https://").find(run) == std::string_view::npos) best = run;
    run.clear();
  };
  auto add = [&](unsigned char ch) {
    const unsigned char l = lower(ch);
    if (ch >= 0x80 || (fold && (l == 'k' || l == 's'))) return flush();
    run.push_back(char(fold ? l : ch));
  };
  const size_t n = re.size();
  int depth = 0;
  for (size_t i = 0; i < n; ++i) {
    const char c = re[i];
    if (c == '\\') {
      if (i + 1 >= n) return {};
      const unsigned char e = (unsigned char)re[++i];
      if ((e >= 'a' && e <= 'z') || (e >= 'A' && e <= 'Z') || (e >= '0' && e <= '9')) {
        if (std::string_view("xpPQECc0123456789").find(char(e)) != std::string_view::npos) return {};
        if (depth == 0) flush();  // a class such as \d, an assertion such as \b, or a control
      } else if (depth == 0) {
        add(e);
      }
      continue;
    }
    if (c == '[') {
      i = class_end(re, i);
      if (i >= n) return {};
      if (depth == 0) flush();
      continue;
    }
    if (c == '(') {
      if (i + 1 < n && re[i + 1] == '?' && !(i + 2 < n && re[i + 2] == ':')) return {};
      if (depth == 0) flush();
      ++depth;
      continue;
    }
    if (c == ')') {
      if (depth == 0) return {};
      --depth;
      continue;
    }
    if (depth > 0) continue;
    switch (c) {
      case '|':
        return {};
      case '*': case '?':
        if (!run.empty()) run.pop_back();
        flush();
        break;
      case '{':
        if (!run.empty()) run.pop_back();
        flush();
        while (i < n && re[i] != '}') ++i;
        break;
      case '+': case '.': case '^': case '$': case ']': case '}':
        flush();
        break;
      default:
        add((unsigned char)c);
    }
  }
  if (depth != 0) return {};
  flush();
  return best;
}

// One network rule as stored (also in the form: laid out without padding).
struct NetRule {
  uint32_t text_off = 0, text_len = 0;
  uint32_t pat_off = 0;
  uint16_t pat_len = 0;
  uint16_t token_off = kNoOff;
  uint32_t flags = 0;
  uint16_t types = 0;
  uint8_t mpos = 0, mneg = 0;
  uint32_t from = kNone, to = kNone, deny = kNone;
  uint32_t regex = kNone;
  // The longest literal run of the pattern, checked first: inside the pattern, or for a regular
  // expression (whose run is unescaped) in the arena right after it.
  uint16_t lit_off = 0, lit_len = 0;
};
static_assert(sizeof(NetRule) == 44 && sizeof(DomainListRec) == 20 && sizeof(FlatSlot) == 16 &&
                  sizeof(CosSpecific) == 16 && sizeof(CosExcluded) == 12 && sizeof(CosKeyed) == 16,
              "a stored layout changed: raise kFormVersion");

struct Token {
  uint64_t key;  // FlatIndex::fix of the token's hash
  uint32_t pos;
};

// One request being checked; keys are computed once and on demand.
struct Ctx {
  std::string_view url, lurl;  // as given, and in lower case
  size_t hb = 0, he = 0;
  uint16_t type = T_OTHER;
  uint8_t method = 0;
  // The request's and the page's host keys; a page checked as a request of its own points both
  // at the page's.
  HostKeys* req = &own_req;
  HostKeys* page = &own_page;
  HostKeys own_req, own_page;
  int8_t third = -1;  // the request is third-party to the page (-1: not known yet)
  Token tokens[192];
  int ntok = 0;

  // Sets `url`, and `lurl` to its lower-case copy in `buf`, without tokens.
  void lower_only(std::string_view u, std::string& buf) {
    url = u;
    buf.resize(u.size());
    char* out = buf.data();
    for (size_t i = 0; i < u.size(); ++i) out[i] = char(kLowerToken[(unsigned char)u[i]]);
    lurl = buf;
    ntok = 0;
  }

  // Sets `url`, and `lurl` to its lower-case copy in `buf`, finding the tokens on the way.
  void lower_and_tokenize(std::string_view u, std::string& buf) {
    url = u;
    buf.resize(u.size());
    char* out = buf.data();
    lurl = buf;
    ntok = 0;
    const size_t n = u.size();
    size_t i = 0;
    while (i < n) {
      uint16_t ch = kLowerToken[(unsigned char)u[i]];
      out[i] = char(ch);
      if (!(ch & 0x100)) {
        ++i;
        continue;
      }
      const size_t b = i;
      uint64_t h = kFnvBasis;
      for (;;) {
        h ^= ch & 0xff;
        h *= kFnvPrime;
        if (++i == n) break;
        ch = kLowerToken[(unsigned char)u[i]];
        out[i] = char(ch);
        if (!(ch & 0x100)) {
          ++i;  // the byte that ends the token is in place already
          break;
        }
      }
      if (ntok < int(std::size(tokens))) tokens[ntok++] = Token{FlatIndex::fix(h), uint32_t(b)};
    }
  }
};

struct RuleSet {
  FlatIndex by_host, by_token, by_page;
  std::span<const uint32_t> generic;
  bool page_entities = false;

  bool empty() const { return by_host.empty() && by_token.empty() && by_page.empty() && generic.empty(); }
  template <class V>
  void each_section(V& v) {
    v(by_host);
    v(by_token);
    v(by_page);
    v(generic);
  }
  void set_guard(const FormGuard* g) {
    by_host.set_guard(g);
    by_token.set_guard(g);
    by_page.set_guard(g);
  }
  bool valid(uint32_t rules) const {
    return by_host.valid(rules) && by_token.valid(rules) && by_page.valid(rules) &&
           std::all_of(generic.begin(), generic.end(), [&](uint32_t id) { return id < rules; });
  }
};

struct RuleSetData {
  FlatIndexData by_host, by_token, by_page;
  std::vector<uint32_t> generic;
  bool page_entities = false;
  std::vector<std::pair<uint64_t, uint32_t>> host_e, token_e, page_e;

  void finish() {
    by_host.build(std::move(host_e));
    by_token.build(std::move(token_e));
    by_page.build(std::move(page_e));
    host_e = {};
    token_e = {};
    page_e = {};
  }
  RuleSet view() const { return {by_host.view(), by_token.view(), by_page.view(), generic, page_entities}; }
};

// The values of the form that are no arrays.
struct FormScalars {
  uint64_t regexes = 0;        // regular-expression rules
  uint64_t page_entities = 0;  // a bit per rule set, in form order
  uint64_t host_entities = 0;  // of the element-hiding index
  EngineStats stats;
};

// What a built engine's tables point into.
struct BuildStore {
  std::string arena;  // rule texts and patterns
  std::vector<NetRule> rules;
  DomainListsData lists;
  RuleSetData important, block, allow, docallow, cosctl;
  CosmeticBuilder cosmetic;
};

RE2::Options regex_options(uint32_t flags) {
  RE2::Options o;
  o.set_log_errors(false);
  o.set_case_sensitive((flags & F_MATCH_CASE) != 0);
  return o;
}

enum class Hint { None, Host, Token };

}  // namespace

struct Engine::Impl {
  std::shared_ptr<const void> owner;  // what the tables point into: a BuildStore or a form
  std::string_view arena;             // rule texts and patterns
  std::span<const NetRule> rules;
  DomainListTable lists;
  RuleSet important, block, allow, docallow, cosctl;
  CosmeticIndex cosmetic;
  EngineStats stats;
  // The regular expressions by number, each compiled on its first use (or handed over compiled
  // by the build).
  size_t nregex = 0;
  std::unique_ptr<std::atomic<RE2*>[]> regexes;
  // A form checked block by block as it is read (FormCheckLevel::Head); null otherwise. The
  // element-hiding sections, which web processes never read, are checked whole on first use.
  std::unique_ptr<FormGuard> guard;
  std::unique_ptr<const SoundSet> rules_sound;  // with a guard: the rules rule_readable() found sound
  std::string_view cosmetic_bytes;
  mutable std::once_flag cosmetic_once;
  mutable bool cosmetic_ok = true;

  Impl() = default;
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
  ~Impl() {
    for (size_t i = 0; i < nregex; ++i) delete regexes[i].load();
  }

  void make_regex_slots(size_t n) {
    regexes = std::make_unique<std::atomic<RE2*>[]>(n);  // all null
    nregex = n;
  }

  const RE2& regex(const NetRule& r) const {
    std::atomic<RE2*>& slot = regexes[r.regex];
    RE2* re = slot.load(std::memory_order_acquire);
    if (re) return *re;
    auto fresh = std::make_unique<RE2>(pat(r), regex_options(r.flags));
    if (slot.compare_exchange_strong(re, fresh.get(), std::memory_order_acq_rel)) return *fresh.release();
    return *re;  // another thread compiled it first
  }

  // The arrays in the order of the serialized form; `v` reads or sets them.
  template <class V>
  void each_section(V& v) {
    each_network_section(v);
    cosmetic.each_section(v);
  }
  template <class V>
  void each_network_section(V& v) {
    v(arena);
    v(rules);
    v(lists);
    for (RuleSet* s : sets()) s->each_section(v);
  }
  std::array<RuleSet*, 5> sets() { return {&important, &block, &allow, &docallow, &cosctl}; }

  FormScalars scalars() const {
    FormScalars f;
    f.regexes = nregex;
    const RuleSet* all[] = {&important, &block, &allow, &docallow, &cosctl};
    for (int i = 0; i < 5; ++i) f.page_entities |= uint64_t(all[i]->page_entities) << i;
    f.host_entities = cosmetic.host_entities;
    f.stats = stats;
    return f;
  }

  // Every rule points inside the arena, at lists and regular expressions that exist, and every
  // index names rules that exist.
  bool valid() const {
    auto inside = [&](uint32_t off, uint32_t len, size_t size) { return off <= size && len <= size - off; };
    auto list_ok = [&](uint32_t l) { return l == kNone || l < lists.size(); };
    for (const NetRule& r : rules) {
      if (!inside(r.text_off, r.text_len, arena.size()) || !inside(r.pat_off, reach(r), arena.size()) ||
          !lit_placed(r) || !list_ok(r.from) || !list_ok(r.to) || !list_ok(r.deny))
        return false;
      if ((r.flags & F_REGEX) && r.regex >= nregex) return false;
    }
    const uint32_t n = uint32_t(rules.size());
    return rules.size() < kNone && lists.valid() && important.valid(n) && block.valid(n) && allow.valid(n) &&
           docallow.valid(n) && cosctl.valid(n) && cosmetic.valid();
  }

  bool damaged() const { return guard && guard->damaged(); }
  // The element-hiding sections can be read (checked on first use when the form is checked by
  // blocks); false marks the form damaged.
  bool cosmetic_readable() const {
    if (!guard) return true;
    std::call_once(cosmetic_once, [&] {
      cosmetic_ok = guard->read(cosmetic_bytes.data(), cosmetic_bytes.size());
      if (cosmetic_ok && !cosmetic.valid()) {
        guard->mark_damaged(kOutside);
        cosmetic_ok = false;
      }
    });
    return cosmetic_ok;
  }

  // `len` bytes of the arena at `off` lie inside it and can be read.
  bool arena_readable(uint32_t off, uint32_t len) const {
    if (off > arena.size() || len > arena.size() - off) return outside(guard.get()), false;
    return readable(guard.get(), arena.data() + off, len);
  }
  // Empty when the text cannot be read.
  std::string_view text(const NetRule& r) const {
    return arena_readable(r.text_off, r.text_len) ? arena.substr(r.text_off, r.text_len) : std::string_view();
  }
  // How many bytes of the arena from its pattern's start a rule reads: its pattern and, for a
  // regular expression, the literal run after it.
  static uint32_t reach(const NetRule& r) {
    return (r.flags & F_REGEX) ? std::max<uint32_t>(r.pat_len, uint32_t(r.lit_off) + r.lit_len) : r.pat_len;
  }
  // The literal run of a rule other than a regular expression lies inside its pattern.
  static bool lit_placed(const NetRule& r) {
    return (r.flags & F_REGEX) || (r.lit_off <= r.pat_len && r.lit_len <= r.pat_len - r.lit_off);
  }
  // The pattern and the literal run of a rule that matches() accepted as readable (so their
  // bounds need no new check).
  std::string_view pat(const NetRule& r) const { return {arena.data() + r.pat_off, r.pat_len}; }
  std::string_view lit(const NetRule& r) const { return {arena.data() + r.pat_off + r.lit_off, r.lit_len}; }
  // The fields of a rule read from a form point inside it (a built engine's always do).
  bool rule_readable(uint32_t id) const { return !guard || rules_sound->has(id) || rule_sound(id); }
  // A rule's first read through the guard.
  [[gnu::noinline]] bool rule_sound(uint32_t id) const {
    if (id >= rules.size()) return outside(guard.get()), false;
    if (!guard->read(&rules[id], sizeof(NetRule))) return false;
    const NetRule& r = rules[id];
    if (!arena_readable(r.pat_off, reach(r))) return false;
    if (!lit_placed(r) || ((r.flags & F_REGEX) && r.regex >= nregex)) return outside(guard.get()), false;
    rules_sound->add(id);
    return true;
  }

  bool regex_matches(const NetRule& r, const Ctx& c) const {
    // The run every match holds, in lower case when the expression ignores case.
    if (r.lit_len && ((r.flags & F_MATCH_CASE) ? c.url : c.lurl).find(lit(r)) == std::string_view::npos) return false;
    return RE2::PartialMatch(c.url, regex(r));
  }
  bool pattern_matches(const NetRule& r, Ctx& c, Hint hint, size_t pos) const {
    if (r.flags & F_REGEX) return regex_matches(r, c);
    std::string_view s = (r.flags & F_MATCH_CASE) ? c.url : c.lurl;
    std::string_view p = pat(r);
    bool right = r.flags & F_ANCHOR_RIGHT;
    if (hint == Hint::None && r.lit_len && s.find(lit(r)) == std::string_view::npos) return false;
    if (hint == Hint::Host) {
      // Found by the host from `pos` to its end, which the pattern then most likely starts with:
      // that part compared whole (as the wildcard matcher would when the host has no wildcard
      // characters), the rest of the pattern goes on from there.
      const size_t n = c.he - pos;
      if (c.req->plain && !(r.flags & F_MATCH_CASE) && p.size() >= n && same_bytes(p.data(), s.data() + pos, n)) {
        // Most such rules are a host and "^" alone.
        if (p.size() == n + 1 && p[n] == '^' && !right) return c.he == s.size() || kSep[(unsigned char)s[c.he]];
        return glob({p.data() + n, p.size() - n}, s, c.he, true, right);
      }
      return glob(p, s, pos, true, right);
    }
    if (hint == Hint::Token && (r.flags & F_PREFIX_FIXED) && r.token_off != kNoOff) {
      if (pos < r.token_off) return false;
      size_t start = pos - r.token_off;
      if (r.flags & F_ANCHOR_LEFT) {
        if (start != 0) return false;
      } else if (r.flags & F_ANCHOR_HOST) {
        if (start < c.hb || start >= c.he || (start != c.hb && c.lurl[start - 1] != '.')) return false;
      }
      return glob(p, s, start, true, right);
    }
    if (r.flags & F_ANCHOR_LEFT) return glob(p, s, 0, true, right);
    if (r.flags & F_ANCHOR_HOST) {
      for (int i = 0; i < c.req->n; ++i)
        if (glob(p, s, c.hb + c.req->pos[i], true, right)) return true;
      return false;
    }
    return glob(p, s, 0, false, right);
  }

  // The checks that turn most candidates away stay where the candidates are found; the rest is
  // done apart.
  [[gnu::always_inline]] bool matches(uint32_t id, Ctx& c, Hint hint, size_t pos, bool any_type = false) const {
    if (!rule_readable(id)) return false;
    const NetRule& r = rules[id];
    if (!any_type && !(r.types & c.type)) return false;
    if (r.mpos && !(r.mpos & c.method)) return false;
    if (r.mneg && (r.mneg & c.method)) return false;
    return matches_rest(r, c, hint, pos);
  }
  // The pattern, the domain lists, then the party (which may ask the suffix list); a regular
  // expression, the costliest, last.
  [[gnu::noinline]] bool matches_rest(const NetRule& r, Ctx& c, Hint hint, size_t pos) const {
    if ((r.flags & F_STRICT_1P) && c.req->host != c.page->host) return false;
    if ((r.flags & F_STRICT_3P) && c.req->host == c.page->host) return false;
    const bool is_regex = r.flags & F_REGEX;
    if (!is_regex && !pattern_matches(r, c, hint, pos)) return false;
    if (r.from != kNone && !lists[r.from].matches(*c.page)) return false;
    if (r.to != kNone && !lists[r.to].matches(*c.req)) return false;
    if (r.deny != kNone && lists[r.deny].covers(*c.req)) return false;
    const uint32_t party = r.flags & (F_1P | F_3P);
    if (party != (F_1P | F_3P)) {
      if (c.third < 0) c.third = c.page->host.empty() || !c.req->same_site(*c.page);
      if (c.third ? !(party & F_3P) : !(party & F_1P)) return false;
    }
    return !is_regex || regex_matches(r, c);
  }

  template <class F>
  bool each_candidate(const RuleSet& set, Ctx& c, F&& f) const {
    if (c.req->n && set.by_host.ready())
      for (int i = 0; i < c.req->n; ++i)
        for (uint32_t id : set.by_host.find_fixed(FlatIndex::fix(c.req->h[i])))
          if (f(id, Hint::Host, c.hb + c.req->pos[i])) return true;
    if (c.ntok && set.by_token.ready())
      for (int t = 0; t < c.ntok; ++t)
        for (uint32_t id : set.by_token.find_fixed(c.tokens[t].key))
          if (f(id, Hint::Token, c.tokens[t].pos)) return true;
    if (c.page->n && set.by_page.ready()) {
      for (int i = 0; i < c.page->n; ++i)
        for (uint32_t id : set.by_page.find_fixed(FlatIndex::fix(c.page->h[i])))
          if (f(id, Hint::None, 0)) return true;
      if (set.page_entities && !c.page->host.empty()) {
        const uint64_t* e = nullptr;
        int ne = c.page->entity_candidates(&e);
        for (int i = 0; i < ne; ++i)
          for (uint32_t id : set.by_page.find_fixed(FlatIndex::fix(e[i])))
            if (f(id, Hint::None, 0)) return true;
      }
    }
    if (readable(guard.get(), set.generic.data(), set.generic.size_bytes()))
      for (uint32_t id : set.generic)
        if (f(id, Hint::None, 0)) return true;
    return false;
  }

  // Whether the page, checked as a request of its own, has any candidate in `set` when the set
  // finds rules by hosts and page domains alone (then nothing else of the page is needed to tell).
  bool page_may_meet(const RuleSet& set, const HostKeys& page) const {
    if (!set.by_token.empty() || !set.generic.empty()) return true;
    for (const FlatIndex* ix : {&set.by_host, &set.by_page})
      if (page.n && ix->ready())
        for (int i = 0; i < page.n; ++i)
          if (!ix->find_fixed(FlatIndex::fix(page.h[i])).empty()) return true;
    return set.page_entities;
  }

  uint32_t first_match(const RuleSet& set, Ctx& c) const {
    uint32_t found = kNone;
    each_candidate(set, c, [&](uint32_t id, Hint h, size_t pos) __attribute__((always_inline)) {
      if (!matches(id, c, h, pos)) return false;
      found = id;
      return true;
    });
    return found;
  }

  PageSwitches page_switches(std::string_view page) const;
  std::optional<Verdict> check(std::string_view url, std::string_view page, RequestType type,
                               std::string_view method) const;
};

namespace {

thread_local std::string tl_url, tl_page_host, tl_page_url, tl_page_url_host;

// Fills a context for `url`, split as `u`, without any host keys (and without tokens unless
// `tokens`).
void prepare_request(Ctx& c, std::string_view url, const UrlParts& u, std::string& lbuf, bool tokens = true) {
  if (tokens) c.lower_and_tokenize(url, lbuf);
  else c.lower_only(url, lbuf);
  c.hb = u.host_begin;
  c.he = u.host_end;
}

// Fills a context for `url` seen from a page with lower-case host `page_host`.
bool prepare(Ctx& c, std::string_view url, std::string& lbuf, std::string_view page_host) {
  UrlParts u = split_url(url);
  if (!u.ok) return false;
  prepare_request(c, url, u, lbuf);
  c.req->init(c.lurl.substr(u.host_begin, u.host_end - u.host_begin));
  c.page->init(page_host);
  return true;
}

// The lower-case host of an address split as `u` ("" when it has none).
std::string_view lower_host(std::string_view url, const UrlParts& u, std::string& buf) {
  if (!u.ok) {
    buf.clear();
    return {};
  }
  const size_t n = u.host_end - u.host_begin;
  buf.resize(n);
  char* out = buf.data();
  const char* in = url.data() + u.host_begin;
  for (size_t i = 0; i < n; ++i) out[i] = char(kLowerToken[(unsigned char)in[i]]);
  return buf;
}

std::string_view lower_host_of(std::string_view url, std::string& buf) { return lower_host(url, split_url(url), buf); }

uint8_t method_of(std::string_view m) {
  if (m.empty() || m.size() > 16) return 0;
  char b[17];
  for (size_t i = 0; i < m.size(); ++i) b[i] = char(lower((unsigned char)m[i]));
  return method_bit(std::string_view(b, m.size()));
}

// Finds a cosmetic separator: "##", "#@#", "#?#", "#@?#", "#$#", "#@$#", "#%#", "#@%#", "#$?#",
// "#@$?#", or the HTML-filter forms "$$" and "$@$".
bool cosmetic_separator(std::string_view line, size_t& at, size_t& len) {
  for (size_t i = line.find_first_of("#$"); i != std::string_view::npos; i = line.find_first_of("#$", i + 1)) {
    if (line[i] == '$') {
      if (line.substr(i, 2) == "$$") {
        at = i, len = 2;
        return true;
      }
      if (line.substr(i, 3) == "$@$") {
        at = i, len = 3;
        return true;
      }
      continue;
    }
    static constexpr std::string_view kSeps[] = {"#@$?#", "#@?#", "#@$#", "#@%#", "#$?#", "#@#",
                                                 "#?#",   "#$#",  "#%#",  "##"};
    for (auto s : kSeps) {
      if (line.substr(i, s.size()) == s) {
        at = i, len = s.size();
        return true;
      }
    }
  }
  return false;
}

// A cheap key of the pattern alone for the $badfilter pre-check: the text before the option
// "$", hashed in lower case (patterns match without regard to case).
uint64_t rough_pattern_key(std::string_view line) {
  if (line.starts_with("@@")) line.remove_prefix(2);
  size_t d = line.rfind('$');
  if (d != std::string_view::npos) line = line.substr(0, d);
  uint64_t h = kFnvBasis;
  for (unsigned char c : line) {
    h ^= lower(c);
    h *= kFnvPrime;
  }
  return h;
}

}  // namespace

PageSwitches Engine::Impl::page_switches(std::string_view page) const {
  PageSwitches sw;
  if (cosctl.empty()) return sw;
  Ctx c;
  std::string& ph = tl_page_url_host;
  std::string_view host = lower_host_of(page, ph);
  if (!prepare(c, page, tl_page_url, host)) return sw;
  c.type = T_DOCUMENT;
  each_candidate(cosctl, c, [&](uint32_t id, Hint h, size_t pos) {
    if (!matches(id, c, h, pos, true)) return false;
    uint32_t f = rules[id].flags;
    sw.generichide |= (f & F_GENERICHIDE) != 0;
    sw.specifichide |= (f & F_SPECIFICHIDE) != 0;
    sw.elemhide |= (f & F_ELEMHIDE) != 0;
    return false;
  });
  return sw;
}

Engine::Engine(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Engine::~Engine() = default;

std::optional<Verdict> Engine::check(std::string_view url, std::string_view page, RequestType type,
                                     std::string_view method) const {
  std::optional<Verdict> v = impl_->check(url, page, type, method);
  if (v && impl_->damaged()) return Verdict{};
  return v;
}

std::optional<Verdict> Engine::Impl::check(std::string_view url, std::string_view page, RequestType type,
                                           std::string_view method) const {
  const Impl& E = *this;
  Ctx c;
  const UrlParts pu = split_url(page);
  std::string_view page_host = lower_host(page, pu, tl_page_host);
  if (!prepare(c, url, tl_url, page_host)) return std::nullopt;
  c.type = type_bit(type);
  c.method = method_of(method);

  Verdict v;
  uint32_t id = E.first_match(E.important, c);
  if (id != kNone) {
    v.outcome = Verdict::Blocked;
    v.important = true;
    v.rule = E.text(E.rules[id]);
    return v;
  }
  id = E.first_match(E.block, c);
  if (id == kNone) return v;
  uint32_t ex = E.first_match(E.allow, c);
  if (ex == kNone && !page_host.empty() && !E.docallow.empty() && E.page_may_meet(E.docallow, *c.page)) {
    // The page as a request of its own: its host's keys are the ones already found.
    Ctx pc;
    prepare_request(pc, page, pu, tl_page_url, !E.docallow.by_token.empty());
    pc.req = c.page;
    pc.page = c.page;
    pc.type = T_DOCUMENT;
    ex = E.first_match(E.docallow, pc);
  }
  if (ex != kNone) {
    v.outcome = Verdict::Allowed;
    v.rule = E.text(E.rules[ex]);
    return v;
  }
  v.outcome = Verdict::Blocked;
  v.rule = E.text(E.rules[id]);
  return v;
}

CosmeticResources Engine::cosmetic_resources(std::string_view page) const {
  CosmeticResources r;
  if (!impl_->cosmetic_readable()) return r;
  PageSwitches sw = impl_->page_switches(page);
  std::string buf;
  std::string_view host = lower_host_of(page, buf);
  std::string hostcopy(host);
  impl_->cosmetic.resources(hostcopy, sw, r.hide_selectors, r.exceptions);
  r.generichide = sw.generichide || sw.elemhide;
  if (impl_->damaged()) return {};
  return r;
}

std::vector<std::string> Engine::hidden_class_id_selectors(std::span<const std::string> classes,
                                                           std::span<const std::string> ids,
                                                           std::span<const std::string> exceptions) const {
  if (!impl_->cosmetic_readable()) return {};
  return impl_->cosmetic.class_id(classes, ids, exceptions);
}

std::vector<std::string> Engine::all_selectors() const {
  if (!impl_->cosmetic_readable()) return {};
  return impl_->cosmetic.all();
}

bool Engine::damaged() const { return impl_->damaged(); }

std::string Engine::damage() const { return impl_->guard ? impl_->guard->why() : std::string(); }

EngineStats Engine::stats() const { return impl_->stats; }

// ---- building ----

namespace {

struct Builder {
  BuildStore& E;
  EngineStats& stats;
  std::vector<std::unique_ptr<RE2>> regexes;
  std::unordered_map<std::string, uint32_t> list_ids;
  std::vector<uint32_t> pending;  // rule numbers waiting for token selection
  std::vector<Candidate> cands;

  Builder(BuildStore& e, EngineStats& st) : E(e), stats(st) {}

  std::string_view pat(const NetRule& r) const { return std::string_view(E.arena).substr(r.pat_off, r.pat_len); }

  uint32_t list_of(const DomainSpec& s) {
    if (s.empty()) return kNone;
    std::string key;
    for (auto& d : s.pos) key.append(d).push_back('|');
    key.push_back('~');
    for (auto& d : s.neg) key.append(d).push_back('|');
    auto [it, fresh] = list_ids.try_emplace(std::move(key), uint32_t(E.lists.recs.size()));
    if (fresh) E.lists.add(s);
    return it->second;
  }

  void add(std::string_view line, const ParsedNet& p) {
    NetRule r;
    r.text_off = uint32_t(E.arena.size());
    r.text_len = uint32_t(line.size());
    E.arena.append(line);
    r.pat_off = uint32_t(E.arena.size());
    r.pat_len = uint16_t(std::min<size_t>(p.pattern.size(), 0xffff));
    if (p.pattern.size() > 0xffff) return;
    E.arena.append(p.pattern);
    r.flags = p.flags;
    r.types = p.types;
    r.mpos = p.methods_pos;
    r.mneg = p.methods_neg;
    r.from = list_of(p.from);
    r.to = list_of(p.to);
    r.deny = list_of(p.denyallow);
    if (p.flags & F_REGEX) {
      auto re = std::make_unique<RE2>(p.pattern, regex_options(p.flags));
      if (!re->ok()) {
        ++stats.dropped;
        E.arena.resize(r.text_off);
        return;
      }
      r.regex = uint32_t(regexes.size());
      regexes.push_back(std::move(re));
      const std::string lit = regex_literal(p.pattern, !(p.flags & F_MATCH_CASE));
      r.lit_off = r.pat_len;
      r.lit_len = uint16_t(lit.size());
      E.arena.append(lit);
    } else {
      // the longest run without wildcards, a cheap first test for rules found without a token
      const std::string& q = p.pattern;
      for (size_t i = 0; i < q.size();) {
        if (q[i] == '*' || q[i] == '^') {
          ++i;
          continue;
        }
        size_t b = i;
        while (i < q.size() && q[i] != '*' && q[i] != '^') ++i;
        if (i - b > r.lit_len && i - b < 0xffff) {
          r.lit_off = uint16_t(b);
          r.lit_len = uint16_t(i - b);
        }
      }
    }
    uint32_t id = uint32_t(E.rules.size());
    E.rules.push_back(r);
    pending.push_back(id);
    if (p.flags & F_EXCEPTION) ++stats.exceptions;
    else if (p.flags & F_IMPORTANT) ++stats.important;
    ++stats.network;
  }

  void candidates_of(const NetRule& r) {
    if (r.flags & F_REGEX) regex_tokens(pat(r), cands);
    else pattern_tokens(pat(r), r.flags, cands);
  }

  void index() {
    // How often each token is a candidate, to pick the rarest per rule.
    std::unordered_map<uint64_t, uint32_t> freq;
    freq.reserve(pending.size());
    for (uint32_t id : pending) {
      const NetRule& r = E.rules[id];
      if (r.flags & F_HOST_KEY) continue;
      candidates_of(r);
      for (auto& k : cands) ++freq[k.hash];
    }
    for (uint32_t id : pending) {
      NetRule& r = E.rules[id];
      std::vector<RuleSetData*> sets;
      if (r.flags & F_EXCEPTION) {
        if (r.types & (T_REQUESTS | T_DOCUMENT)) sets.push_back(&E.allow);
        if (r.flags & F_DOC) sets.push_back(&E.docallow);
        if (r.flags & (F_GENERICHIDE | F_ELEMHIDE | F_SPECIFICHIDE)) sets.push_back(&E.cosctl);
      } else {
        sets.push_back((r.flags & F_IMPORTANT) ? &E.important : &E.block);
      }
      auto put = [&](auto member, uint64_t key) {
        for (RuleSetData* s : sets) (s->*member).emplace_back(key, id);
      };
      if (r.flags & F_HOST_KEY) {
        std::string_view p = pat(r);
        size_t n = 0;
        while (n < p.size() && p[n] != '^' && p[n] != '/') ++n;
        put(&RuleSetData::host_e, hash_bytes(p.substr(0, n)));
        continue;
      }
      candidates_of(r);
      const Candidate* best = nullptr;
      uint64_t best_score = UINT64_MAX;
      for (auto& k : cands) {
        uint64_t score = freq[k.hash];
        if (common_token(k.hash)) score += 1000000;
        if (k.len <= 2) score += 10000;
        // prefer a position-fixed token on ties
        score = score * 2 + (k.off == kNoOff ? 1 : 0);
        if (score < best_score) {
          best_score = score;
          best = &k;
        }
      }
      // A rule limited to some sites is better found through them than through a word every
      // address has.
      bool poor = best_score >= 2 * 10000;
      const DomainListTable lists = E.lists.view();
      bool by_sites = r.from != kNone && !lists[r.from].pos.empty();
      if (best && !(poor && by_sites)) {
        if (best->off != kNoOff) {
          r.token_off = best->off;
          std::string_view before = pat(r).substr(0, best->off);
          if (before.find('*') == std::string_view::npos) r.flags |= F_PREFIX_FIXED;
        }
        put(&RuleSetData::token_e, best->hash);
        continue;
      }
      if (by_sites) {
        const DomainList l = lists[r.from];
        for (uint64_t k : l.pos) put(&RuleSetData::page_e, k);
        if (l.entity)
          for (RuleSetData* s : sets) s->page_entities = true;
        continue;
      }
      for (RuleSetData* s : sets) s->generic.push_back(id);
    }
    pending.clear();
    for (RuleSetData* s : {&E.important, &E.block, &E.allow, &E.docallow, &E.cosctl}) s->finish();
    stats.generic_bucket = E.block.generic.size() + E.important.generic.size();
  }
};

}  // namespace

std::shared_ptr<const Engine> build_engine(std::string_view rules) {
  auto impl = std::make_unique<Engine::Impl>();
  auto store = std::make_shared<BuildStore>();
  BuildStore& E = *store;
  E.arena.reserve(rules.size() / 2);
  EngineStats& stats = impl->stats;
  Builder b(E, stats);
  ParsedNet p;
  std::string_view why;

  // $badfilter rules cancel rules anywhere in the text: collect them first.
  std::unordered_set<std::string> bad_keys;
  std::unordered_set<uint64_t> bad_patterns;
  if (rules.find("badfilter") != std::string_view::npos) {
    for_each_rule_line(rules, [&](std::string_view line) {
      if (line.find("badfilter") == std::string_view::npos) return;
      size_t at, len;
      if (cosmetic_separator(line, at, len)) return;
      if (parse_network(line, p, why) == LineKind::Network && (p.flags & F_BADFILTER)) {
        p.flags &= ~F_BADFILTER;
        bad_keys.insert(normalised_key(p));
        bad_patterns.insert(rough_pattern_key(line));
      }
    });
  }

  for_each_rule_line(rules, [&](std::string_view line) {
    size_t at, len;
    if (cosmetic_separator(line, at, len)) {
      E.cosmetic.add(line, at, len);
      return;
    }
    if (parse_network(line, p, why) != LineKind::Network) {
      ++stats.dropped;
      return;
    }
    if (p.flags & F_BADFILTER) return;
    if (!bad_patterns.empty() && bad_patterns.count(rough_pattern_key(line)) &&
        bad_keys.count(normalised_key(p))) {
      ++stats.badfiltered;
      return;
    }
    b.add(line, p);
  });
  b.index();
  E.cosmetic.finish();
  stats.cosmetic = E.cosmetic.kept;
  stats.cosmetic_skipped = E.cosmetic.skipped;
  E.arena.shrink_to_fit();
  E.rules.shrink_to_fit();

  Engine::Impl& I = *impl;
  I.arena = E.arena;
  I.rules = E.rules;
  I.lists = E.lists.view();
  I.important = E.important.view();
  I.block = E.block.view();
  I.allow = E.allow.view();
  I.docallow = E.docallow.view();
  I.cosctl = E.cosctl.view();
  I.cosmetic = E.cosmetic.view();
  I.make_regex_slots(b.regexes.size());
  for (size_t i = 0; i < b.regexes.size(); ++i) I.regexes[i].store(b.regexes[i].release());
  I.owner = std::move(store);
  return std::make_shared<const Engine>(std::move(impl));
}

std::string Engine::encode() const {
  Impl& E = *impl_;  // each_section only reads through these visitors
  if (E.guard && !E.guard->read_all()) return {};
  FormScalars f = E.scalars();
  std::span<const FormScalars> scalars(&f, 1);
  FormSize size;
  size(scalars);
  E.each_section(size);
  FormWriter w(size.bytes);
  w(scalars);
  E.each_section(w);
  return std::move(w).finish();
}

std::shared_ptr<const Engine> load_engine(std::string_view form, std::shared_ptr<const void> owner, std::string* why,
                                          FormCheck check) {
  std::string reason;
  auto refuse = [&](std::string r) -> std::shared_ptr<const Engine> {
    if (why) *why = std::move(r);
    return nullptr;
  };
  const bool whole = check == FormCheck::Whole;
  FormReader r;
  if (!r.open(form, reason, whole ? FormCheckLevel::Whole : FormCheckLevel::Head)) return refuse(std::move(reason));
  auto impl = std::make_unique<Engine::Impl>();
  Engine::Impl& E = *impl;
  std::span<const FormScalars> scalars;
  r(scalars);
  E.each_network_section(r);
  const char* cosmetic_at = r.here();
  E.cosmetic.each_section(r);
  if (!r.done() || scalars.size() != 1) return refuse("sections do not match the layout");
  if (!whole) {
    E.guard = std::make_unique<FormGuard>(r.body(), r.block_sums());
    E.cosmetic_bytes = std::string_view(cosmetic_at, size_t(form.data() + form.size() - cosmetic_at));
    if (!E.guard->read(scalars.data(), sizeof(FormScalars))) return refuse("checksum mismatch");
  }
  const FormScalars& f = scalars[0];
  // Every regular expression belongs to a rule.
  if (f.regexes > E.rules.size() || E.rules.size() >= kNone) return refuse(kOutside);
  E.make_regex_slots(size_t(f.regexes));
  auto sets = E.sets();
  for (size_t i = 0; i < sets.size(); ++i) sets[i]->page_entities = (f.page_entities >> i) & 1;
  E.cosmetic.host_entities = f.host_entities != 0;
  E.stats = f.stats;
  if (whole && !E.valid()) return refuse(kOutside);
  if (E.guard) {
    E.rules_sound = std::make_unique<const SoundSet>(E.rules.size());
    E.lists.set_guard(E.guard.get());
    for (RuleSet* set : sets) set->set_guard(E.guard.get());
    if (E.guard->damaged()) return refuse(E.guard->why());
  }
  E.owner = std::move(owner);
  return std::make_shared<const Engine>(std::move(impl));
}

}  // namespace ombrix::shield
