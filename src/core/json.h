// JSON conventions: generic values (nlohmann::json) serialise compactly with keys in ascending byte
// order; fixed records use nlohmann::ordered_json in field order; files are pretty-printed with two
// spaces. Strict readers refuse duplicate keys.
#pragma once
#include <cmath>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/u128.h"

namespace ombrix::core {

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

// Every reader here refuses input nested deeper than this many arrays and objects (as a parse
// error), so a value read from outside can be copied, compared and dumped without deep recursion.
inline constexpr size_t kMaxJsonDepth = 128;

// Parses `text` as one JSON value, refusing duplicate object keys, invalid UTF-8, trailing
// content and nesting past kMaxJsonDepth. The error text says what was wrong and where.
[[nodiscard]] std::expected<json, std::string> parse_strict(std::string_view text);
std::expected<ordered_json, std::string> parse_strict_ordered(std::string_view text);
// Lenient parse (duplicates: the last wins; the same depth limit); nothing on any error. Never
// throws.
std::optional<json> parse_lenient(std::string_view text);
// The lenient parse, or a null value when the text is no JSON (a request body read as it comes).
inline json parse_lenient_or_null(std::string_view text) {
  auto v = parse_lenient(text);
  return v ? std::move(*v) : json(nullptr);
}

// Compact text (invalid UTF-8 in strings is replaced, never thrown).
std::string dump_compact(const json& v);
std::string dump_compact(const ordered_json& v);
// Two-space pretty text with a final line feed omitted, like the files the system writes.
std::string dump_pretty(const json& v);
std::string dump_pretty(const ordered_json& v);

// The member `key` of `obj`, or null when `obj` is not an object or has no such member.
const json* member(const json& obj, std::string_view key);
// The member `key` of `obj`, or a null value when there is none.
const json& field(const json& obj, std::string_view key);

// The number, or null for NaN and the infinities, which JSON cannot hold.
inline json finite_or_null(double v) { return std::isfinite(v) ? json(v) : json(nullptr); }

// 128-bit amounts: written as decimal text; read from decimal text or from a non-negative JSON
// integer (numbers with a fraction or exponent are refused).
inline json u128_json(u128 v) { return u128_to_string(v); }
std::optional<u128> u128_of(const json& v);

}  // namespace ombrix::core
