// The ombrix executable: the browser and nothing else (the test build's executable has its own
// main, test_main.cpp).
#include "shell/startup.h"

int main(int argc, char** argv) { ombrix::shell::browser_main(argc, argv); }
