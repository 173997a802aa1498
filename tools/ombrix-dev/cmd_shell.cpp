// token-script, is-internal-url, general-script: the shell's page-trust pieces, for the tests that
// run them against Node's URL and in a script sandbox.
#include "command.h"
#include "shell/inject.h"
#include "shell/security.h"

namespace {
using namespace ombrix;
using nlohmann::json;

json token_script_cmd(const std::vector<std::string>&) {
  return json{{"script", shell::token_script()}, {"token", shell::api_token()}};
}

json general_script_cmd(const std::vector<std::string>&) {
  return json{{"script", shell::general_page_script()}, {"faucet_host", shell::faucet_host()}};
}

json is_internal_cmd(const std::vector<std::string>& args) {
  json in = dev::json_arg(args, 0);
  if (!in.is_array()) throw dev::UsageError("expected a JSON array of address texts");
  json out = json::array();
  for (const auto& u : in) {
    if (!u.is_string()) throw dev::UsageError("every address must be a text");
    const auto& s = u.get_ref<const std::string&>();
    auto path = shell::internal_path(s);
    out.push_back(json{{"internal", shell::is_internal_url(s)}, {"path", path ? json(*path) : json(nullptr)}});
  }
  return out;
}

dev::Register r1("token-script", "token-script  (the document-start token script and this run's token)", token_script_cmd);
dev::Register r2("general-script", "general-script  (the general document-start script)", general_script_cmd);
dev::Register r3("is-internal-url", "is-internal-url [JSON array of addresses]  (is_internal_url and internal_path of each)",
                 is_internal_cmd);
}  // namespace
