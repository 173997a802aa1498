// Drives the real browser for end-to-end tests: starts `ombrix-test` (the ombrix program with the
// test control linked in) with a private data folder and the control socket (OMBRIX_TEST_CONTROL),
// sends control requests, and stops it by its pid.
// Needs a display (run the test under xvfb-run).
#pragma once
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace ombrix::testkit {

class BrowserProcess {
 public:
  struct Options {
    std::filesystem::path data_base;  // LOCALAPPDATA for the browser
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;  // extra environment
    std::filesystem::path output;  // when set, the browser's stdout and stderr are written here
  };
  // Starts build/ombrix-test and waits until its control socket answers (throws std::runtime_error).
  explicit BrowserProcess(Options options);
  ~BrowserProcess();  // kills the process if it still runs
  BrowserProcess(const BrowserProcess&) = delete;
  BrowserProcess& operator=(const BrowserProcess&) = delete;

  // One control request; returns its "value", throws std::runtime_error with its "error".
  nlohmann::json call(const nlohmann::json& request);
  // Runs an async function body in a view's main frame and returns its result.
  nlohmann::json eval(std::string_view view, const std::string& body);
  // Polls `ready` (every 20 ms) until it holds or `timeout` passes.
  static bool wait_until(const std::function<bool()>& ready, std::chrono::milliseconds timeout);
  // Waits until all four views have loaded their start pages (throws on timeout).
  void wait_loaded();
  // Loads `url` into the page view and waits until that document is complete and the script
  // expression `also` holds in it; false after 60 s.
  bool load_and_wait(const std::string& url, const std::string& also = "true");
  // Writes a picture of the window as PNG; false while the window has nothing to render yet.
  bool screenshot(const std::filesystem::path& png);
  // Sends the close request and waits up to a minute for the exit code (-1 when it did not end).
  int close();
  pid_t pid() const { return pid_; }
  std::filesystem::path data_dir() const { return options_.data_base / "ombrix"; }

 private:
  Options options_;
  std::filesystem::path socket_;
  pid_t pid_ = -1;
  int fd_ = -1;
  bool exited_ = false;
};

// Keeps the wallet's sealing key of browsers started from now on in a private folder under
// `base`: no Secret Service, a key file under a configuration folder of the test's own.
void private_keyring(const std::filesystem::path& base);

// A PPM (P6) image decoded from a PNG with ImageMagick's `convert`.
struct Image {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  std::array<int, 3> at(int x, int y) const {
    size_t i = (static_cast<size_t>(y) * width + x) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};
Image read_png(const std::filesystem::path& png);

}  // namespace ombrix::testkit
