// ombrix-dev: a diagnostic command line over the libraries. Every subcommand prints one JSON value
// on standard output, or a one-line error on standard error with exit code 2; `ombrix-dev help`
// lists every command with its forms.
#include <cstdio>
#include <iostream>
#include <iterator>

#include "command.h"
#include "core/digest.h"

namespace ombrix::dev {

std::map<std::string, Entry>& registry() {
  static std::map<std::string, Entry> r;
  return r;
}

std::string read_stdin() {
  return std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
}

nlohmann::json json_arg(const std::vector<std::string>& args, size_t i) {
  std::string text = i < args.size() ? args[i] : read_stdin();
  auto v = nlohmann::json::parse(text, nullptr, false);
  if (v.is_discarded()) throw UsageError("input is not JSON");
  return v;
}

const nlohmann::json& member(const nlohmann::json& o, const char* key) {
  if (!o.is_object() || !o.contains(key)) throw UsageError(std::string("missing \"") + key + "\"");
  return o.at(key);
}

std::string text_member(const nlohmann::json& o, const char* key) {
  const nlohmann::json& v = member(o, key);
  if (!v.is_string()) throw UsageError(std::string("\"") + key + "\" must be a text");
  return v.get<std::string>();
}

rhc::Address address_member(const nlohmann::json& o, const char* key) {
  auto a = rhc::parse_address(text_member(o, key));
  if (!a) throw UsageError(std::string("\"") + key + "\" must be an address");
  return *a;
}

std::vector<uint8_t> hex_member_bytes(const nlohmann::json& v, const char* what) {
  if (!v.is_string()) throw UsageError(std::string("\"") + what + "\" must be a hex text");
  auto b = core::hex_bytes(v.get_ref<const std::string&>());
  if (!b) throw UsageError(std::string("\"") + what + "\" must be hex");
  return *b;
}

namespace {

// Every command's forms, or one command's: the same text the usage line gives.
Register help("help", "[COMMAND]: {command: its forms} for every command, or for the one named", [](const auto& args) {
  nlohmann::json out = nlohmann::json::object();
  for (auto& [name, e] : registry())
    if (args.empty() || args[0] == name) out[name] = e.usage;
  if (!args.empty() && out.empty()) throw UsageError("no command " + args[0]);
  return out;
});

}  // namespace

}  // namespace ombrix::dev

int main(int argc, char** argv) {
  using namespace ombrix::dev;
  if (argc < 2 || registry().find(argv[1]) == registry().end()) {
    std::fprintf(stderr, "usage: ombrix-dev COMMAND [ARGS]\n");
    for (auto& [name, e] : registry()) std::fprintf(stderr, "  %s %s\n", name.c_str(), e.usage.c_str());
    return 2;
  }
  std::vector<std::string> args(argv + 2, argv + argc);
  try {
    auto out = registry()[argv[1]].run(args);
    std::cout << out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ombrix-dev %s: %s\n", argv[1], e.what());
    return 2;
  }
}
