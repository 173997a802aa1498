// Recursive-descent checker for the selector grammar (compounds, combinators, attribute tests and
// a fixed list of pseudo-classes). Anything outside the accepted subset is refused.
#include "shield/css_selector.h"

#include <array>
#include <cstdint>

#include "core/text.h"

namespace ombrix::shield {

namespace {

// White space in the selector syntax.
constexpr std::string_view kCssSpace = " \t\n\r\f";
bool is_ws(char c) { return kCssSpace.find(c) != std::string_view::npos; }
// Setting bit 0x20 folds A-F onto a-f, so one range test covers both cases.
bool is_hex(char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }
// Takes an unsigned char so that bytes from 0x80 up compare as such: a letter outside ASCII passes
// byte by byte as part of a name, with no UTF-8 decoding.
bool is_name_start(unsigned char c) { return ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || c == '_' || c >= 0x80; }
bool is_name_char(unsigned char c) { return is_name_start(c) || (c >= '0' && c <= '9') || c == '-'; }

// Folds only `a`, so `b` must already be lower case: ("NOT", "not") is equal, ("not", "NOT") is
// not.
bool ieq(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x | 0x20);
    if (x != y) return false;
  }
  return true;
}

// Pseudo-classes written without parentheses, in lower case as ieq() needs. pseudo() refuses any
// of them when "(" follows.
constexpr std::array<std::string_view, 33> kPlainPseudo = {
    "active",        "any-link",      "checked",    "default",       "defined",           "disabled",
    "empty",         "enabled",       "first-child", "first-of-type", "focus",             "focus-visible",
    "focus-within",  "hover",         "in-range",   "indeterminate", "invalid",           "last-child",
    "last-of-type",  "link",          "only-child", "only-of-type",  "optional",          "out-of-range",
    "placeholder-shown", "read-only", "read-write", "required",      "root",              "scope",
    "target",        "valid",         "visited"};

// A single forward pass with the cursor i_. A method that succeeds leaves i_ just past what it
// accepted; after a failure i_ may stand anywhere, so callers pass the failure up at once. An
// object serves for one check, since nothing rewinds i_ or clears `commas`, and the text must
// outlive it.
class Checker {
 public:
  explicit Checker(std::string_view t) : s_(t) {}

  bool whole_list() {
    if (!selector_list(false)) return false;
    // selector_list() also succeeds when it stops at a character it has no use for: with "a)" it
    // returns true at offset 1, and only this comparison refuses the text.
    return i_ == s_.size();
  }

  // Positions of top-level commas, recorded while checking.
  std::vector<size_t> commas;

 private:
  std::string_view s_;
  size_t i_ = 0;
  // How many nested_list() calls are open; 0 means a comma separates top-level selectors.
  int depth_ = 0;
  // Stays above zero through lists nested inside :has(), so ":has(:not(:has(a)))" is refused too.
  int has_depth_ = 0;

  bool eof() const { return i_ >= s_.size(); }
  // Gives '\0' past the end, so lookahead needs no bounds check of its own.
  char peek(size_t k = 0) const { return i_ + k < s_.size() ? s_[i_ + k] : '\0'; }
  void skip_ws() {
    while (!eof() && is_ws(s_[i_])) ++i_;
  }

  // An escape after the backslash at i_: hex digits (1..6, optional one white space) or any
  // character but a line break.
  bool escape() {
    ++i_;  // backslash
    if (eof()) return false;
    char c = s_[i_];
    if (c == '\n' || c == '\r' || c == '\f') return false;
    if (is_hex(c)) {
      int n = 0;
      while (!eof() && n < 6 && is_hex(s_[i_])) ++i_, ++n;
      // This space belongs to the escape: in ".\31 23" the name runs on to "23" instead of ending
      // at a descendant combinator.
      if (!eof() && is_ws(s_[i_])) ++i_;
      return true;
    }
    ++i_;
    return true;
  }

  // Looks ahead without moving i_. A digit cannot start a name, nor can "-" followed by a digit,
  // while "--x" can.
  bool starts_ident(size_t k) const {
    char c = peek(k);
    if (c == '-') {
      char d = peek(k + 1);
      return d == '-' || is_name_start((unsigned char)d) || (d == '\\' && peek(k + 2) != '\n' && peek(k + 2) != '\0');
    }
    if (c == '\\') return peek(k + 1) != '\n' && peek(k + 1) != '\0';
    return is_name_start((unsigned char)c);
  }

  bool ident(std::string_view* out = nullptr) {
    if (!starts_ident(0)) return false;
    size_t b = i_;
    while (!eof()) {
      char c = s_[i_];
      if (c == '\\') {
        if (!escape()) return false;
      } else if (is_name_char((unsigned char)c)) {
        ++i_;
      } else {
        break;
      }
    }
    // The raw spelling, escapes included, so a pseudo-class name or keyword written with an escape
    // matches none of the known words.
    if (out) *out = s_.substr(b, i_ - b);
    return true;
  }

  // Starts with i_ on the opening quote, and only the same quote closes the string; one left open
  // fails.
  bool string_lit() {
    char q = s_[i_++];
    while (!eof()) {
      char c = s_[i_];
      if (c == q) {
        ++i_;
        return true;
      }
      if (c == '\n' || c == '\r' || c == '\f') return false;
      if (c == '\\') {
        ++i_;
        if (eof()) return false;
        // A backslash before a line feed continues the string on the next line. escape() would
        // refuse it, so it is handled first.
        if (s_[i_] == '\n') {
          ++i_;
          continue;
        }
        // escape() expects i_ on the backslash.
        --i_;
        if (!escape()) return false;
        continue;
      }
      ++i_;
    }
    return false;
  }

  // With `relative`, each selector may begin with a combinator, as in ":has(> img)". An empty list
  // or a trailing comma fails, because complex() needs at least one compound.
  bool selector_list(bool relative) {
    for (;;) {
      skip_ws();
      if (!complex(relative)) return false;
      skip_ws();
      if (peek() == ',') {
        // For ".a, :is(.b, .c)" only offset 2 is recorded; the inner comma is met at depth 1.
        if (depth_ == 0) commas.push_back(i_);
        ++i_;
        continue;
      }
      return true;
    }
  }

  static bool is_comb(char c) { return c == '>' || c == '+' || c == '~'; }

  bool complex(bool relative) {
    if (relative && is_comb(peek())) {
      ++i_;
      skip_ws();
    }
    if (!compound()) return false;
    for (;;) {
      size_t save = i_;
      skip_ws();
      bool had_ws = i_ > save;
      char c = peek();
      if (is_comb(c)) {
        ++i_;
        skip_ws();
        if (!compound()) return false;
        continue;
      }
      // White space is a descendant combinator only if another compound follows; before a comma, a
      // ")" or the end it is just trailing space.
      if (had_ws && c != ',' && c != ')' && c != '\0') {
        if (!compound()) return false;
        continue;
      }
      i_ = save;
      return true;
    }
  }

  // A type name or "*" may come only first; the other parts follow in any order and number. False
  // when there is nothing at all, as after a dangling ">".
  bool compound() {
    bool any = false;
    if (peek() == '*') {
      ++i_;
      any = true;
    } else if (starts_ident(0)) {
      if (!ident()) return false;
      any = true;
    }
    if (peek() == '|') return false;  // namespaces are refused
    for (;;) {
      char c = peek();
      if (c == '#') {
        ++i_;
        if (!ident()) return false;  // an id must be an identifier ("#123" is invalid)
      } else if (c == '.') {
        ++i_;
        if (!ident()) return false;
      } else if (c == '[') {
        if (!attribute()) return false;
      } else if (c == ':') {
        if (!pseudo()) return false;
      } else {
        break;
      }
      any = true;
    }
    return any;
  }

  bool attribute() {
    ++i_;  // [
    skip_ws();
    if (!ident()) return false;
    skip_ws();
    char c = peek();
    if (c == ']') {
      ++i_;
      return true;
    }
    if (c == '=') {
      ++i_;
    } else if ((c == '~' || c == '|' || c == '^' || c == '$' || c == '*') && peek(1) == '=') {
      i_ += 2;
    } else {
      return false;
    }
    skip_ws();
    c = peek();
    if (c == '"' || c == '\'') {
      if (!string_lit()) return false;
    } else if (!ident()) {
      return false;
    }
    // The case flag counts only after white space: [a="b" i] passes, [a="b"i] does not.
    size_t before = i_;
    skip_ws();
    c = peek();
    if ((c == 'i' || c == 'I' || c == 's' || c == 'S') && i_ > before) {
      char n = peek(1);
      if (n == ']' || is_ws(n)) {
        ++i_;
        skip_ws();
      }
    }
    if (peek() != ']') return false;
    ++i_;
    return true;
  }

  // Entered just past the "(" and consumes the matching ")". The depth is lowered before the
  // result is looked at, so it stays balanced on failure as well.
  bool nested_list(bool relative) {
    ++depth_;
    bool ok = selector_list(relative);
    --depth_;
    skip_ws();
    if (!ok || peek() != ')') return false;
    ++i_;
    return true;
  }

  bool integer(bool allow_sign) {
    if (allow_sign && (peek() == '+' || peek() == '-')) ++i_;
    size_t b = i_;
    while (peek() >= '0' && peek() <= '9') ++i_;
    return i_ > b;
  }

  // An+B microsyntax, "odd" or "even".
  bool nth() {
    skip_ws();
    size_t b = i_;
    std::string_view w;
    // Keywords are tried first. Forms such as "n" or "-n" also read as identifiers, so when the
    // word is neither keyword the cursor goes back and the An+B reading starts afresh.
    if (starts_ident(0) || peek() == '-' || peek() == '+') {
      size_t save = i_;
      if (peek() == '+') ++i_;
      if (ident(&w)) {
        if (ieq(w, "odd") || ieq(w, "even")) {
          // A sign is not allowed before a keyword: "+odd" fails.
          if (s_[save] == '+') return false;
          return true;
        }
      }
      i_ = save;
    }
    i_ = b;
    // [+-]? digits? n ( ws* [+-] ws* digits )?  |  [+-]? digits
    if (peek() == '+' || peek() == '-') ++i_;
    while (peek() >= '0' && peek() <= '9') ++i_;
    if (peek() == 'n' || peek() == 'N') {
      ++i_;
      size_t save = i_;
      skip_ws();
      if (peek() == '+' || peek() == '-') {
        ++i_;
        skip_ws();
        if (!integer(false)) return false;
      } else if (peek() >= '0' && peek() <= '9') {
        // A number after "n" needs its sign: "2n+1" passes, "2n 1" does not.
        return false;
      } else {
        i_ = save;
      }
      return true;
    }
    // a plain integer
    size_t digits = i_ - b - ((s_[b] == '+' || s_[b] == '-') ? 1 : 0);
    return digits > 0;
  }

  bool pseudo() {
    ++i_;  // :
    if (peek() == ':') return false;  // pseudo-elements are refused
    std::string_view name;
    if (!ident(&name)) return false;
    if (peek() != '(') {
      // Functional names are not in this list, so a bare ":not" fails, and so does the one-colon
      // ":before".
      for (auto p : kPlainPseudo)
        if (ieq(name, p)) return true;
      return false;
    }
    ++i_;  // (
    skip_ws();
    if (ieq(name, "not") || ieq(name, "is") || ieq(name, "where")) return nested_list(false);
    if (ieq(name, "has")) {
      if (has_depth_ > 0) return false;  // :has() does not nest
      ++has_depth_;
      bool ok = nested_list(true);
      --has_depth_;
      return ok;
    }
    if (ieq(name, "nth-child") || ieq(name, "nth-last-child")) {
      if (!nth()) return false;
      skip_ws();
      // The optional selector list, as in ":nth-child(2n of .a, .b)". nested_list() takes the
      // closing ")" here.
      if (starts_ident(0)) {
        std::string_view of;
        if (!ident(&of) || !ieq(of, "of") || !is_ws(peek())) return false;
        return nested_list(false);
      }
      if (peek() != ')') return false;
      ++i_;
      return true;
    }
    if (ieq(name, "nth-of-type") || ieq(name, "nth-last-of-type")) {
      if (!nth()) return false;
      skip_ws();
      if (peek() != ')') return false;
      ++i_;
      return true;
    }
    if (ieq(name, "lang")) {
      for (;;) {
        skip_ws();
        if (peek() == '"' || peek() == '\'') {
          if (!string_lit()) return false;
        } else if (!ident()) {
          return false;
        }
        skip_ws();
        if (peek() == ',') {
          ++i_;
          continue;
        }
        break;
      }
      if (peek() != ')') return false;
      ++i_;
      return true;
    }
    if (ieq(name, "dir")) {
      std::string_view d;
      if (!ident(&d) || !(ieq(d, "ltr") || ieq(d, "rtl"))) return false;
      skip_ws();
      if (peek() != ')') return false;
      ++i_;
      return true;
    }
    // A function not handled above is refused, even if some browser knows it.
    return false;
  }
};

}  // namespace

bool valid_selector_list(std::string_view text) {
  // The size limit also bounds the recursion: each level costs at least the 4 bytes of ":is(", so
  // there are at most 2048.
  if (text.empty() || text.size() > 8192) return false;
  Checker c(text);
  return c.whole_list();
}

// The pieces are views into `text`, which must outlive them.
std::vector<std::string_view> split_selector_list(std::string_view text) {
  std::vector<std::string_view> out;
  if (text.empty() || text.size() > 8192) return out;
  Checker c(text);
  // Commas may have been recorded before the check failed, so they are used only after it
  // succeeds.
  if (!c.whole_list()) return out;
  size_t b = 0;
  for (size_t p : c.commas) {
    // For ".a, .b" the comma at 2 gives ".a", then " .b" is trimmed to ".b".
    out.push_back(core::trim_bytes(text.substr(b, p - b), kCssSpace));
    b = p + 1;
  }
  out.push_back(core::trim_bytes(text.substr(b), kCssSpace));
  return out;
}

// Does not check the selector itself, so it relies on a valid one. The name ends at the first byte
// that cannot belong to it: ".ad.big" gives "ad", while "div.ad" gives kind 0 because it starts
// with a type. The name is a view into the argument.
SelectorKey leading_key(std::string_view sel) {
  sel = core::trim_bytes(sel, kCssSpace);
  if (sel.size() < 2 || (sel[0] != '.' && sel[0] != '#')) return {};
  size_t i = 1;
  while (i < sel.size()) {
    unsigned char c = (unsigned char)sel[i];
    if (c == '\\') return {};
    if (!is_name_char(c)) break;
    ++i;
  }
  if (i == 1) return {};
  return {sel[0], sel.substr(1, i - 1)};
}

}  // namespace ombrix::shield
