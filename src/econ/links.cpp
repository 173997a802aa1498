#include "econ/links.h"

#include <algorithm>
#include <array>

#include "core/endpoints.h"
#include "core/text.h"
#include "core/url.h"
#include "econ/market_cfg.h"

namespace ombrix::econ {

namespace {

EconError need_url() { return EconError::of(EconErrorKind::NeedUrl); }

constexpr std::array<std::string_view, 17> kTrackingKeys = {
    "utm_source", "utm_medium", "utm_campaign", "utm_term", "utm_content", "utm_id", "fbclid", "gclid", "gbraid",
    "wbraid",     "mc_cid",     "mc_eid",       "igshid",   "si",          "ref",    "ref_src", "s"};

bool tracking_key(std::string_view key) {
  const std::string k = core::ascii_lower(key);
  if (k.size() >= 4 && k.starts_with("utm_")) return true;
  return std::find(kTrackingKeys.begin(), kTrackingKeys.end(), k) != kTrackingKeys.end();
}

std::string_view skip_at(std::string_view s) {
  while (!s.empty() && s.front() == '@') s.remove_prefix(1);
  return s;
}

std::expected<std::string, EconError> clean_handle(std::string_view text) {
  std::string_view rest = skip_at(econ_str_trim(skip_at(text)));
  if (rest.empty() || rest.size() > kHandleMaxBytes) return std::unexpected(need_url());
  std::string h = core::ascii_lower(rest);
  for (char c : h) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_';
    if (!ok) return std::unexpected(need_url());
  }
  return "@" + h;
}

std::expected<std::string, EconError> clean_web(std::string_view text) {
  std::string input(text);
  if (input.find("://") == std::string::npos) input.insert(0, "https://");
  auto url = core::parse_url(input);
  if (!url || (url->scheme != "http" && url->scheme != "https") || !url->host || url->host->empty())
    return std::unexpected(need_url());
  std::string host = core::ascii_lower(*url->host);
  if (host.starts_with("www.")) host.erase(0, 4);
  if (auto parsed = core::parse_host(host, true); parsed && !parsed->empty()) url->host = *parsed;
  url->fragment.reset();
  auto kept = outbid_kept_pairs(url->query.value_or(""));
  if (kept.empty()) url->query.reset();
  else url->query = core::form_urlencoded_serialize(kept);
  std::string out = core::href(*url);
  if (out.ends_with("/") && url->path == "/" && !url->query) out.pop_back();
  if (out.size() > kBoardLinkMaxBytes) return std::unexpected(need_url());
  return out;
}

bool starts_with_ci(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && core::ascii_iequal(s.substr(0, prefix.size()), prefix);
}

}  // namespace

std::expected<std::string, EconError> outbid_clean_url(std::string_view text) {
  std::string_view t = econ_str_trim(text);
  if (t.empty()) return std::unexpected(need_url());
  if (t.front() == '@') return clean_handle(t);
  return clean_web(t);
}

std::vector<std::pair<std::string, std::string>> outbid_kept_pairs(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> out;
  for (auto& [k, v] : core::form_urlencoded_parse(query))
    if (!tracking_key(k)) out.emplace_back(k, v);
  return out;
}

std::string outbid_href(std::string_view url) {
  auto clean = outbid_clean_url(url);
  if (!clean) return "";
  if (clean->front() == '@') return core::endpoint("x.profile") + "/" + clean->substr(1);
  return *clean;
}

std::expected<std::string, EconError> quzlist_clean_link(std::string_view text, bool web) {
  std::string_view t = econ_str_trim(text);
  if (t.empty()) return std::string();
  if (t.find('\0') != std::string_view::npos || t.find('<') != std::string_view::npos ||
      t.find('\n') != std::string_view::npos)
    return std::unexpected(need_url());
  if (starts_with_ci(t, "javascript:") || starts_with_ci(t, "data:")) return std::unexpected(need_url());
  if (web && t.find("://") != std::string_view::npos && !starts_with_ci(t, "https://") &&
      !starts_with_ci(t, "http://"))
    return std::unexpected(need_url());
  return std::string(t);
}

std::string quzlist_link_field(const core::json& object, std::initializer_list<const char*> keys, size_t at_most) {
  for (const char* k : keys) {
    auto it = object.find(k);
    if (it == object.end() || !it->is_string()) continue;
    std::string_view v = econ_str_trim(it->get_ref<const std::string&>());
    if (!v.empty()) return core::first_chars(v, at_most);
  }
  return "";
}

QuzListLinks quzlist_parse_links(std::string_view text) {
  QuzListLinks l;
  auto v = core::parse_lenient(text);
  if (!v || !v->is_object()) return l;
  l.site = quzlist_link_field(*v, {"w", "web", "website"}, 128);
  l.twitter = quzlist_link_field(*v, {"x", "twitter"}, 32);
  l.telegram = quzlist_link_field(*v, {"t", "tg", "telegram"}, 64);
  l.discord = quzlist_link_field(*v, {"d", "dc", "discord"}, 64);
  l.bio = quzlist_link_field(*v, {"b", "bio"}, 160);
  l.logo = quzlist_link_field(*v, {"l", "logo"}, 160);
  return l;
}

std::expected<std::string, EconError> quzlist_build_meta(std::string_view text) {
  if (econ_str_trim(text).empty()) return std::string();
  QuzListLinks l = quzlist_parse_links(text);
  auto site = quzlist_clean_link(l.site, true);
  if (!site) return std::unexpected(site.error());
  auto twitter = quzlist_clean_link(skip_at(l.twitter), false);
  if (!twitter) return std::unexpected(twitter.error());
  auto telegram = quzlist_clean_link(l.telegram, false);
  if (!telegram) return std::unexpected(telegram.error());
  auto discord = quzlist_clean_link(l.discord, false);
  if (!discord) return std::unexpected(discord.error());
  auto logo = quzlist_clean_link(l.logo, true);
  if (!logo) return std::unexpected(logo.error());
  const std::string bio = core::first_chars(econ_str_trim(l.bio), 160);
  core::json o = core::json::object();
  for (auto [key, value] : {std::pair<const char*, const std::string*>{"w", &*site}, {"x", &*twitter},
                            {"t", &*telegram}, {"d", &*discord}, {"b", &bio}, {"l", &*logo}})
    if (!value->empty()) o[key] = *value;
  if (o.empty()) return std::string();
  std::string meta = core::dump_compact(o);
  if (meta.size() > kMetaMaxBytes) return std::unexpected(EconError::other("meta too long"));
  return meta;
}

}  // namespace ombrix::econ
