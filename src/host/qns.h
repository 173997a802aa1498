// The host's name-service operations: the status view for this device, the claim of a name, the
// routes under "/qoxmail/api/qns", and the `.hood` names added to explorer objects.
#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "host/worker.h"

namespace ombrix::host {

core::json qns_view();
core::json hood_register(std::string_view name);

// The body's trimmed "name" when not empty; else the path after `prefix` with leading "/" removed
// and %40, %2E/%2e, %2D/%2d decoded; else "".
std::string name_from_request(std::string_view path, std::string_view prefix, std::string_view body);

using HoodNameCache = std::map<std::string, std::optional<std::string>>;
// For "address", "from", "to", "miner", "creator" holding a 42-character text: adds the locally
// recorded name as "qns" (for "address") or "<key>_qns".
void annotate_hood_names(core::json& object, HoodNameCache& cache);

// A Scan search for a `.hood` name (the query's first "q=" part, %40 and %2E/%2e decoded): the
// address answer when the local registry resolves it, else the empty search answer; none when
// the query is not a `.hood` name.
std::optional<core::json> hood_search(std::string_view query);

// Path after "/qoxmail/api/", beginning "qns".
ApiResponse qns_route(std::string_view path, std::string_view method, std::string_view body);

}  // namespace ombrix::host
