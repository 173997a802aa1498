// The router's checks and the rows that need no other subsystem. The API rows of the other
// subsystems (scan, liq, route, trenches, dwex, wallet, patch, qoxmail) join the table below as
// their handlers land; until then their paths end as "not found" like any unknown path.
#include "shell/host/routes.h"

#include "core/json.h"
#include "shell/host/assets.h"
#include "shell/security.h"

namespace ombrix::host {

namespace {
constexpr size_t kMaxApiBody = 262144;

ApiResponse plain(uint16_t status, std::string_view text) {
  ApiResponse r;
  r.status = status;
  r.headers = {{"Content-Type", "text/plain"}};
  r.body = std::string(text);
  return r;
}

std::string unknown_json() {
  core::json o = core::json::object();
  o["error"] = "unknown";
  o["ok"] = false;
  return core::dump_compact(o);
}
}  // namespace

std::string route_path(std::string_view uri) {
  std::string_view p = uri_path(uri);
  while (p.starts_with('/')) p.remove_prefix(1);
  return p.empty() ? std::string("home.html") : std::string(p);
}

ApiResponse json_text_reply(std::string json_text) {
  ApiResponse r;
  r.status = 200;
  r.headers = {{"Content-Type", "application/json; charset=utf-8"},
               {"Access-Control-Allow-Origin", std::string(platform::kLocalOrigin)},
               {"Cache-Control", "no-store"}};
  r.body = std::move(json_text);
  return r;
}

ApiResponse route_request(const ApiRequest& request) {
  std::string path = route_path(request.uri);
  if (path.find("/api") != std::string::npos) {
    if (!shell::request_trusted(request)) return api_response(403, "Untrusted API caller");
    if (request.body.size() > kMaxApiBody) return api_response(413, "Request too large");
    if (request.method != "GET") return api_response(405, "Method not allowed");
  }
  std::string_view p = path;
  if (p == "didavod" || p == "didavod/") p = "didavod/index.html";
  if (p.starts_with("liq/api/")) {
    // Liquidity sub-routes other than its handlers' ("tape", "trades/...") are unknown.
    return json_text_reply(unknown_json());
  }
  if (p.find("..") != std::string_view::npos) return plain(400, "bad path");
  return asset_reply(p);
}

}  // namespace ombrix::host
