/*
 * Keeps one mutex-guarded registry of reset functions, which stay registered for good, and held
 * service names, which last until the next reset.
 */
#include "core/fresh_state.h"

#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace ombrix::core {

namespace {

struct Registry {
  std::mutex mu;
  std::vector<std::function<void()>> resets;
  std::set<std::string, std::less<>> held;
};

// Never destroyed: services still at work at exit may ask whether they are held.
Registry& registry() {
  // Built on first call, so initializers in different source files can register in any order.
  static auto* r = new Registry;
  return *r;
}

}  // namespace

bool register_fresh_state(std::function<void()> to_fresh) {
  auto& r = registry();
  std::lock_guard lk(r.mu);
  r.resets.push_back(std::move(to_fresh));
  return true;
}

void return_to_fresh_state() {
  auto& r = registry();
  std::vector<std::function<void()>> resets;
  {
    std::lock_guard lk(r.mu);
    // Copied so the functions run unlocked; one calling service_held() would otherwise deadlock on
    // mu.
    resets = r.resets;
  }
  for (auto& f : resets) f();
  std::lock_guard lk(r.mu);
  // Cleared last, so holds still stand while the resets run.
  r.held.clear();
}

void hold_service(std::string_view name) {
  auto& r = registry();
  std::lock_guard lk(r.mu);
  r.held.emplace(name);
}

bool service_held(std::string_view name) {
  auto& r = registry();
  std::lock_guard lk(r.mu);
  return r.held.contains(name);
}

}  // namespace ombrix::core
