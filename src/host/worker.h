// The internal scheme's entry: static requests are answered at once; "/api" requests pass the
// caller check and go to a pool of four workers through a queue of eight places.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "platform/platform.h"

namespace ombrix::host {

using ApiRequest = platform::SchemeRequest;
using ApiResponse = platform::SchemeResponse;
using Responder = platform::Responder;

// The JSON error reply: the status, Content-Type "application/json", Cache-Control "no-store" and
// the body {"error":<message>,"ok":false}.
ApiResponse api_response(uint16_t status, std::string_view message);

// The path component of a request URI ("/" when there is none; the query is not part of it).
std::string_view uri_path(std::string_view uri);

inline constexpr size_t kApiWorkers = 4;
inline constexpr size_t kApiQueue = 8;
inline constexpr uint64_t kApiMaxWaitMs = 15000;

// A worker pool with its own router. The process has one (api_entry); tests make their own.
struct ApiPool;
using Router = std::function<ApiResponse(const ApiRequest&)>;
std::shared_ptr<ApiPool> make_api_pool(Router router);
// Whether the pool's workers have been started (they start on the first trusted API request).
bool api_pool_started(const ApiPool& pool);

// The scheme handler of the four views: `api_entry_on` with the process pool and route_request.
void api_entry(ApiRequest request, Responder responder);
void api_entry_on(ApiPool& pool, ApiRequest request, Responder responder);

}  // namespace ombrix::host
