// site-key, canonical-url, match-key: the desk's address rules, one address (a JSON text) or an
// array of them in, the result (or an array of results) out.
#include "command.h"
#include "deskstore/urls.h"

namespace {
using namespace ombrix;
using nlohmann::json;

template <class F>
json each_address(const json& in, const char* key, F one) {
  auto run = [&](const json& a) {
    if (!a.is_string()) throw dev::UsageError("an address must be a JSON text");
    return json{{key, one(a.get<std::string>())}};
  };
  if (!in.is_array()) return run(in);
  json out = json::array();
  for (const auto& a : in) out.push_back(run(a));
  return out;
}

dev::Register site_key_cmd("site-key", "ADDRESS (JSON text) or an array: {\"site_key\": text or null}",
                           [](const auto& args) {
                             return each_address(dev::json_arg(args, 0), "site_key", [](const std::string& a) {
                               auto k = desk::site_key(a);
                               return k ? json(*k) : json(nullptr);
                             });
                           });

dev::Register canonical_cmd("canonical-url", "ADDRESS (JSON text) or an array: {\"canonical_url\": text}",
                            [](const auto& args) {
                              return each_address(dev::json_arg(args, 0), "canonical_url",
                                                  [](const std::string& a) { return json(desk::canonical_url(a)); });
                            });

dev::Register match_key_cmd("match-key", "ADDRESS (JSON text) or an array: {\"match_key\": text}",
                            [](const auto& args) {
                              return each_address(dev::json_arg(args, 0), "match_key",
                                                  [](const std::string& a) { return json(desk::url_match_key(a)); });
                            });
}  // namespace
