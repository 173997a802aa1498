#include "kit/anvil.h"

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "kit/spawn.h"
#include "kit/temp_dir.h"

extern char** environ;

namespace ombrix::testkit {

std::string anvil_path() {
  return (source_dir() / "node_modules" / "@foundry-rs" / "anvil-linux-amd64" / "bin" / "anvil").string();
}

struct Anvil::Impl {
  pid_t pid = -1;
  int out = -1;
  std::thread reader;  // drains the node's output for its whole life so it never blocks on a full pipe
  std::mutex mu;
  std::condition_variable cv;
  std::string url;
  std::vector<std::string> keys;
  bool ended = false;
  std::string seen;  // output up to readiness, for the error message

  void read_lines() {
    static const std::regex listening(R"(Listening on (127\.0\.0\.1:[0-9]+))");
    static const std::regex key(R"(^\(\d+\) (0x[0-9a-fA-F]{64})$)");
    FILE* f = ::fdopen(out, "r");
    char buf[4096];
    bool in_keys = false;
    while (f && std::fgets(buf, sizeof buf, f)) {
      std::string line(buf);
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
      std::lock_guard lk(mu);
      if (!url.empty()) continue;
      seen += line + "\n";
      std::smatch m;
      if (line.find("Private Keys") != std::string::npos) in_keys = true;
      else if (line.rfind("Wallet", 0) == 0) in_keys = false;
      if (in_keys && std::regex_match(line, m, key)) keys.push_back(m[1]);
      if (std::regex_search(line, m, listening)) {
        url = "http://" + m[1].str();
        cv.notify_all();
      }
    }
    if (f) std::fclose(f);
    std::lock_guard lk(mu);
    ended = true;
    cv.notify_all();
  }
};

Anvil::Anvil(uint64_t chain_id) : impl_(std::make_unique<Impl>()) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  std::string bin = anvil_path(), chain = std::to_string(chain_id);
  impl_->pid = spawn_tied({bin, "--host", "127.0.0.1", "--port", "0", "--chain-id", chain}, {},
                          {.stdout_fd = fds[1], .stderr_fd = fds[1]});
  const int rc = impl_->pid > 0 ? 0 : errno;
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    throw std::runtime_error("cannot start " + bin);
  }
  impl_->out = fds[0];
  impl_->reader = std::thread([this] { impl_->read_lines(); });
  std::unique_lock lk(impl_->mu);
  bool up = impl_->cv.wait_for(lk, std::chrono::seconds(30), [&] { return !impl_->url.empty() || impl_->ended; });
  if (!up || impl_->url.empty()) {
    std::string seen = impl_->seen;
    lk.unlock();
    stop();
    throw std::runtime_error("anvil did not come up:\n" + seen);
  }
}

Anvil::~Anvil() { stop(); }

void Anvil::stop() {
  if (impl_->pid > 0) {
    ::kill(impl_->pid, SIGTERM);
    int st = 0;
    ::waitpid(impl_->pid, &st, 0);
    impl_->pid = -1;
  }
  if (impl_->reader.joinable()) impl_->reader.join();
}

std::string Anvil::url() const { return impl_->url; }
const std::vector<std::string>& Anvil::keys() const { return impl_->keys; }

}  // namespace ombrix::testkit
