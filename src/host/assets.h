// Serving the embedded web files: lookup, content types, caching and the page headers.
#pragma once
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/asset_table.h"
#include "host/worker.h"

namespace ombrix::host {

std::span<const AssetEntry> assets();
// The bytes of the file at `path` (leading "/" removed, "\" read as "/"); nothing for a miss or a
// path containing "..".
std::optional<std::string_view> asset_lookup(std::string_view path);
std::string_view content_type_for(std::string_view path);
std::string_view cache_control_for(std::string_view path);
// The outside origins a built-in page (its path, "home.html") may call besides the local origin,
// taken from the endpoints table; empty for the pages that call none.
std::vector<std::string> page_connect_origins(std::string_view route_path);
// The content security policy of a built-in page: no framing by others, no plug-ins, scripts only
// from the local origin (no inline script but Boost's speculation rules, no inline event handlers,
// no eval), connections only to the local origin and the page's outside services.
std::string page_security_policy(std::string_view route_path);
// 200 with the file and its headers, or 404 "not found" in plain text. The body refers to the
// table's bytes (no copy).
ApiResponse asset_reply(std::string_view route_path);

}  // namespace ombrix::host
