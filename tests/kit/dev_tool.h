// Runs the ombrix-dev program of the build tree as a child, for tests of its verbs.
#pragma once
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace ombrix::testkit {

// `ombrix-dev ARGS` (each argument quoted for the shell) with `input` on standard input; its
// standard output parsed as JSON (a discarded value when it is not JSON).
nlohmann::json run_dev_tool(const std::vector<std::string>& args, const std::string& input = "");
// The same run's standard output as text (for verbs that answer line by line).
std::string run_dev_tool_text(const std::vector<std::string>& args, const std::string& input = "");

}  // namespace ombrix::testkit
