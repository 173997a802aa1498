// A small exact JSON reader and writer for the desk file. The general JSON library reads integers
// only up to 64 bits and cannot keep the raw text of a number, while the desk holds 128-bit totals
// that must survive a round trip digit for digit; so the desk parses into this tree, which keeps
// every number as its literal text and refuses duplicate keys.
#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/u128.h"

namespace ombrix::desk::detail {

struct JValue {
  // Defined where JValue is complete: a vector of pairs holding JValue cannot be destroyed in
  // JValue's own definition by every compiler (clang before 17 instantiates it there).
  JValue();
  JValue(const JValue&);
  JValue(JValue&&) noexcept;
  JValue& operator=(const JValue&);
  JValue& operator=(JValue&&) noexcept;
  ~JValue();

  enum class Kind { Null, Bool, Number, String, Array, Object };
  Kind kind = Kind::Null;
  bool b = false;
  std::string text;  // the number's literal, or the decoded string
  std::vector<JValue> items;
  std::vector<std::pair<std::string, JValue>> members;  // file order, keys unique
};

// One JSON value surrounded only by space, tab, CR and LF. Refuses invalid UTF-8, lone surrogate
// escapes, duplicate keys and nesting deeper than 128 levels.
[[nodiscard]] std::expected<JValue, std::string> parse_json(std::string_view text);

// A non-negative integer literal (no sign, fraction or exponent) that fits `bits` bits.
std::optional<core::u128> integer_of(const JValue& v, unsigned bits);
// Any JSON number as a finite double.
std::optional<double> number_of(const JValue& v);

// Appends `s` as a JSON string: only '"', '\\' and the control characters are escaped.
void append_json_string(std::string& out, std::string_view s);
// The shortest text that reads back to `v`; integral values keep a ".0".
std::string double_text(double v);

}  // namespace ombrix::desk::detail
