// The command-line modes: choosing one and carrying it out.
#include "install/modes.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "core/json.h"
#include "core/log.h"
#include "core/text.h"
#include "install/channel.h"
#include "install/installation.h"
#include "install/places.h"
#include "install/publish.h"
#include "install/swap.h"
#include "install/window.h"

namespace ombrix::install {

namespace fs = std::filesystem;

// Settles which single job a command line asks for and then runs that job as the whole life of the
// process. cli_mode makes the choice from the arguments and the executable's name without side
// effects. run_cli_mode hands the work to the publishing, swapping, installing or window code and
// ends the process itself, so control does not come back to its caller. No state is kept between
// the two calls; the same argument list is passed to both.
std::string_view mode_name(Mode m) {
  switch (m) {
    case Mode::Browser: return "browser";
    case Mode::PatchSwap: return "patch-swap";
    case Mode::Publish: return "publish";
    case Mode::PatchStatus: return "patch-status";
    case Mode::PatchApply: return "patch-apply";
    case Mode::Uninstall: return "uninstall";
    case Mode::Install: return "install";
    case Mode::Setup: return "setup";
  }
  return "browser";
}

// The stem drops only the last extension, so "Ombrix-Setup (1).run" becomes "ombrix-setup (1)" and
// matches by its prefix, while "ombrix-setup-2" does not. Trimming comes first, so a bare "install
// " loses its space and fails.
bool installer_file_name(const fs::path& exe) {
  if (exe.empty()) return false;
  const std::string stem = core::ascii_lower(core::trim_space(exe.stem().string()));
  return stem == "ombrix-setup" || stem.starts_with("ombrix-setup ") || stem.starts_with("install ");
}

Mode cli_mode(const std::vector<std::string>& args, const fs::path& exe) {
  auto has = [&args](std::string_view f) { return std::find(args.begin(), args.end(), f) != args.end(); };
  static constexpr std::pair<const char*, Mode> kOrder[] = {
      {"--patch-swap", Mode::PatchSwap},   {"--publish", Mode::Publish},     {"--patch-status", Mode::PatchStatus},
      {"--patch-apply", Mode::PatchApply}, {"--uninstall", Mode::Uninstall}, {"--install", Mode::Install}};
  // The table's order decides, not the order of the arguments: "--install --publish" gives
  // Publish.
  for (auto [flag, mode] : kOrder)
    if (has(flag)) return mode;
  // "--app" overrules both "--setup" and an installer-like file name. relaunch() passes it, so an
  // executable started that way opens as the browser whatever its name is.
  if (!has("--uninstall") && !has("--app") && (has("--setup") || installer_file_name(exe))) return Mode::Setup;
  return Mode::Browser;
}

namespace {

int open_setup_window(const std::vector<std::string>& args, const Surroundings& around, bool removal) {
  std::vector<std::string> argv_s{"ombrix"};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers refer into argv_s, which must not grow or change from here on. The closing null
  // is not counted in the argc passed below.
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  return run_setup_window(static_cast<int>(argv_s.size()), argv.data(), around, removal);
}

}  // namespace

void run_cli_mode(Mode m, const std::vector<std::string>& args, const Surroundings& around) {
  int code = 0;
  switch (m) {
    case Mode::Browser: break;
    case Mode::PatchSwap: patch_swap(args); break;
    case Mode::Publish:
      // The text publish returns already ends in a newline, so fputs adds nothing.
      if (auto r = publish(publish_target(args))) {
        std::fputs(r->c_str(), stdout);
      } else {
        core::log_line("publish: " + r.error());
        std::fprintf(stderr, "publish: %s\n", r.error().c_str());
        code = 1;
      }
      break;
    case Mode::PatchStatus: {
      std::string line = core::dump_compact(patch_status()) + "\n";
      // Flushed here because the final fflush below ignores its result, and a full disk or closed
      // pipe would go unnoticed.
      if (std::fputs(line.c_str(), stdout) < 0 || std::fflush(stdout) != 0) OMBRIX_PANIC("standard output");
      break;
    }
    case Mode::PatchApply:
      if (auto r = patch_apply(); !r) {
        std::fprintf(stderr, "patch-apply: %s\n", r.error().c_str());
        code = 1;
      }
      break;
    case Mode::Uninstall:
      // The menu's removal action asks first; `--uninstall` alone removes at once.
      if (std::find(args.begin(), args.end(), "--confirm") != args.end()) {
        code = open_setup_window(args, around, true);
      } else {
        uninstall();
      }
      break;
    case Mode::Install: {
      const bool desktop = std::find(args.begin(), args.end(), "--no-desktop") == args.end();
      auto r = install_for_user(desktop, around);
      if (!r) core::fatal("install", r.error());
      if (auto l = launch_exe(*r); !l) core::fatal("install", l.error());
      break;
    }
    case Mode::Setup: code = open_setup_window(args, around, false); break;
  }
  // _Exit runs no destructors or exit handlers and flushes no streams, so buffered output would be
  // lost without this call.
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace ombrix::install
