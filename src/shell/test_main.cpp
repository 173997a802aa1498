// The ombrix-test executable: the browser with the test control (test_control.h) for the end-to-end
// tests and the benchmarks. Never installed: the ombrix executable carries none of it.
#include "shell/startup.h"
#include "shell/test_control.h"

int main(int argc, char** argv) {
  ombrix::shell::install_test_control();
  ombrix::shell::browser_main(argc, argv);
}
