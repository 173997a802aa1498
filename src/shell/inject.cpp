#include "shell/inject.h"

#include "core/endpoints.h"
#include "core/json.h"
#include "core/text.h"
#include "core/url.h"
#include "host/assets.h"
#include "shell/address.h"

namespace ombrix::shell {

namespace {

// A version-4 UUID fixed for this product, and the reverse-domain name of its site.
constexpr std::string_view kProviderUuid = "6f1c2a4e-8b3d-4c7a-9e52-0d4b7f6a1c38";
constexpr std::string_view kProviderRdns = "app.ombrix";

// The page script web/inject/<name>.js called with `values`. Each such file is one function
// expression taking one object, so the values reach the script as one JSON literal and are never
// part of its text.
std::string called_with(std::string_view name, const core::json& values) {
  auto file = host::asset_lookup("inject/" + std::string(name) + ".js");
  if (!file) return {};
  std::string s(*file);
  s += "\n(";
  s += core::dump_compact(values);
  s += ");\n";
  return s;
}

core::json provider_values() {
  return {{"faucetHost", faucet_host()}, {"providerUuid", kProviderUuid}, {"providerRdns", kProviderRdns}};
}

}  // namespace

nlohmann::json page_sites() {
  const SearchNames search = search_names();
  const std::string partner = core::endpoint("trenches.site");
  auto p = core::parse_url(partner);
  return {{"catalogue", core::endpoint("radio.catalogue")},
          {"chainDev", core::endpoint("chain.docs")},
          {"partner", partner},
          {"partnerHost", p && p->host ? core::ascii_lower(*p->host) : std::string()},
          {"searchDomain", search.domain},
          {"searchHome", search.home},
          {"searchLabel", core::endpoint("search.label")},
          {"searchName", search.bare},
          {"searchQuery", core::endpoint("search")}};
}

std::string token_page_script(std::string_view token) {
  return called_with("token", {{"sites", page_sites()}, {"token", std::string(token)}});
}

std::string faucet_host() {
  auto u = core::parse_url(core::endpoint("faucet.46630"));
  return u && u->host ? *u->host : std::string();
}

bool is_faucet_url(std::string_view url) {
  const std::string site = faucet_host();
  auto u = core::parse_url(url);
  if (site.empty() || !u || !u->host || u->host->empty()) return false;
  const std::string h = core::ascii_lower(*u->host);
  return h == site || (h.size() > site.size() && h.ends_with(site) && h[h.size() - site.size() - 1] == '.');
}

std::string faucet_script(std::string_view address, std::string_view rpc) {
  core::json values = provider_values();
  values["address"] = std::string(address);
  values["rpc"] = std::string(rpc);
  return called_with("faucet", values);
}

std::string general_page_script() { return called_with("general", provider_values()); }

}  // namespace ombrix::shell
