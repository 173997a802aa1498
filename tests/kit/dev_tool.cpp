#include "kit/dev_tool.h"

#include <cstdio>

#include "kit/temp_dir.h"

namespace ombrix::testkit {

namespace {
std::string quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}
}  // namespace

std::string run_dev_tool_text(const std::vector<std::string>& args, const std::string& input) {
  TempDir dir;
  auto in = dir.path() / "in.json";
  if (std::FILE* f = std::fopen(in.c_str(), "w")) {
    std::fputs(input.c_str(), f);
    std::fclose(f);
  }
  std::string cmd = quoted((build_dir() / "tools" / "ombrix-dev" / "ombrix-dev").string());
  for (const auto& a : args) cmd += " " + quoted(a);
  cmd += " < " + quoted(in.string());
  std::FILE* p = ::popen(cmd.c_str(), "r");
  std::string out;
  char buf[4096];
  for (size_t n; p && (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  if (p) ::pclose(p);
  return out;
}

nlohmann::json run_dev_tool(const std::vector<std::string>& args, const std::string& input) {
  return nlohmann::json::parse(run_dev_tool_text(args, input), nullptr, false);
}

}  // namespace ombrix::testkit
