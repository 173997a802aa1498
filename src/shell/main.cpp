// The ombrix executable: the browser's start-up, then its event loop. The process ends with the
// loop's code without unwinding: worker threads are never joined and may still be running.
#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"
#include "shell/startup.h"

int main(int argc, char** argv) {
  auto options = ombrix::shell::parse_options(argc, argv);
  ombrix::shell::start_browser(options, argc, argv);
  int code = ombrix::shell::run_browser();
  ombrix::platform::shutdown();
  std::fflush(nullptr);
  std::_Exit(code);
}
