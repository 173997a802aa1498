// The router of the internal scheme: one request in, one response out, never a failure.
#pragma once
#include <string>
#include <string_view>

#include "shell/host/worker.h"

namespace ombrix::host {

// The URI's path with every leading "/" removed; "home.html" when nothing remains.
std::string route_path(std::string_view uri);
// The JSON reply of a handler: 200, JSON type, the local origin allowed, no caching.
ApiResponse json_text_reply(std::string json_text);

ApiResponse route_request(const ApiRequest& request);

}  // namespace ombrix::host
