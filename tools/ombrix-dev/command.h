// Subcommands of ombrix-dev register themselves here: one file per module, each with
// `static ombrix::dev::Register r("name", "usage", fn);`.
#pragma once
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace ombrix::dev {

// A subcommand gets its arguments (after the name) and reads standard input itself through
// `read_stdin()` when it needs to. It returns the JSON value to print, or throws UsageError with
// the one-line error text.
using Command = std::function<nlohmann::json(const std::vector<std::string>& args)>;

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Entry {
  std::string usage;
  Command run;
};
std::map<std::string, Entry>& registry();

struct Register {
  Register(const std::string& name, const std::string& usage, Command run) {
    registry()[name] = Entry{usage, std::move(run)};
  }
};

std::string read_stdin();
// route-check with a quote "request": the routing check of a provider step, route or transaction
// (cmd_route.cpp); without one it is the router's check (cmd_routes.cpp).
nlohmann::json routing_check(const nlohmann::json& in);
// The JSON argument: args[i] when present, else standard input; UsageError when not JSON.
nlohmann::json json_arg(const std::vector<std::string>& args, size_t i);

}  // namespace ombrix::dev
