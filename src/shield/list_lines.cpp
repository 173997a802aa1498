/*
 * Evaluates a condition by recursive descent over one shared cursor: expr handles "||", conj "&&"
 * and unary the rest, so "&&" binds tighter. Malformed text sets a flag that makes the result
 * false.
 */
#include "shield/list_lines.h"

#include <cctype>

namespace ombrix::shield::detail {

namespace {

struct Cond {
  std::string_view s;
  size_t i = 0;
  bool bad = false;

  void ws() {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  }
  bool expr() {
    bool v = conj();
    for (;;) {
      ws();
      if (s.substr(i, 2) != "||") return v;
      i += 2;
      // Parsed even when v is already true, so that the cursor passes the right side and its
      // errors count.
      bool r = conj();
      v = v || r;
    }
  }
  bool conj() {
    bool v = unary();
    for (;;) {
      ws();
      if (s.substr(i, 2) != "&&") return v;
      i += 2;
      bool r = unary();
      v = v && r;
    }
  }
  bool unary() {
    ws();
    if (i >= s.size()) {
      bad = true;
      return false;
    }
    if (s[i] == '!') {
      ++i;
      return !unary();
    }
    if (s[i] == '(') {
      ++i;
      bool v = expr();
      ws();
      if (i < s.size() && s[i] == ')') ++i;
      else bad = true;
      return v;
    }
    size_t b = i;
    while (i < s.size() && (isalnum((unsigned char)s[i]) || s[i] == '_')) ++i;
    if (i == b) bad = true;
    return false;  // every environment token is false here
  }
};

}  // namespace

bool eval_condition(std::string_view expr) {
  Cond c{expr};
  bool v = c.expr();
  c.ws();
  // Text left over also gives false: "!a b" stops at "b" although "!a" held.
  if (c.bad || c.i != expr.size()) return false;
  return v;
}

}  // namespace ombrix::shield::detail
