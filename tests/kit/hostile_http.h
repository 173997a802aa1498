// A loopback server that plays a hostile outside service: every request, whatever its method and
// path, gets the answer set with answer(). It listens on 127.0.0.1 on a port the system picks, serves
// each connection on its own thread, and closes every connection after one answer.
//
//   testkit::HostileHttp peer;
//   peer.answer(testkit::Hostile::Bomb);
//   ... point an endpoint at peer.url() ...
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace ombrix::testkit {

enum class Hostile {
  DeepJson,  // 200, 100,000 nested arrays (about 200 KB)
  Bomb,      // 200, gzip: 1 MiB on the wire, 1 GiB of zeros once decoded
  Endless,   // 200 without a length, a body sent as fast as it is read, never ending
  Trickle,   // 200 without a length, then one byte of body a second, never ending
  NotJson,   // 200 with an HTML page where JSON was expected
};
inline constexpr Hostile kHostileAnswers[] = {Hostile::DeepJson, Hostile::Bomb, Hostile::Endless, Hostile::Trickle,
                                              Hostile::NotJson};
const char* hostile_name(Hostile h);

class HostileHttp {
 public:
  HostileHttp();  // listening when it returns; throws std::runtime_error otherwise
  ~HostileHttp(); // closes every connection and joins its threads
  HostileHttp(const HostileHttp&) = delete;
  HostileHttp& operator=(const HostileHttp&) = delete;

  std::string url() const;  // "http://127.0.0.1:<port>", no trailing slash
  void answer(Hostile h);   // for requests from now on (DeepJson until set)
  size_t requests() const;  // requests read so far

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The gzip bytes of Hostile::Bomb (made once per process).
const std::string& gzip_bomb();

// Writes `dir`/endpoints.json for the browser: every outside address of the table at a closed
// loopback port, but the `entries` at `peer`. Returns the file's path.
std::filesystem::path write_hostile_endpoints(const std::filesystem::path& dir, const std::vector<std::string>& entries,
                                              const std::string& peer);

// Resident KiB of `root` and every process below it (the browser and its web processes).
long process_tree_kib(pid_t root);
// Whether `pid` exists and has not ended (a zombie has ended).
bool process_running(pid_t pid);

}  // namespace ombrix::testkit
