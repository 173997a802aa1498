#include "host/assets.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "core/endpoints.h"
#include "core/url.h"

namespace ombrix::host {

std::span<const AssetEntry> assets() { return {kAssetTable, kAssetCount}; }

std::optional<std::string_view> asset_lookup(std::string_view path) {
  while (path.starts_with('/')) path.remove_prefix(1);
  if (path.empty() || path.find("..") != std::string_view::npos) return std::nullopt;
  std::string key(path);
  std::replace(key.begin(), key.end(), '\\', '/');
  auto table = assets();
  // Byte order: std::string_view compares as unsigned bytes (char_traits<char>::compare).
  auto it = std::lower_bound(table.begin(), table.end(), key,
                             [](const AssetEntry& e, const std::string& k) { return std::string_view(e.path) < k; });
  if (it == table.end() || std::string_view(it->path) != key) return std::nullopt;
  return std::string_view(it->begin, static_cast<size_t>(it->end - it->begin));
}

std::string_view content_type_for(std::string_view p) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 18> kTypes = {{
      {".css", "text/css; charset=utf-8"},
      {".js", "application/javascript; charset=utf-8"},
      {".mjs", "application/javascript; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".ttf", "font/ttf"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".eot", "application/vnd.ms-fontobject"},
      {".otf", "font/otf"},
      {".ico", "image/x-icon"},
      {".json", "application/json; charset=utf-8"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".webp", "image/webp"},
      {".wasm", "application/wasm"},
      {".mp4", "video/mp4"},
      {".webm", "video/webm"},
  }};
  for (const auto& [suffix, type] : kTypes)
    if (p.ends_with(suffix)) return type;
  return "text/html; charset=utf-8";
}

std::string_view cache_control_for(std::string_view p) {
  static constexpr std::string_view kYear = "public, max-age=31536000, immutable";
  if (p.starts_with("quzflix/")) return "no-store";
  if (p.starts_with("vendor/") || p.starts_with("fonts/")) return kYear;
  static constexpr std::array<std::string_view, 11> kLasting = {".png", ".jpg",  ".jpeg", ".webp", ".svg",   ".woff2",
                                                                ".woff", ".ttf", ".otf",  ".ico",  ".min.js"};
  for (auto s : kLasting)
    if (p.ends_with(s)) return kYear;
  return "no-store";
}

namespace {

// The built-in pages that call outside services themselves (fetch, XHR, sockets), each with the
// endpoint names of those services. Every other page reaches only the local origin.
struct OutsideCalls {
  std::string_view page;
  std::array<std::string_view, 4> endpoints;
};
constexpr std::array<OutsideCalls, 1> kOutsideCalls{{
    {"zezivudiz.html", {"market.dexscreener", "market.geckoterminal", "market.dexpaprika", "market.binance"}},
}};

}  // namespace

std::vector<std::string> page_connect_origins(std::string_view route_path) {
  std::vector<std::string> out;
  for (const OutsideCalls& c : kOutsideCalls) {
    if (c.page != route_path) continue;
    for (std::string_view name : c.endpoints) {
      if (name.empty()) continue;
      auto u = core::parse_url(core::endpoint(name));
      if (!u || (u->scheme != "https" && u->scheme != "http")) continue;
      std::string o = core::origin(*u);
      if (std::find(out.begin(), out.end(), o) == out.end()) out.push_back(std::move(o));
    }
  }
  return out;
}

std::string page_security_policy(std::string_view route_path) {
  std::string connect = "connect-src 'self'";
  for (const std::string& o : page_connect_origins(route_path)) connect += " " + o;
  // Boost's speculation rules (a list of addresses, never run as script) are the one inline
  // script element a built-in page may hold.
  return "frame-ancestors 'self'; object-src 'none'; base-uri 'self'; script-src 'self' 'inline-speculation-rules'; " +
         connect;
}

namespace {

// The partner redirect page names the partner family site of the settings. Its file holds a marker
// where the address goes; an address that is not http(s) leaves the page without its refresh element
// (an empty refresh would reload the page for ever).
constexpr std::string_view kPartnerPage = "dwex.html";
constexpr std::string_view kPartnerMarker = "ombrix-partner-site";

std::string partner_page(std::string_view page) {
  std::string out(page);
  size_t at = out.find(kPartnerMarker);
  if (at == std::string::npos) return out;
  auto u = core::parse_url(core::endpoint("dwex.family"));
  if (u && (u->scheme == "https" || u->scheme == "http")) {
    std::string href = core::href(*u), attr;
    for (char c : href) {
      switch (c) {
        case '&': attr += "&amp;"; break;
        case '"': attr += "&quot;"; break;
        case '<': attr += "&lt;"; break;
        case '>': attr += "&gt;"; break;
        default: attr += c;
      }
    }
    out.replace(at, kPartnerMarker.size(), attr);
    return out;
  }
  size_t open = out.rfind("<meta", at), close = out.find('>', at);
  if (open != std::string::npos && close != std::string::npos) out.erase(open, close + 1 - open);
  return out;
}

}  // namespace

ApiResponse asset_reply(std::string_view route_path) {
  ApiResponse r;
  auto bytes = asset_lookup(route_path);
  if (!bytes) {
    r.status = 404;
    r.headers = {{"Content-Type", "text/plain"}};
    r.body = "not found";
    return r;
  }
  r.status = 200;
  r.headers = {{"Content-Type", std::string(content_type_for(route_path))},
               {"Access-Control-Allow-Origin", std::string(platform::kLocalOrigin)},
               {"Cache-Control", std::string(cache_control_for(route_path))}};
  if (route_path.ends_with(".html")) {
    r.headers.emplace_back("Link",
                           "</tokens.css>; rel=preload; as=style, </chrome.css>; rel=preload; as=style, </ipc.js>; "
                           "rel=preload; as=script, </fonts/Sora-Regular.ttf>; rel=preload; as=font; type=font/ttf; "
                           "crossorigin");
    r.headers.emplace_back("Content-Security-Policy", page_security_policy(route_path));
    r.headers.emplace_back("X-Frame-Options", "SAMEORIGIN");
    r.headers.emplace_back("X-Content-Type-Options", "nosniff");
  }
  if (route_path == kPartnerPage) {
    r.body = partner_page(*bytes);
    return r;
  }
  r.static_body = *bytes;
  r.body_is_static = true;
  return r;
}

}  // namespace ombrix::host
