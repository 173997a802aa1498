// A process-wide locked slot: the last fetched JSON value with its fetch time, served while younger
// than the slot's time limit.
#pragma once
#include <cstdint>
#include <mutex>
#include <optional>

#include <nlohmann/json.hpp>

#include "core/clock.h"

namespace ombrix::core {

class TtlSlot {
 public:
  explicit TtlSlot(uint64_t ttl_ms) : ttl_ms_(ttl_ms) {}

  // The value while it is younger than the limit, else nothing.
  std::optional<nlohmann::json> fresh() const {
    std::lock_guard lk(mu_);
    if (!at_ || !value_) return std::nullopt;
    if (mono_millis() - *at_ >= ttl_ms_) return std::nullopt;
    return value_;
  }
  // The value whatever its age (for "stale while refreshing" readers).
  std::optional<nlohmann::json> any() const {
    std::lock_guard lk(mu_);
    return value_;
  }
  void put(nlohmann::json v) {
    std::lock_guard lk(mu_);
    value_ = std::move(v);
    at_ = mono_millis();
  }
  void clear() {
    std::lock_guard lk(mu_);
    value_.reset();
    at_.reset();
  }

 private:
  mutable std::mutex mu_;
  uint64_t ttl_ms_;
  std::optional<uint64_t> at_;
  std::optional<nlohmann::json> value_;
};

}  // namespace ombrix::core
