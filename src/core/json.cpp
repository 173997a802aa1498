/*
 * Parses text into nlohmann values under a nesting limit, writes values back as text and looks up
 * members. The parse functions share one path: bounded runs nlohmann's SAX parse over a BoundedSax
 * handler, then turns the handler's flags into an error text, which the lenient reader discards.
 * The lookup helpers hand out pointers or references into the value they are given, so that value
 * must outlive the result.
 */
#include "core/json.h"

#include <set>
#include <vector>

namespace ombrix::core {

namespace {

// SAX handler that builds the value through nlohmann's own DOM parser while it counts nesting
// (refusing anything deeper than kMaxJsonDepth before it is built) and, when strict, watches
// keys per object. nlohmann's SAX parse keeps its own nesting on the heap, and the value's
// destructor is iterative, so neither the refused input nor the part built so far recurses.
template <class J>
struct BoundedSax : nlohmann::detail::json_sax_dom_parser<J> {
  using Base = nlohmann::detail::json_sax_dom_parser<J>;
  // The false tells the base parser to record a parse error and return false instead of throwing,
  // which is why bounded asks is_errored.
  BoundedSax(J& out, bool strict) : Base(out, false), strict(strict) {}
  bool strict;
  size_t depth = 0;
  bool too_deep = false;
  // One set per open object, innermost last, filled only when strict. Arrays push none, so a key
  // may repeat in sibling or nested objects.
  std::vector<std::set<std::string>> keys;
  std::string dup;

  bool enter() {
    // 128 open containers pass; the 129th returns false, which stops the parse before the base
    // parser sees it.
    if (++depth > kMaxJsonDepth) {
      too_deep = true;
      return false;
    }
    return true;
  }
  bool start_object(std::size_t n) {
    if (!enter()) return false;
    if (strict) keys.emplace_back();
    return Base::start_object(n);
  }
  bool end_object() {
    --depth;
    if (strict) keys.pop_back();
    return Base::end_object();
  }
  bool start_array(std::size_t n) { return enter() && Base::start_array(n); }
  bool end_array() {
    --depth;
    return Base::end_array();
  }
  bool key(typename J::string_t& k) {
    if (strict && !keys.back().insert(k).second) {
      dup = k;
      return false;
    }
    return Base::key(k);
  }
};

template <class J>
std::expected<J, std::string> bounded(std::string_view text, bool strict) {
  J out;
  BoundedSax<J> sax(out, strict);
  bool ok = false;
  try {
    // The last argument demands the end of input after the value, so "1 2" is refused.
    ok = J::sax_parse(text.begin(), text.end(), &sax, nlohmann::json::input_format_t::json, true);
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  // These refusals also leave ok false, so they are tested before the general message would hide
  // them.
  if (sax.too_deep) return std::unexpected("nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
  if (!sax.dup.empty()) return std::unexpected("duplicate key \"" + sax.dup + "\"");
  if (!ok || sax.is_errored()) return std::unexpected(std::string("not valid JSON"));
  return out;
}

}  // namespace

std::expected<json, std::string> parse_strict(std::string_view text) { return bounded<json>(text, true); }
std::expected<ordered_json, std::string> parse_strict_ordered(std::string_view text) {
  return bounded<ordered_json>(text, true);
}

std::optional<json> parse_lenient(std::string_view text) {
  auto v = bounded<json>(text, false);
  if (!v) return std::nullopt;
  return std::move(*v);
}

std::string dump_compact(const json& v) { return v.dump(-1, ' ', false, json::error_handler_t::replace); }
std::string dump_compact(const ordered_json& v) {
  return v.dump(-1, ' ', false, json::error_handler_t::replace);
}
std::string dump_pretty(const json& v) { return v.dump(2, ' ', false, json::error_handler_t::replace); }
std::string dump_pretty(const ordered_json& v) {
  return v.dump(2, ' ', false, json::error_handler_t::replace);
}

std::optional<u128> u128_of(const json& v) {
  if (v.is_string()) return u128_from_string(v.get_ref<const std::string&>());
  // Must come before the signed test, which also accepts unsigned numbers: 9223372036854775808
  // read as int64_t would turn negative and be refused.
  if (v.is_number_unsigned()) return static_cast<u128>(v.get<uint64_t>());
  if (v.is_number_integer()) {
    auto i = v.get<int64_t>();
    if (i < 0) return std::nullopt;
    return static_cast<u128>(i);
  }
  return std::nullopt;
}

const json* member(const json& obj, std::string_view key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

const json& field(const json& obj, std::string_view key) {
  // Static, so the returned reference stays valid; a missing member and a member holding null look
  // the same to the caller.
  static const json null = nullptr;
  const json* m = member(obj, key);
  return m ? *m : null;
}

}  // namespace ombrix::core
