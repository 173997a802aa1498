// The router of the internal scheme: one request in, one response out, never a failure.
//
// Order of work: the API gate (caller, body size, method, and for the write routes the wallet's
// lock state and the user's Authorize), then the route table (first matching row answers), then
// the embedded files. Rows whose handler has not been installed answer the unknown form
// {"error":"unknown","ok":false}.
#pragma once
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "host/worker.h"

namespace ombrix::host {

inline constexpr size_t kMaxApiBody = 262144;

// The URI's path with every leading "/" removed; "home.html" when nothing remains.
std::string route_path(std::string_view uri);
// The JSON reply of a handler: 200, JSON type, the local origin allowed, no caching.
ApiResponse json_text_reply(std::string json_text);
// The reply of the mail, name-service, transaction and patch rows: 200, JSON type, the local origin,
// methods and headers allowed, no caching; the compact text of `value`.
ApiResponse mail_json_reply(const core::json& value);

// Whether a route path is one of the write routes (POST only, wallet unlocked, Authorize asked).
bool post_only_route(std::string_view route_path);
// For each key in order, "key: value" when `value` is an object holding that key as a string.
std::vector<std::string> string_field_lines(const std::vector<std::string>& keys, const core::json& value);
// The question the Authorize dialog asks for a write to `route_path` with `body`, in words, with the
// names and addresses the write will use (a name as a `.hood` name, an address checksummed); or,
// asking nothing, the refusal of a write whose name, recipient or address cannot be read.
std::expected<std::string, std::string> write_prompt(std::string_view route_path, std::string_view body);

// The handlers of the other subsystems, installed at start-up. An unset member leaves its row
// answering the unknown form.
struct ApiHandlers {
  std::function<core::json(uint64_t chain_id, std::string_view tx)> transaction_status;
  std::function<core::json()> patch_status;
  std::function<std::string(std::string_view request, std::string_view query)> scan_api;
  std::function<core::json()> liq_api;
  std::function<std::string()> tape_api;
  std::function<std::string(std::string_view pool)> trades_api;
  std::function<std::string(std::string_view query)> route_quote_api;
  std::function<std::string(std::string_view query)> route_tokens_api;
  std::function<std::string()> dwex_desk_api;
  std::function<std::string(std::string_view view, std::string_view query)> trenches_api;
};
void set_api_handlers(ApiHandlers handlers);

ApiResponse route_request(const ApiRequest& request);

// What the router would decide for a trusted caller with the wallet unlocked, without running a
// handler: the status, the error text of a refusal (empty otherwise), the row that answers
// ("file" for the embedded files), and whether the Authorize dialog would be asked first.
struct RouteCheck {
  uint16_t status = 200;
  std::string error;
  std::string route;
  bool authorize = false;
};
RouteCheck check_route(std::string_view method, std::string_view uri, size_t body_size);

}  // namespace ombrix::host
