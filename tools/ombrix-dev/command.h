// Subcommands of ombrix-dev register themselves here: one file per module, each with
// `static ombrix::dev::Register r("name", "usage", fn);`.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "rhc/address.h"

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

// Readers of a command's JSON input, each a UsageError naming `key` when the member is not there
// or not of its kind.
const nlohmann::json& member(const nlohmann::json& o, const char* key);
std::string text_member(const nlohmann::json& o, const char* key);
rhc::Address address_member(const nlohmann::json& o, const char* key);
// A hex text of bytes, no "0x" (`what` names it in the error).
std::vector<uint8_t> hex_member_bytes(const nlohmann::json& v, const char* what);

// `one` of the input, or of each case when the input is an array of cases.
template <class Out = nlohmann::json, class F>
Out each_case(const nlohmann::json& in, F one) {
  if (!in.is_array()) return one(in);
  Out out = Out::array();
  for (const auto& c : in) out.push_back(one(c));
  return out;
}

}  // namespace ombrix::dev
