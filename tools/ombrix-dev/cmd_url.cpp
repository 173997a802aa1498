// url-parse, form-parse, form-serialize: the URL parser and the form encoding, for the
// differential tests against Node's URL and URLSearchParams.
#include "command.h"
#include "core/url.h"

namespace {
using namespace ombrix;
using nlohmann::json;
using nlohmann::ordered_json;

// A null member counts as absent: it is an error when required and an empty text otherwise. A
// member of another type is always an error, even when optional.
std::string case_field(const json& o, const char* key, bool required) {
  if (!o.is_object()) throw dev::UsageError("each case must be a JSON object");
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) {
    if (required) throw dev::UsageError(std::string("missing \"") + key + "\"");
    return {};
  }
  if (!it->is_string()) throw dev::UsageError(std::string("\"") + key + "\" must be a text");
  return it->get<std::string>();
}

// Runs `one` on an object, or on each object of an array.
ordered_json parse_case(const json& c) {
  std::string input = case_field(c, "input", true);
  std::optional<core::Url> url;
  // A null base means no base, but an empty text is still passed as one. The view points to a
  // temporary string, which lives until the end of the statement and so covers the call.
  if (c.contains("base") && !c["base"].is_null()) {
    url = core::parse_url(input, std::string_view(case_field(c, "base", true)));
  } else {
    url = core::parse_url(input);
  }
  // An address that does not parse is a result to compare, so it is returned and not thrown.
  if (!url) return ordered_json{{"failure", true}};
  return ordered_json{
      {"href", core::href(*url)},         {"protocol", core::protocol(*url)},
      {"username", url->username},        {"password", url->password},
      {"host", core::host(*url)},         {"hostname", core::hostname(*url)},
      {"port", core::port(*url)},         {"pathname", core::pathname(*url)},
      {"search", core::search(*url)},     {"hash", core::hash(*url)},
      {"origin", core::origin(*url)},
  };
}

dev::Register url_parse("url-parse",
                        "{\"input\":URL,\"base\":URL?} or an array of them: the parsed components",
                        [](const auto& args) { return json(dev::each_case<ordered_json>(dev::json_arg(args, 0), parse_case)); });

dev::Register form_parse("form-parse", "{\"input\":TEXT} or an array of them: {\"pairs\":[[name,value],...]}",
                         [](const auto& args) {
                           return json(dev::each_case<ordered_json>(dev::json_arg(args, 0), [](const json& c) {
                             // Starting from an array makes input without pairs give [] and not
                             // null. Pairs stay in a list because names may repeat: "a=1&a=2"
                             // gives [["a","1"],["a","2"]].
                             ordered_json pairs = ordered_json::array();
                             for (auto& [k, v] : core::form_urlencoded_parse(case_field(c, "input", true)))
                               pairs.push_back({k, v});
                             return ordered_json{{"pairs", pairs}};
                           }));
                         });

dev::Register form_serialize(
    "form-serialize", "{\"pairs\":[[name,value],...]} or an array of them: {\"output\":TEXT}",
    [](const auto& args) {
      return json(dev::each_case<ordered_json>(dev::json_arg(args, 0), [](const json& c) {
        if (!c.is_object() || !c.contains("pairs") || !c["pairs"].is_array())
          throw dev::UsageError("each case needs \"pairs\": an array of [name, value]");
        core::FormPairs pairs;
        for (const auto& p : c["pairs"]) {
          // Numbers are not turned into text, so ["a",1] is refused, as is a pair with one or
          // three members.
          if (!p.is_array() || p.size() != 2 || !p[0].is_string() || !p[1].is_string())
            throw dev::UsageError("a pair must be [name, value] texts");
          pairs.emplace_back(p[0].get<std::string>(), p[1].get<std::string>());
        }
        // Pairs are written in the order given, repeats included: [["a b","c"],["a b","d"]] gives
        // "a+b=c&a+b=d".
        return ordered_json{{"output", core::form_urlencoded_serialize(pairs)}};
      }));
    });
}  // namespace
