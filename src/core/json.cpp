#include "core/json.h"

#include <set>
#include <vector>

namespace ombrix::core {

namespace {

// SAX handler that builds the value through nlohmann's own DOM parser but watches keys per object.
template <class J>
struct StrictSax : nlohmann::detail::json_sax_dom_parser<J> {
  using Base = nlohmann::detail::json_sax_dom_parser<J>;
  using Base::Base;
  std::vector<std::set<std::string>> keys;
  std::string dup;

  bool start_object(std::size_t n) {
    keys.emplace_back();
    return Base::start_object(n);
  }
  bool end_object() {
    keys.pop_back();
    return Base::end_object();
  }
  bool key(typename J::string_t& k) {
    if (!keys.back().insert(k).second) {
      dup = k;
      return false;
    }
    return Base::key(k);
  }
};

template <class J>
std::expected<J, std::string> strict(std::string_view text) {
  J out;
  StrictSax<J> sax(out, false);
  bool ok = false;
  try {
    ok = J::sax_parse(text.begin(), text.end(), &sax, nlohmann::json::input_format_t::json, true);
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  if (!sax.dup.empty()) return std::unexpected("duplicate key \"" + sax.dup + "\"");
  if (!ok || sax.is_errored()) return std::unexpected(std::string("not valid JSON"));
  return out;
}

}  // namespace

std::expected<json, std::string> parse_strict(std::string_view text) { return strict<json>(text); }
std::expected<ordered_json, std::string> parse_strict_ordered(std::string_view text) {
  return strict<ordered_json>(text);
}

std::optional<json> parse_lenient(std::string_view text) {
  json v = json::parse(text.begin(), text.end(), nullptr, false);
  if (v.is_discarded()) return std::nullopt;
  return v;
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
  if (v.is_number_unsigned()) return static_cast<u128>(v.get<uint64_t>());
  if (v.is_number_integer()) {
    auto i = v.get<int64_t>();
    if (i < 0) return std::nullopt;
    return static_cast<u128>(i);
  }
  return std::nullopt;
}

}  // namespace ombrix::core
