// Serving the embedded web files: lookup, content types, caching and the page headers.
#pragma once
#include <optional>
#include <span>
#include <string_view>

#include "host/asset_table.h"
#include "host/worker.h"

namespace ombrix::host {

std::span<const AssetEntry> assets();
// The bytes of the file at `path` (leading "/" removed, "\" read as "/"); nothing for a miss or a
// path containing "..".
std::optional<std::string_view> asset_lookup(std::string_view path);
std::string_view content_type_for(std::string_view path);
std::string_view cache_control_for(std::string_view path);
// 200 with the file and its headers, or 404 "not found" in plain text. The body refers to the
// table's bytes (no copy).
ApiResponse asset_reply(std::string_view route_path);

}  // namespace ombrix::host
