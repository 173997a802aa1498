// The URL Standard's host parser: domains through "domain to ASCII" (UTS #46 through libidn2,
// with our own steps where libidn2 departs from the options the standard uses), IPv4 with its
// hex and octal numbers, IPv6 with compression, and the opaque hosts of other schemes.
#include <idn2.h>
#include <unictype.h>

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

std::optional<std::string> idn2_call(const std::string& label, int flags) {
  uint8_t* out = nullptr;
  int rc = idn2_lookup_u8(reinterpret_cast<const uint8_t*>(label.c_str()), &out, flags);
  if (rc != IDN2_OK) {
    idn2_free(out);
    return std::nullopt;
  }
  std::string r(reinterpret_cast<char*>(out));
  idn2_free(out);
  return r;
}

// Punycode (RFC 3492) of a label's code points, without the "xn--" prefix. The work grows with
// length times distinct code points, so labels longer than any DNS name could hold many times
// over are refused rather than encoded.
std::optional<std::string> punycode_encode(std::u32string_view in) {
  if (in.size() > 4096) return std::nullopt;
  constexpr uint64_t kBase = 36, kTmin = 1, kTmax = 26, kSkew = 38, kDamp = 700;
  auto adapt = [&](uint64_t delta, uint64_t points, bool first) {
    delta = first ? delta / kDamp : delta / 2;
    delta += delta / points;
    uint64_t k = 0;
    while (delta > ((kBase - kTmin) * kTmax) / 2) {
      delta /= kBase - kTmin;
      k += kBase;
    }
    return k + (kBase - kTmin + 1) * delta / (delta + kSkew);
  };
  auto digit = [](uint64_t d) { return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26)); };
  std::string out;
  for (char32_t c : in)
    if (c < 0x80) out.push_back(static_cast<char>(c));
  uint64_t h = out.size(), b = h, n = 128, delta = 0, bias = 72;
  if (b > 0) out.push_back('-');
  while (h < in.size()) {
    uint64_t m = UINT32_MAX;
    for (char32_t c : in)
      if (c >= n && c < m) m = c;
    delta += (m - n) * (h + 1);
    if (delta > UINT32_MAX) return std::nullopt;
    n = m;
    for (char32_t c : in) {
      if (c < n) ++delta;
      if (c != n) continue;
      uint64_t q = delta;
      for (uint64_t k = kBase;; k += kBase) {
        uint64_t t = k <= bias ? kTmin : k >= bias + kTmax ? kTmax : k - bias;
        if (q < t) break;
        out.push_back(digit(t + (q - t) % (kBase - t)));
        q = (q - t) / (kBase - t);
      }
      out.push_back(digit(q));
      bias = adapt(delta, h + 1, h == b);
      delta = 0;
      ++h;
    }
    ++delta;
    ++n;
  }
  return out;
}

// UTS #46 ToASCII of one label that contains non-ASCII code points, with the options the URL
// Standard uses (non-transitional, CheckHyphens, UseSTD3ASCIIRules and VerifyDnsLength off,
// CheckBidi and CheckJoiners on). libidn2's non-transitional mode adds the IDNA2008 code point
// and context checks (symbols, CONTEXTO rules) that UTS #46 leaves out; when only those fail,
// the label is taken from the transitional mode, which applies the UTS #46 mapping and validity
// alone. That mode differs from the non-transitional one only on the four deviation characters,
// so it is used only for labels without them. `error` receives libidn2's code on failure.
std::optional<std::string> idn2_label(const std::string& label, int* error) {
  // libidn2's A-label round trip refuses Punycode of labels with ASCII other than letters,
  // digits and hyphens, which UTS #46 allows when UseSTD3ASCIIRules is off; A-labels given as
  // such are checked by domain_to_ascii itself.
  constexpr int kNon = IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL | IDN2_NO_ALABEL_ROUNDTRIP;
  constexpr int kTrans = IDN2_NFC_INPUT | IDN2_TRANSITIONAL | IDN2_NO_ALABEL_ROUNDTRIP;
  uint8_t* out = nullptr;
  int rc = idn2_lookup_u8(reinterpret_cast<const uint8_t*>(label.c_str()), &out, kNon);
  *error = rc;
  if (rc == IDN2_OK) {
    std::string r(reinterpret_cast<char*>(out));
    idn2_free(out);
    return r;
  }
  idn2_free(out);
  if (rc != IDN2_DISALLOWED && rc != IDN2_CONTEXTO && rc != IDN2_CONTEXTO_NO_RULE) return std::nullopt;
  for (char32_t c : utf8_decode(label))
    if (c == 0x00DF || c == 0x03C2 || c == 0x200C || c == 0x200D) return std::nullopt;  // deviations
  return idn2_call(label, kTrans);
}

// The Unicode form of an A-label ("xn--..."), or nothing when its Punycode (RFC 3492) is not
// valid. libidn2's decoder is not used: it refuses labels with ASCII other than letters, digits
// and hyphens.
std::optional<std::u32string> decode_alabel(std::string_view alabel) {
  constexpr uint64_t kBase = 36, kTmin = 1, kTmax = 26, kSkew = 38, kDamp = 700, kMax = 0xFFFFFFFF;
  std::string_view in = alabel.substr(4);
  if (in.size() > 4096) return std::nullopt;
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

bool is_deviation(char32_t c) { return c == 0x00DF || c == 0x03C2 || c == 0x200C || c == 0x200D; }

// The ContextJ rules (RFC 5892 appendix A.1 and A.2) for the joiners in a label.
bool joiners_ok(const std::u32string& l) {
  for (size_t i = 0; i < l.size(); ++i) {
    if (l[i] != 0x200C && l[i] != 0x200D) continue;
    if (i > 0 && uc_combining_class(l[i - 1]) == UC_CCC_VR) continue;
    if (l[i] == 0x200D) return false;
    // ZWNJ between a left- or dual-joining and a right- or dual-joining letter, with
    // transparent marks on either side.
    size_t b = i;
    while (b > 0 && uc_joining_type(l[b - 1]) == UC_JOINING_TYPE_T) --b;
    size_t a = i + 1;
    while (a < l.size() && uc_joining_type(l[a]) == UC_JOINING_TYPE_T) ++a;
    if (b == 0 || a == l.size()) return false;
    int before = uc_joining_type(l[b - 1]), after = uc_joining_type(l[a]);
    if (!(before == UC_JOINING_TYPE_L || before == UC_JOINING_TYPE_D)) return false;
    if (!(after == UC_JOINING_TYPE_R || after == UC_JOINING_TYPE_D)) return false;
  }
  return true;
}

std::optional<std::string> label_to_ascii(const std::string& label) {
  int error = 0;
  auto whole = idn2_label(label, &error);
  if (whole) return whole;
  if (error != IDN2_2HYPHEN && error != IDN2_HYPHEN_STARTEND && error != IDN2_DISALLOWED &&
      error != IDN2_CONTEXTO && error != IDN2_CONTEXTO_NO_RULE && error != IDN2_TOO_BIG_LABEL &&
      error != IDN2_TOO_BIG_DOMAIN && error != IDN2_PUNYCODE_BIG_OUTPUT)
    return std::nullopt;
  // libidn2 always applies the hyphen rules (leading, trailing, "--" at positions 3 and 4) and
  // the DNS length limits, which the URL Standard turns off, and its transitional mode (the way
  // around its IDNA2008 code point checks) maps the deviation characters. The mapping and the
  // normalisation never cross a hyphen, a deviation character or the start of an ASCII code
  // point (nothing composes with a preceding character into ASCII), so the parts between them
  // are mapped and checked alone, the joiners are checked here, and the label is encoded whole.
  std::u32string mapped;
  std::u32string piece;
  auto flush = [&]() -> bool {
    if (piece.empty()) return true;
    std::string text = utf8_encode(piece);
    piece.clear();
    if (is_ascii(text)) {
      mapped += utf8_decode(ascii_lower(text));
      return true;
    }
    // Only the label's first code point may not be a combining mark: a later part gets a digit
    // in front while it is checked (digits compose with nothing), removed again after mapping.
    bool lead = false;
    auto a = idn2_label(text, &error);
    if (!a && error == IDN2_LEADING_COMBINING && !mapped.empty()) {
      lead = true;
      a = idn2_label("0" + text, &error);
    }
    if (!a) return false;
    std::u32string u;
    if (starts_with_xn(*a)) {
      auto d = decode_alabel(*a);
      if (!d) return false;
      u = std::move(*d);
    } else {
      u = utf8_decode(*a);
    }
    mapped += lead ? u.substr(1) : u;
    return true;
  };
  for (char32_t c : utf8_decode(label)) {
    if (c == '-' || is_deviation(c)) {
      if (!flush()) return std::nullopt;
      mapped.push_back(c);
    } else {
      if (c < 0x80 && !flush()) return std::nullopt;
      piece.push_back(c);
    }
  }
  if (!flush() || !joiners_ok(mapped)) return std::nullopt;
  if (std::all_of(mapped.begin(), mapped.end(), [](char32_t c) { return c < 0x80; }))
    return utf8_encode(mapped);
  auto p = punycode_encode(mapped);
  if (!p) return std::nullopt;
  return "xn--" + *p;
}

// CheckBidi of UTS #46: in a domain with any right-to-left or Arabic-number code point, every
// label must meet the six conditions of RFC 5893 section 2. libidn2 checks the labels it encodes
// one at a time; the domain-wide condition (an ASCII label such as "1" in "1.\u05d0") and the
// labels taken from the transitional mode are checked here.
bool bidi_ok(const std::vector<std::u32string>& labels) {
  bool bidi_domain = false;
  for (const auto& l : labels)
    for (char32_t c : l) {
      int k = uc_bidi_class(c);
      if (k == UC_BIDI_R || k == UC_BIDI_AL || k == UC_BIDI_AN) bidi_domain = true;
    }
  if (!bidi_domain) return true;
  for (const auto& l : labels) {
    if (l.empty()) continue;
    int first = uc_bidi_class(l[0]);
    bool rtl = first == UC_BIDI_R || first == UC_BIDI_AL;
    if (!rtl && first != UC_BIDI_L) return false;
    size_t end = l.size();
    while (end > 0 && uc_bidi_class(l[end - 1]) == UC_BIDI_NSM) --end;
    if (end == 0) return false;
    int last = uc_bidi_class(l[end - 1]);
    bool en = false, an = false;
    for (char32_t c : l) {
      int k = uc_bidi_class(c);
      bool common = k == UC_BIDI_EN || k == UC_BIDI_ES || k == UC_BIDI_CS || k == UC_BIDI_ET ||
                    k == UC_BIDI_ON || k == UC_BIDI_BN || k == UC_BIDI_NSM;
      if (rtl ? !(common || k == UC_BIDI_R || k == UC_BIDI_AL || k == UC_BIDI_AN) : !(common || k == UC_BIDI_L))
        return false;
      en = en || k == UC_BIDI_EN;
      an = an || k == UC_BIDI_AN;
    }
    if (rtl) {
      if (!(last == UC_BIDI_R || last == UC_BIDI_AL || last == UC_BIDI_EN || last == UC_BIDI_AN)) return false;
      if (en && an) return false;
    } else if (!(last == UC_BIDI_L || last == UC_BIDI_EN)) {
      return false;
    }
  }
  return true;
}

// "domain to ASCII" with beStrict false.
std::optional<std::string> domain_to_ascii(std::u32string_view domain) {
  // The UTS #46 mapping turns these full stops into '.'; labels are handled one by one so that
  // DNS length limits (which the URL Standard does not verify) do not apply.
  // Forbidden ASCII code points are refused before libidn2 sees them (it reads C strings, and the
  // UTS #46 mapping leaves ASCII other than upper-case letters as it is).
  std::string text;
  text.reserve(domain.size());
  for (char32_t c : domain) {
    if (forbidden_domain_cp(c)) return std::nullopt;
    utf8_append(text, (c == 0x3002 || c == 0xFF0E || c == 0xFF61) ? U'.' : c);
  }
  // ASCII without A-labels only needs lower-casing.
  if (is_ascii(text)) {
    std::string lowered = ascii_lower(text);
    if (!lowered.starts_with("xn--") && lowered.find(".xn--") == std::string::npos) {
      if (lowered.empty()) return std::nullopt;
      return lowered;
    }
  }
  std::string result;
  bool first = true;
  for (auto label : split(text, '.')) {
    if (!first) result.push_back('.');
    first = false;
    if (is_ascii(label)) {
      std::string l = ascii_lower(label);
      if (starts_with_xn(l)) {
        // A-labels must decode and be valid: libidn2 checks the round trip.
        auto checked = idn2_call(l, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL);
        if (!checked) {
          // Valid under UTS #46 but not IDNA2008: decode and run the relaxed label check.
          auto u = decode_alabel(l);
          if (!u) return std::nullopt;
          std::string decoded = utf8_encode(*u);
          auto again = is_ascii(decoded) ? std::nullopt : label_to_ascii(decoded);
          if (!again || *again != l) return std::nullopt;
        }
      }
      result += l;
      continue;
    }
    auto a = label_to_ascii(std::string(label));
    if (!a) return std::nullopt;
    result += *a;
  }
  if (result.empty()) return std::nullopt;
  for (char c : result)
    if (forbidden_domain_cp(static_cast<unsigned char>(c))) return std::nullopt;
  if (!is_ascii(text) || result.find("xn--") != std::string::npos) {
    std::vector<std::u32string> labels;
    for (auto label : split(result, '.')) {
      if (starts_with_xn(label)) {
        auto u = decode_alabel(std::string(label));
        if (!u) return std::nullopt;
        labels.push_back(std::move(*u));
      } else {
        labels.push_back(utf8_decode(label));
      }
    }
    if (!bidi_ok(labels)) return std::nullopt;
  }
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
  auto ascii = input.find(U'%') == std::u32string_view::npos
                   ? domain_to_ascii(input)
                   : domain_to_ascii(utf8_decode(percent_decode_bytes(utf8_encode(input))));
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
