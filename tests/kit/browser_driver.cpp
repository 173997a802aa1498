#include "kit/browser_driver.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <fstream>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "kit/spawn.h"
#include "kit/temp_dir.h"

extern char** environ;

namespace ombrix::testkit {

using nlohmann::json;

namespace {

int connect_unix(const std::filesystem::path& p) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::string s = p.string();
  if (s.size() >= sizeof a.sun_path) {
    ::close(fd);
    return -1;
  }
  std::memcpy(a.sun_path, s.c_str(), s.size() + 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

BrowserProcess::BrowserProcess(Options options) : options_(std::move(options)) {
  socket_ = options_.data_base / "control.sock";
  std::filesystem::create_directories(options_.data_base);
  const std::string exe = (build_dir() / "ombrix-test").string();

  std::vector<std::string> env_s;
  for (char** e = environ; *e; ++e) {
    std::string_view kv(*e);
    if (kv.starts_with("LOCALAPPDATA=") || kv.starts_with("OMBRIX_TEST_CONTROL=")) continue;
    env_s.emplace_back(kv);
  }
  env_s.push_back("LOCALAPPDATA=" + options_.data_base.string());
  env_s.push_back("OMBRIX_TEST_CONTROL=" + socket_.string());
  env_s.push_back("GTK_A11Y=none");
  for (auto& [k, v] : options_.env) env_s.push_back(k + "=" + v);
  // The Shield's filter lists come from outside servers, and the services that start with the
  // browser (the chain poll, the liquidity crawler, the economy worker, the explorer's index poll,
  // the partner feeds) reach theirs at once: each of these that the test does not point somewhere
  // itself goes to a closed loopback port, so no test reaches the internet.
  static constexpr const char* kStartedWithTheBrowser[] = {
      "shield.easylist",    "shield.easyprivacy",    "shield.ubo-filters",
      "shield.ubo-privacy", "shield.ubo-badware",    "shield.ubo-quick-fixes",
      "shield.ubo-unbreak", "shield.fanboy-cookie",  "shield.ubo-annoyances",
      "rpc.4663",           "rpc.46630",             "explorer.4663",
      "trenches.site",      "dwex.api"};
  auto at = std::find_if(env_s.begin(), env_s.end(), [](const std::string& kv) { return kv.starts_with("OMBRIX_ENDPOINTS="); });
  nlohmann::json o = nlohmann::json::object();
  if (at != env_s.end()) {
    std::ifstream in(at->substr(std::string("OMBRIX_ENDPOINTS=").size()));
    o = nlohmann::json::parse(in, nullptr, false);
  }
  bool closed_more = false;
  if (o.is_object())
    for (const char* name : kStartedWithTheBrowser)
      if (!o.contains(name)) {
        o[name] = std::string("http://127.0.0.1:1/") + name;
        closed_more = true;
      }
  if (closed_more) {
    const auto file = options_.data_base / (at == env_s.end() ? "endpoints.json" : "endpoints-closed.json");
    std::ofstream(file) << o.dump();
    if (at == env_s.end()) env_s.push_back("OMBRIX_ENDPOINTS=" + file.string());
    else *at = "OMBRIX_ENDPOINTS=" + file.string();
  }
  std::vector<std::string> argv_s{exe};
  argv_s.insert(argv_s.end(), options_.args.begin(), options_.args.end());
  pid_ = spawn_tied(argv_s, env_s, {.output_file = options_.output.string()});
  const int rc = pid_ > 0 ? 0 : errno;
  if (rc != 0) throw std::runtime_error("cannot start " + exe + ": " + std::strerror(rc));

  bool up = wait_until(
      [&] {
        int st = 0;
        if (::waitpid(pid_, &st, WNOHANG) == pid_) {
          exited_ = true;
          throw std::runtime_error("ombrix ended during start-up");
        }
        fd_ = connect_unix(socket_);
        return fd_ >= 0;
      },
      std::chrono::seconds(60));
  if (!up) {
    // The destructor does not run for an object that was never made: stop the process here.
    ::kill(pid_, SIGKILL);
    int st = 0;
    ::waitpid(pid_, &st, 0);
    throw std::runtime_error("ombrix control socket never answered");
  }
}

BrowserProcess::~BrowserProcess() {
  if (fd_ >= 0) ::close(fd_);
  if (pid_ > 0 && !exited_) {
    ::kill(pid_, SIGKILL);
    int st = 0;
    ::waitpid(pid_, &st, 0);
  }
}

json BrowserProcess::call(const json& request) {
  std::string line = request.dump() + "\n";
  size_t off = 0;
  while (off < line.size()) {
    ssize_t n = ::write(fd_, line.data() + off, line.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("control socket closed");
    off += static_cast<size_t>(n);
  }
  std::string reply;
  char c;
  for (;;) {
    // A browser that never answers fails the test instead of hanging it; the socket is dropped,
    // so a late answer cannot be taken for the next request's.
    pollfd p{fd_, POLLIN, 0};
    int ready = ::poll(&p, 1, 90'000);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) {
      ::close(fd_);
      fd_ = -1;
      throw std::runtime_error("control: no answer to " + request.value("op", std::string("?")) + " within 90 s");
    }
    ssize_t n = ::read(fd_, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("control socket closed");
    if (c == '\n') break;
    reply += c;
  }
  json r = json::parse(reply);
  if (!r.value("ok", false)) throw std::runtime_error("control: " + r.value("error", std::string("?")));
  return r["value"];
}

json BrowserProcess::eval(std::string_view view, const std::string& body) {
  return call(json{{"op", "eval"}, {"view", view}, {"body", body}});
}

bool BrowserProcess::wait_until(const std::function<bool()>& ready, std::chrono::milliseconds timeout) {
  auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (ready()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void BrowserProcess::wait_loaded() {
  bool ok = wait_until(
      [&] {
        json l = call(json{{"op", "loaded"}});
        for (auto& v : l)
          if (!v.get<bool>()) return false;
        return true;
      },
      std::chrono::seconds(60));
  if (!ok) throw std::runtime_error("the four views never finished loading");
}

bool BrowserProcess::load_and_wait(const std::string& url, const std::string& also) {
  call(json{{"op", "load"}, {"view", "page"}, {"url", url}});
  return wait_until(
      [&] {
        try {
          json s = eval("page", "return [location.href, document.readyState, Boolean(" + also + ")];");
          return s[0] == url && s[1] == "complete" && s[2] == true;
        } catch (const std::exception&) {
          return false;  // the old document went away under the script
        }
      },
      std::chrono::seconds(60));
}

bool BrowserProcess::screenshot(const std::filesystem::path& png) {
  try {
    call(json{{"op", "screenshot"}, {"path", png.string()}});
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

int BrowserProcess::close() {
  call(json{{"op", "close"}});
  int code = -1;
  wait_until(
      [&] {
        int st = 0;
        if (::waitpid(pid_, &st, WNOHANG) != pid_) return false;
        exited_ = true;
        code = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        return true;
      },
      std::chrono::seconds(60));
  return code;
}

Image read_png(const std::filesystem::path& png) {
  auto ppm = png;
  ppm.replace_extension(".ppm");
  std::string cmd = "convert '" + png.string() + "' -depth 8 ppm:'" + ppm.string() + "'";
  if (std::system(cmd.c_str()) != 0) throw std::runtime_error("convert failed");
  std::string data = slurp(ppm);
  // "P6\n<w> <h>\n255\n" then the pixels.
  Image img;
  int maxval = 0, consumed = 0;
  if (std::sscanf(data.c_str(), "P6 %d %d %d%n", &img.width, &img.height, &maxval, &consumed) != 3 || maxval != 255)
    throw std::runtime_error("not an 8-bit PPM");
  size_t at = static_cast<size_t>(consumed) + 1;
  img.rgb.assign(data.begin() + static_cast<long>(at), data.end());
  if (img.rgb.size() < static_cast<size_t>(img.width) * img.height * 3) throw std::runtime_error("short PPM");
  return img;
}

void private_keyring(const std::filesystem::path& base) {
  std::filesystem::create_directories(base / "config");
  std::filesystem::create_directories(base / "run");
  std::filesystem::permissions(base / "run", std::filesystem::perms::owner_all);
  ::setenv("XDG_CONFIG_HOME", (base / "config").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", (base / "run").c_str(), 1);
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

}  // namespace ombrix::testkit
