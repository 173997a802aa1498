/*
 * Plays misbehaving HTTP peers on loopback: an acceptor thread gives each connection a worker,
 * which reads one request, sends the body picked by the current mode and closes the socket. The
 * mode and request count are atomics, while the open sockets, worker list and stop flag share one
 * mutex. Shutdown relies on that sharing, since the destructor must flag the stop and break
 * unending sends before it joins. The free functions write an endpoints table aimed at such a peer
 * and read process state from /proc.
 */
#include "kit/hostile_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/endpoints.h"

namespace ombrix::testkit {

const char* hostile_name(Hostile h) {
  switch (h) {
    case Hostile::DeepJson: return "deep JSON";
    case Hostile::Bomb: return "decompression bomb";
    case Hostile::Endless: return "endless body";
    case Hostile::Trickle: return "trickled body";
    case Hostile::NotJson: return "not JSON";
  }
  return "?";
}

const std::string& gzip_bomb() {
  static const std::string bomb = [] {
    z_stream z{};
    // Window bits 15 is the largest window, and adding 16 makes zlib write a gzip wrapper instead
    // of its own.
    if (deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("zlib");
    const std::string zeros(1 << 20, '\0');
    std::string out;
    char buf[1 << 16];
    // The same 1 MiB of zeros is fed 1024 times, giving 1 GiB of input without ever holding it;
    // only the last round finishes the stream.
    for (int i = 0; i < 1024; ++i) {
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
      z.avail_in = static_cast<uInt>(zeros.size());
      int flush = i == 1023 ? Z_FINISH : Z_NO_FLUSH;
      // A completely filled buffer may mean more output is pending, so deflate runs again until it
      // leaves room.
      do {
        z.next_out = reinterpret_cast<Bytef*>(buf);
        z.avail_out = sizeof buf;
        deflate(&z, flush);
        out.append(buf, sizeof buf - z.avail_out);
      } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    return out;
  }();
  return bomb;
}

namespace {

std::string deep_json() {
  constexpr size_t kLevels = 100000;
  return std::string(kLevels, '[') + std::string(kLevels, ']');
}

// Repeats send because one call may take only part of the data. MSG_NOSIGNAL turns a departed
// client into a false return instead of a SIGPIPE that would end the process; the unending modes
// stop on that false.
bool put(int fd, const std::string& s) {
  size_t at = 0;
  while (at < s.size()) {
    ssize_t n = ::send(fd, s.data() + at, s.size() - at, MSG_NOSIGNAL);
    if (n <= 0) return false;
    at += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

struct HostileHttp::Impl {
  int fd = -1;
  uint16_t port = 0;
  std::atomic<Hostile> mode{Hostile::DeepJson};
  std::atomic<size_t> requests{0};
  std::mutex mu;
  std::condition_variable wake;
  bool stopping = false;
  std::set<int> open;
  std::vector<std::thread> threads;
  std::thread acceptor;

  // Waits a second or until stopped; false when stopped.
  bool second() {
    std::unique_lock lk(mu);
    // The predicate keeps a spurious wakeup from cutting the second short, and catches a stop
    // flagged before the wait began.
    return !wake.wait_for(lk, std::chrono::seconds(1), [&] { return stopping; });
  }

  // Reads the request head and as much body as it announces.
  bool read_request(int c) {
    std::string req;
    char buf[4096];
    size_t head_end;
    // Searches everything received so far, so a blank line split across two reads is still found.
    while ((head_end = req.find("\r\n\r\n")) == std::string::npos) {
      ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0 || req.size() > (1 << 20)) return false;
      req.append(buf, static_cast<size_t>(n));
    }
    size_t want = 0;
    // Both spellings are 17 characters with the leading CRLF and the colon, hence the offset;
    // stoul skips the space and stops at the CR. Without a match, no body is awaited.
    for (const char* name : {"\r\nContent-Length:", "\r\ncontent-length:"})
      if (size_t at = req.find(name); at != std::string::npos) want = std::stoul(req.substr(at + 17));
    // Body bytes that arrived with the head count too: 150 bytes received with the blank line at
    // 100 leaves 46. Later body bytes are counted and dropped.
    size_t have = req.size() - head_end - 4;
    while (have < want) {
      ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) return false;
      have += static_cast<size_t>(n);
    }
    return true;
  }

  void serve(int c) {
    if (read_request(c)) {
      ++requests;
      const std::string ok = "HTTP/1.1 200 OK\r\nConnection: close\r\n";
      switch (mode.load()) {
        case Hostile::DeepJson: {
          static const std::string body = deep_json();
          put(c, ok + "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
                     body);
          break;
        }
        case Hostile::Bomb: {
          const std::string& body = gzip_bomb();
          put(c, ok + "Content-Type: application/json\r\nContent-Encoding: gzip\r\nContent-Length: " +
                     std::to_string(body.size()) + "\r\n\r\n" + body);
          break;
        }
        case Hostile::Endless: {
          const std::string piece(1 << 16, '[');
          // With no length given, the body lasts until the connection closes, so the client cannot
          // tell how much is coming.
          if (put(c, ok + "Content-Type: application/json\r\n\r\n"))
            while (put(c, piece)) {
            }
          break;
        }
        case Hostile::Trickle:
          if (put(c, ok + "Content-Type: application/json\r\n\r\n"))
            while (second() && put(c, "[")) {
            }
          break;
        case Hostile::NotJson: {
          const std::string body = "<!doctype html><title>502</title><h1>Bad gateway</h1>";
          put(c, ok + "Content-Type: text/html\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
          break;
        }
      }
    }
    // Erasing and closing under one lock keeps the destructor from shutting down a descriptor
    // number that has already been reused.
    std::lock_guard lk(mu);
    if (open.erase(c)) ::close(c);
  }
};

HostileHttp::HostileHttp() : impl_(std::make_unique<Impl>()) {
  auto& im = *impl_;
  im.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  // The zeroed address asks for port 0, so the kernel picks a free one and getsockname reads it
  // back.
  if (im.fd < 0 || ::bind(im.fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(im.fd, 64) != 0 ||
      ::getsockname(im.fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    throw std::runtime_error("hostile server: cannot listen");
  im.port = ntohs(a.sin_port);
  im.acceptor = std::thread([&im] {
    for (;;) {
      int c = ::accept4(im.fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) return;  // shut down
      // Registration and stopping exclude each other: either the destructor finds this socket in
      // the set, or this thread sees the flag and closes it.
      std::lock_guard lk(im.mu);
      if (im.stopping) {
        ::close(c);
        return;
      }
      im.open.insert(c);
      im.threads.emplace_back([&im, c] { im.serve(c); });
    }
  });
}

HostileHttp::~HostileHttp() {
  auto& im = *impl_;
  {
    std::lock_guard lk(im.mu);
    im.stopping = true;
    // Shutdown wakes a worker blocked in recv or send, yet leaves the descriptor for that worker
    // to close.
    for (int c : im.open) ::shutdown(c, SHUT_RDWR);
  }
  im.wake.notify_all();
  ::shutdown(im.fd, SHUT_RDWR);
  // The acceptor goes first so the thread list can no longer grow while it is walked. The lock is
  // released by now, as each worker needs it to finish.
  im.acceptor.join();
  for (auto& t : im.threads) t.join();
  for (int c : im.open) ::close(c);
  ::close(im.fd);
}

std::filesystem::path write_hostile_endpoints(const std::filesystem::path& dir, const std::vector<std::string>& entries,
                                              const std::string& peer) {
  nlohmann::json o = nlohmann::json::object();
  // Values that are not web addresses are left out of the file. The entry's name becomes the path,
  // and the named entries are written afterwards so they win.
  for (const auto& [name, value] : core::all_endpoints())
    if (value.starts_with("http://") || value.starts_with("https://")) o[name] = "http://127.0.0.1:1/" + name;
  for (const auto& e : entries) o[e] = peer;
  auto file = dir / "endpoints.json";
  std::ofstream(file) << o.dump();
  return file;
}

// Resident KiB of `root` and every process below it.
long process_tree_kib(pid_t root) {
  std::map<pid_t, pid_t> parent;
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    const std::string name = e.path().filename();
    if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    std::ifstream in(e.path() / "stat");
    std::string line;
    if (!std::getline(in, line)) continue;
    // The command name sits in parentheses and may itself hold spaces or parentheses, so fields
    // are counted from the last closing one.
    auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    pid_t ppid = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) == 2) parent[std::stoi(name)] = ppid;
  }
  long total = 0;
  for (const auto& [pid, pp] : parent) {
    bool inside = false;
    // Climbs the parent links until it meets the root, process 1 or a parent not in the snapshot.
    // With 30 under 20 under 10, root 10 counts all three.
    for (pid_t p = pid; p > 1 && !inside; p = parent.count(p) ? parent[p] : 0) inside = p == root;
    if (!inside) continue;
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string l;
    // Processes that ended since the scan, or that have no VmRSS line, add nothing.
    while (std::getline(in, l))
      if (l.starts_with("VmRSS:")) total += std::stol(l.substr(6));
  }
  return total;
}

bool process_running(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return false;
  auto close = line.rfind(')');
  // The state letter stands two past the parenthesis: in "42 (sh) S 1" that is index 8 after 6.
  return close != std::string::npos && line.size() > close + 2 && line[close + 2] != 'Z';
}

std::string HostileHttp::url() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }
// A worker loads the mode once, after reading its request, so an answer under way keeps its kind.
void HostileHttp::answer(Hostile h) { impl_->mode = h; }
size_t HostileHttp::requests() const { return impl_->requests; }

}  // namespace ombrix::testkit
