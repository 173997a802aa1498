// A real local chain node for end-to-end tests: anvil from node_modules, on 127.0.0.1 with a port
// the system picks, ready when its "Listening on" line has been read. Stopped by its pid.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ombrix::testkit {

class Anvil {
 public:
  // Starts the node with `--chain-id`; throws std::runtime_error when it does not come up in 30 s.
  explicit Anvil(uint64_t chain_id);
  ~Anvil();  // SIGTERM, then waits for it
  Anvil(const Anvil&) = delete;
  Anvil& operator=(const Anvil&) = delete;

  std::string url() const;                          // "http://127.0.0.1:<port>"
  const std::vector<std::string>& keys() const;     // the funded dev keys it printed, "0x..."

 private:
  void stop();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The anvil binary inside node_modules of the source tree.
std::string anvil_path();

}  // namespace ombrix::testkit
