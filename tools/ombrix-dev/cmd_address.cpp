// resolve-input: the address bar's two stages for typed text. In: a JSON text (or an array of
// them). Out: {"go": what the field sends, "load": the address the shell loads} for each. The
// wallet is taken as absent (no lock or sign-in redirects beyond the no-wallet ones).
// page-sites: the outside addresses the shell hands the built-in pages (ombrix.sites), from the
// endpoints table with OMBRIX_ENDPOINTS applied.
#include "command.h"
#include "core/endpoints.h"
#include "shell/address.h"
#include "shell/inject.h"

namespace {
using namespace ombrix;
using nlohmann::json;

json resolve_one(const json& c) {
  if (!c.is_string()) throw dev::UsageError("each input must be a JSON text");
  std::string typed = c.get<std::string>();
  std::string go = shell::go_address(typed);
  return json{{"go", go}, {"load", shell::resolve_input(go)}};
}

json resolve_input(const std::vector<std::string>& args) {
  json in = dev::json_arg(args, 0);
  if (!in.is_array()) return resolve_one(in);
  json out = json::array();
  for (const auto& c : in) out.push_back(resolve_one(c));
  return out;
}

json page_sites(const std::vector<std::string>&) {
  if (auto loaded = core::load_endpoint_overrides(); !loaded) throw dev::UsageError(loaded.error());
  return shell::page_sites();
}

dev::Register resolve_input_cmd("resolve-input", "resolve-input [JSON text or array of texts]", resolve_input);
dev::Register s("page-sites", "page-sites", page_sites);
}  // namespace
