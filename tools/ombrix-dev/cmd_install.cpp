// Install and update: manifest-verify, patch-pid, cli-mode, setup-route, install-id, setup-scripts.
#include <fstream>
#include <sstream>

#include "command.h"
#include "core/json.h"
#include "install/channel.h"
#include "install/installation.h"
#include "install/modes.h"
#include "install/swap.h"
#include "install/window.h"

namespace {
using namespace ombrix;
using nlohmann::json;

// With `required` false, a member that is left out gives an empty text. The type is checked in
// both cases, so null or a number is refused even for an optional member.
std::string install_field(const json& in, const char* key, bool required = true) {
  auto it = in.find(key);
  if (it == in.end()) {
    if (required) throw dev::UsageError(std::string("missing \"") + key + "\"");
    return "";
  }
  if (!it->is_string()) throw dev::UsageError(std::string("\"") + key + "\" must be a text");
  return it->get<std::string>();
}

// verify_candidate answers with a reason, and an empty reason is what makes the verdict "offered".
// A manifest that cannot be parsed is refused in the same shape, while missing or mistyped
// arguments are usage errors.
dev::Register manifest_verify(
    "manifest-verify",
    "{\"manifest\": object or text, \"file\": path, \"public_key\": 64 hex, \"running\": {version, build}?}: "
    "{verdict: \"offered\"|\"refused\", reason}",
    [](const auto& args) {
      json in = dev::json_arg(args, 0);
      if (!in.is_object() || !in.contains("manifest")) throw dev::UsageError("expected {\"manifest\": ..., \"file\": ...}");
      const json& mj = in["manifest"];
      auto m = install::parse_manifest(mj.is_string() ? mj.get<std::string>() : mj.dump());
      if (!m) return json{{"reason", "unreadable manifest"}, {"verdict", "refused"}};
      // Starts from this program's own version with build 0. "running" can replace either part:
      // {"build":7} keeps the version and compares against build 7, so an update can be tried as
      // if from another installation.
      install::BuildStamp running{std::string(install::kVersion), 0};
      if (auto r = in.find("running"); r != in.end()) {
        if (!r->is_object()) throw dev::UsageError("\"running\" must be {version, build}");
        running.version = r->value("version", running.version);
        running.build = r->value("build", uint64_t{0});
      }
      std::string why = install::verify_candidate(*m, install_field(in, "file"), install_field(in, "public_key"), running);
      return json{{"reason", why}, {"verdict", why.empty() ? "offered" : "refused"}};
    });

// The text goes to parse_pid unchanged, so spaces or signs are judged there. A refusal is an
// answer with "error"; only a missing argument is a UsageError.
dev::Register patch_pid("patch-pid", "TEXT: {pid} or {error}", [](const auto& args) {
  if (args.empty()) throw dev::UsageError("expected the process id text");
  auto r = install::parse_pid(args[0]);
  return r ? json{{"pid", *r}} : json{{"error", r.error()}};
});

// Shows which mode a given command line would select without starting that mode. "exe" is optional
// and passed on as an empty text when left out; each argument must be a text, so a number has to
// be quoted.
dev::Register cli_mode("cli-mode", "{\"args\": [text...], \"exe\": path}: {mode}", [](const auto& args) {
  json in = dev::json_arg(args, 0);
  if (!in.is_object() || !in.contains("args") || !in["args"].is_array()) throw dev::UsageError("expected {\"args\": [...]}");
  std::vector<std::string> a;
  for (const auto& v : in["args"]) {
    if (!v.is_string()) throw dev::UsageError("\"args\" must be texts");
    a.push_back(v.get<std::string>());
  }
  return json{{"mode", install::mode_name(install::cli_mode(a, install_field(in, "exe", false)))}};
});

// The reply and the event are independent results of the route. Where the route gives no reply of
// its own, "router" is shown in its place; where there is no event, "command" is null.
dev::Register setup_route("setup-route", "{\"path\": text, \"body\": text?}: {reply, command, desktop?}",
                          [](const auto& args) {
                            json in = dev::json_arg(args, 0);
                            if (!in.is_object()) throw dev::UsageError("expected {\"path\": ...}");
                            auto r = install::setup_route(install_field(in, "path"), install_field(in, "body", false));
                            json out{{"reply", r.reply ? *r.reply : json("router")},
                                     {"command", r.event ? json(std::string(install::setup_event_name(*r.event))) : json(nullptr)}};
                            // Only the Install alternative carries the desktop choice, so the
                            // member is left out for other events and not shown as false.
                            if (r.event)
                              if (auto* i = std::get_if<install::setup_event::Install>(&*r.event)) out["desktop"] = i->desktop;
                            return out;
                          });

// A file without a valid id still gives an answer, with null, so a script can tell this from a
// missing argument, which is a UsageError.
dev::Register install_id("install-id", "PATH: {install_id} (null when the file holds no valid id)", [](const auto& args) {
  if (args.empty()) throw dev::UsageError("expected the file path");
  auto id = install::read_install_id(args[0]);
  return json{{"install_id", id ? json(*id) : json(nullptr)}};
});

// The scripts the installer window runs in its page: the bridge at document start and, for a
// failure message, the one that shows it.
dev::Register setup_scripts("setup-scripts", "{\"failure\": text}: {bridge, failure}", [](const auto& args) {
  json in = dev::json_arg(args, 0);
  if (!in.is_object()) throw dev::UsageError("expected {\"failure\": text}");
  // The bridge does not depend on the input, so it is the same in every answer. "failure" is
  // required: an empty object stops with a UsageError.
  return json{{"bridge", std::string(install::setup_bridge_script())},
              {"failure", install::setup_failure_script(install_field(in, "failure"))}};
});

}  // namespace
