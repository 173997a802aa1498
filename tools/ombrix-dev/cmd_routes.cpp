// route-check: the router's decision for a trusted caller with the wallet unlocked, without
// running a handler. In: {"method":"GET","path":"/scan/api/head","body_size":0} (or an array of
// them). Out: {"authorize":false,"error":"","route":"scan","status":200} for each. An object with a
// quote "request" is a routing check instead (cmd_route.cpp).
#include "command.h"
#include "host/routes.h"

namespace {
using namespace ombrix;
using nlohmann::json;

json check_one(const json& c) {
  if (!c.is_object()) throw dev::UsageError("each case must be a JSON object");
  auto text = [&](const char* key, const char* fallback) -> std::string {
    auto it = c.find(key);
    if (it == c.end() || it->is_null()) {
      if (!fallback) throw dev::UsageError(std::string("missing \"") + key + "\"");
      return fallback;
    }
    if (!it->is_string()) throw dev::UsageError(std::string("\"") + key + "\" must be a text");
    return it->get<std::string>();
  };
  std::string method = text("method", "GET");
  std::string path = text("path", nullptr);
  size_t body = 0;
  if (auto it = c.find("body_size"); it != c.end() && !it->is_null()) {
    if (!it->is_number_unsigned()) throw dev::UsageError("\"body_size\" must be a whole number of bytes");
    body = it->get<size_t>();
  }
  host::RouteCheck r = host::check_route(method, path, body);
  return json{{"status", r.status}, {"error", r.error}, {"route", r.route}, {"authorize", r.authorize}};
}

json route_check(const std::vector<std::string>& args) {
  json in = dev::json_arg(args, 0);
  if (in.is_object() && in.contains("request")) return dev::routing_check(in);
  if (!in.is_array()) return check_one(in);
  json out = json::array();
  for (const auto& c : in) out.push_back(check_one(c));
  return out;
}

dev::Register route_check_cmd("route-check",
                "route-check [JSON {method, path, body_size} or array] | [JSON {request: QUERY, step|route|tx: VALUE}]",
                route_check);
}  // namespace
