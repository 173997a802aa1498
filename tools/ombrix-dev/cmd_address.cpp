// resolve-input: the address bar's two stages for typed text. In: a JSON text (or an array of
// them). Out: {"go": what the field sends, "load": the address the shell loads} for each. The
// wallet is taken as absent (no lock or sign-in redirects beyond the no-wallet ones).
#include "command.h"
#include "shell/address.h"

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

dev::Register r("resolve-input", "resolve-input [JSON text or array of texts]", resolve_input);
}  // namespace
