// The URL Standard's host parser: domains through "domain to ASCII" (UTS #46 through ICU), IPv4
// with its hex and octal numbers, IPv6 with compression, and the opaque hosts of other schemes.
#include <unicode/uidna.h>

#include <algorithm>
#include <array>

#include "core/text.h"
#include "core/url.h"
#include "core/url_detail.h"

namespace ombrix::core {
namespace urldetail {
namespace {

bool starts_with_xn(std::string_view label) { return label.size() >= 4 && iequals(label.substr(0, 4), "xn--"); }

bool forbidden_host_cp(char32_t c) {
  switch (c) {
    case 0x00: case 0x09: case 0x0A: case 0x0D: case ' ': case '#': case '/': case ':': case '<':
    case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

bool forbidden_domain_cp(char32_t c) {
  return forbidden_host_cp(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// The IPv4 number parser: decimal, "0x" hex or "0" octal. Values above 2^32 saturate (they fail
// the range checks of the caller either way).
std::optional<uint64_t> ipv4_number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  int radix = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    radix = 16;
    s.remove_prefix(2);
  } else if (s.size() >= 2 && s[0] == '0') {
    radix = 8;
    s.remove_prefix(1);
  }
  if (s.empty()) return 0;
  uint64_t v = 0;
  for (char ch : s) {
    char32_t c = static_cast<unsigned char>(ch);
    int d;
    if (radix == 16 && is_hex(c)) {
      d = hex_value(c);
    } else if (radix == 10 && is_digit(c)) {
      d = static_cast<int>(c - '0');
    } else if (radix == 8 && c >= '0' && c <= '7') {
      d = static_cast<int>(c - '0');
    } else {
      return std::nullopt;
    }
    v = v * radix + d;
    if (v > (uint64_t{1} << 40)) v = uint64_t{1} << 40;
  }
  return v;
}

bool ends_in_a_number(std::string_view s) {
  auto parts = split(s, '.');
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  auto last = parts.back();
  if (!last.empty() && std::all_of(last.begin(), last.end(), [](char c) { return is_digit(c); }))
    return true;
  return ipv4_number(last).has_value();
}

std::optional<uint32_t> ipv4_parse(std::string_view s) {
  auto parts = split(s, '.');
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<uint64_t> numbers;
  for (auto p : parts) {
    auto n = ipv4_number(p);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  for (size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return std::nullopt;
  uint64_t limit = uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return std::nullopt;
  uint64_t v = numbers.back();
  for (size_t i = 0; i + 1 < numbers.size(); ++i) v += numbers[i] << (8 * (3 - i));
  return static_cast<uint32_t>(v);
}

std::string ipv4_serialize(uint32_t v) {
  std::string out;
  for (int i = 3; i >= 0; --i) {
    out += std::to_string((v >> (8 * i)) & 0xFF);
    if (i) out.push_back('.');
  }
  return out;
}

std::optional<std::array<uint16_t, 8>> ipv6_parse(std::u32string_view in) {
  std::array<uint16_t, 8> a{};
  size_t piece = 0;
  std::optional<size_t> compress;
  size_t p = 0;
  auto at = [&](size_t i) { return i < in.size() ? in[i] : kEof; };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    compress = ++piece;
  }
  while (at(p) != kEof) {
    if (piece == 8) return std::nullopt;
    if (at(p) == ':') {
      if (compress) return std::nullopt;
      ++p;
      compress = ++piece;
      continue;
    }
    uint32_t value = 0;
    size_t length = 0;
    while (length < 4 && is_hex(at(p))) {
      value = value * 16 + hex_value(at(p));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return std::nullopt;
      p -= length;
      if (piece > 6) return std::nullopt;
      int seen = 0;
      while (at(p) != kEof) {
        std::optional<uint32_t> v4;
        if (seen > 0) {
          if (at(p) == '.' && seen < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        if (!is_digit(at(p))) return std::nullopt;
        while (is_digit(at(p))) {
          uint32_t n = at(p) - '0';
          if (!v4) {
            v4 = n;
          } else if (*v4 == 0) {
            return std::nullopt;
          } else {
            v4 = *v4 * 10 + n;
          }
          if (*v4 > 255) return std::nullopt;
          ++p;
        }
        a[piece] = static_cast<uint16_t>(a[piece] * 0x100 + *v4);
        ++seen;
        if (seen == 2 || seen == 4) ++piece;
      }
      if (seen != 4) return std::nullopt;
      break;
    } else if (at(p) == ':') {
      ++p;
      if (at(p) == kEof) return std::nullopt;
    } else if (at(p) != kEof) {
      return std::nullopt;
    }
    a[piece] = static_cast<uint16_t>(value);
    ++piece;
  }
  if (compress) {
    size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(a[piece], a[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  return a;
}

std::string ipv6_serialize(const std::array<uint16_t, 8>& a) {
  // The first longest run of two or more zero pieces is compressed.
  int best = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    if (a[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && a[j] == 0) ++j;
    if (j - i > best_len) {
      best = i;
      best_len = j - i;
    }
    i = j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && a[i] == 0) continue;
    ignore0 = false;
    if (i == best) {
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    uint16_t v = a[i];
    std::string h;
    do {
      h.insert(h.begin(), kHex[v & 15]);
      v >>= 4;
    } while (v);
    out += h;
    if (i != 7) out.push_back(':');
  }
  out.push_back(']');
  return out;
}

// Punycode's work grows with a label's length times its distinct code points: labels longer than
// any DNS name could hold many times over are refused rather than encoded or decoded.
constexpr size_t kMaxLabelBytes = 16384;

// The Unicode form of an A-label ("xn--..."), or nothing when its Punycode (RFC 3492) is not
// valid.
std::optional<std::u32string> decode_alabel(std::string_view alabel) {
  constexpr uint64_t kBase = 36, kTmin = 1, kTmax = 26, kSkew = 38, kDamp = 700, kMax = 0xFFFFFFFF;
  std::string_view in = alabel.substr(4);
  if (in.size() > kMaxLabelBytes) return std::nullopt;
  std::u32string out;
  size_t delim = in.rfind('-');
  size_t pos = 0;
  if (delim != std::string_view::npos) {
    for (size_t k = 0; k < delim; ++k) out.push_back(static_cast<unsigned char>(in[k]));
    pos = delim + 1;
  }
  uint64_t n = 128, i = 0, bias = 72;
  while (pos < in.size()) {
    uint64_t old_i = i, w = 1;
    for (uint64_t k = kBase;; k += kBase) {
      if (pos >= in.size()) return std::nullopt;
      char32_t c = lower(static_cast<unsigned char>(in[pos++]));
      uint64_t d;
      if (c >= 'a' && c <= 'z') {
        d = c - 'a';
      } else if (c >= '0' && c <= '9') {
        d = c - '0' + 26;
      } else {
        return std::nullopt;
      }
      if (d > (kMax - i) / w) return std::nullopt;
      i += d * w;
      uint64_t t = k <= bias ? kTmin : k >= bias + kTmax ? kTmax : k - bias;
      if (d < t) break;
      if (w > kMax / (kBase - t)) return std::nullopt;
      w *= kBase - t;
    }
    uint64_t points = out.size() + 1;
    uint64_t delta = old_i == 0 ? (i - old_i) / kDamp : (i - old_i) / 2;
    delta += delta / points;
    uint64_t k = 0;
    while (delta > ((kBase - kTmin) * kTmax) / 2) {
      delta /= kBase - kTmin;
      k += kBase;
    }
    bias = k + (kBase - kTmin + 1) * delta / (delta + kSkew);
    if (i / points > kMax - n) return std::nullopt;
    n += i / points;
    i %= points;
    if (n < 0x80 || n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) return std::nullopt;
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(i), static_cast<char32_t>(n));
    ++i;
  }
  return out;
}

// ICU's UTS #46 processing with the options the URL Standard uses: non-transitional,
// CheckBidi and CheckJoiners on, UseSTD3ASCIIRules off. The instance is immutable and shared by
// every thread; nothing when ICU cannot open its data.
const UIDNA* uts46() {
  static const UIDNA* idna = [] {
    UErrorCode err = U_ZERO_ERROR;
    UIDNA* p = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                                   UIDNA_NONTRANSITIONAL_TO_UNICODE,
                               &err);
    return U_SUCCESS(err) ? p : nullptr;
  }();
  return idna;
}

// The errors of the checks the URL Standard turns off: CheckHyphens and VerifyDnsLength.
constexpr uint32_t kIgnoredErrors = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                    UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                    UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

// A-labels of the result that today's UTS #46 refuses and ICU's older rules let through: one
// that decodes to nothing ("xn--"), to ASCII alone, or to a label that itself begins "xn--"
// (with CheckHyphens off no label may).
bool alabels_ok(std::string_view ascii) {
  for (auto label : split(ascii, '.')) {
    if (!starts_with_xn(label)) continue;
    auto u = decode_alabel(label);
    if (!u || u->empty() || std::all_of(u->begin(), u->end(), [](char32_t c) { return c < 0x80; }))
      return false;
    if (u->size() >= 4 && lower((*u)[0]) == 'x' && lower((*u)[1]) == 'n' && (*u)[2] == '-' && (*u)[3] == '-')
      return false;
  }
  return true;
}

// Code points whose mapping in today's UTS #46 table departs from the older one of ICU's data
// (Unicode 15.1 and later): each is replaced by its mapping, or removed, before ICU maps the
// domain. The replacements are code points ICU keeps as they are, so the result is the same as
// mapping with today's table.
struct IdnaUpdate {
  char32_t from, to;  // `to` 0: ignored
};
constexpr IdnaUpdate kIdnaUpdates[] = {
#include "core/url_idna_table.inc"
};

// The domain with today's mapping of the code points above applied.
std::string update_mapping(const std::string& domain) {
  std::u32string cps = utf8_decode(domain);
  bool changed = false;
  std::u32string out;
  out.reserve(cps.size());
  for (char32_t c : cps) {
    if (c >= kIdnaUpdates[0].from) {
      auto it = std::lower_bound(std::begin(kIdnaUpdates), std::end(kIdnaUpdates), c,
                                 [](const IdnaUpdate& u, char32_t v) { return u.from < v; });
      if (it != std::end(kIdnaUpdates) && it->from == c) {
        changed = true;
        if (it->to) out.push_back(it->to);
        continue;
      }
    }
    out.push_back(c);
  }
  return changed ? utf8_encode(out) : domain;
}

// Unicode ToASCII of a domain holding non-ASCII code points (UTF-8), or nothing on an error.
std::optional<std::string> unicode_to_ascii(const std::string& input) {
  const UIDNA* idna = uts46();
  for (auto label : split(input, '.'))
    if (label.size() > kMaxLabelBytes) return std::nullopt;
  if (!idna) return std::nullopt;
  const std::string domain = update_mapping(input);
  std::string out(std::max<size_t>(64, domain.size() * 2), '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode err = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    int32_t n = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                       static_cast<int32_t>(out.size()), &info, &err);
    if (err == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      out.assign(static_cast<size_t>(n), '\0');
      continue;
    }
    if (U_FAILURE(err) || (info.errors & ~kIgnoredErrors) != 0) return std::nullopt;
    out.resize(static_cast<size_t>(n));
    if (!alabels_ok(out)) return std::nullopt;
    return out;
  }
  return std::nullopt;
}

// "domain to ASCII" with beStrict false. An ASCII domain comes out lower-cased whether or not
// ToASCII accepts it (its labels that begin "xn--" are kept even when their Punycode is not
// valid), so it does not go through ICU at all.
std::optional<std::string> domain_to_ascii(const std::string& domain) {
  std::optional<std::string> result = is_ascii(domain) ? ascii_lower(domain) : unicode_to_ascii(domain);
  if (!result || result->empty()) return std::nullopt;
  for (char c : *result)
    if (forbidden_domain_cp(static_cast<unsigned char>(c))) return std::nullopt;
  return result;
}

}  // namespace

std::optional<std::string> host_parse(std::u32string_view input, bool is_opaque) {
  if (!input.empty() && input[0] == '[') {
    if (input.back() != ']') return std::nullopt;
    auto a = ipv6_parse(input.substr(1, input.size() - 2));
    if (!a) return std::nullopt;
    return ipv6_serialize(*a);
  }
  if (is_opaque) {
    std::string out;
    for (char32_t c : input) {
      if (forbidden_host_cp(c)) return std::nullopt;
      encode_cp(out, c, Set::C0);
    }
    return out;
  }
  if (input.empty()) return std::nullopt;
  std::string domain = utf8_encode(input);
  // Percent-decoded bytes that are not UTF-8 become U+FFFD, which no domain may hold.
  if (domain.find('%') != std::string::npos) domain = utf8_encode(utf8_decode(percent_decode_bytes(domain)));
  auto ascii = domain_to_ascii(domain);
  if (!ascii) return std::nullopt;
  if (ends_in_a_number(*ascii)) {
    auto v4 = ipv4_parse(*ascii);
    if (!v4) return std::nullopt;
    return ipv4_serialize(*v4);
  }
  return ascii;
}

}  // namespace urldetail

std::optional<std::string> parse_host(std::string_view input, bool special) {
  return urldetail::host_parse(urldetail::utf8_decode(input), !special);
}

}  // namespace ombrix::core
