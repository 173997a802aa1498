// token-script, is-internal-url, general-script: the shell's page-trust pieces, for the tests that
// run them against Node's URL and in a script sandbox.
#include "command.h"
#include "shell/gate.h"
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

// The faucet provider script for {"address": ..., "rpc": ...}, and which of "urls" it runs on.
json faucet_script_cmd(const std::vector<std::string>& args) {
  json in = dev::json_arg(args, 0);
  if (!in.is_object() || !in.value("address", json()).is_string() || !in.value("rpc", json()).is_string())
    throw dev::UsageError("expected {\"address\": text, \"rpc\": text, \"urls\": [text]}");
  json runs = json::array();
  for (const auto& u : in.value("urls", json::array())) {
    if (!u.is_string()) throw dev::UsageError("every address must be a text");
    runs.push_back(shell::is_faucet_url(u.get<std::string>()));
  }
  return json{{"script", shell::faucet_script(in["address"].get<std::string>(), in["rpc"].get<std::string>())},
              {"faucet_host", shell::faucet_host()}, {"runs", runs}};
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

// One page message through the gate: {"sender": address, "message": text} (or the two as
// arguments). Out: the parsed command and its arguments (null when it does not parse), and what
// the gate does with it: "drop", "post" (no PageRef: an ordinary web page) or "post-with-page".
json ipc_gate_cmd(const std::vector<std::string>& args) {
  std::string sender, message;
  if (args.size() == 2) {
    sender = args[0];
    message = args[1];
  } else {
    json in = dev::json_arg(args, 0);
    if (!in.is_object() || !in.contains("sender") || !in["sender"].is_string() || !in.contains("message") ||
        !in["message"].is_string())
      throw dev::UsageError("expected {\"sender\": text, \"message\": text} or SENDER MESSAGE");
    sender = in["sender"].get<std::string>();
    message = in["message"].get<std::string>();
  }
  json out;
  auto parsed = message.size() > shell::kMaxPageMessage ? std::nullopt : shell::parse_ipc_command(message);
  out["command"] = parsed ? json(shell::event_name(*parsed)) : json(nullptr);
  out["args"] = parsed ? shell::event_args(*parsed) : json(nullptr);
  auto path = shell::internal_path(sender);
  auto gate = shell::gate_message(sender, path ? std::optional<std::string_view>(*path) : std::nullopt, message);
  out["verdict"] = gate.verdict == shell::GateVerdict::Drop   ? "drop"
                   : gate.verdict == shell::GateVerdict::Post ? "post"
                                                               : "post-with-page";
  const auto* pc = gate.event ? gate.event->as<shell::ev::PageCommand>() : nullptr;
  out["page"] = pc ? json{{"document", pc->page.document}, {"url", pc->page.url}} : json(nullptr);
  out["internal_path"] = path ? json(*path) : json(nullptr);
  return out;
}

dev::Register r1("token-script", "token-script  (the document-start token script and this run's token)", token_script_cmd);
dev::Register r2("general-script", "general-script  (the general document-start script)", general_script_cmd);
dev::Register r5("faucet-script", "faucet-script {\"address\":..., \"rpc\":..., \"urls\":[...]}  (the faucet provider script)",
                 faucet_script_cmd);
dev::Register r3("is-internal-url", "is-internal-url [JSON array of addresses]  (is_internal_url and internal_path of each)",
                 is_internal_cmd);
dev::Register r4("ipc-gate", "ipc-gate [{\"sender\":..., \"message\":...} | SENDER MESSAGE]  (what the page command gate does)",
                 ipc_gate_cmd);
}  // namespace
