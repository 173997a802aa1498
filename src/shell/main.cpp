// The ombrix executable: the browser's start-up, then its event loop.
#include "shell/startup.h"

int main(int argc, char** argv) {
  auto options = ombrix::shell::parse_options(argc, argv);
  ombrix::shell::start_browser(options, argc, argv);
  return ombrix::shell::run_browser();
}
