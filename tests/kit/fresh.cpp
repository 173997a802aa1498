/*
 * Resets the process-wide service state first, then holds each named service in turn.
 */
#include "kit/fresh.h"

#include "core/fresh_state.h"

namespace ombrix::testkit {

void start_fresh(std::initializer_list<std::string_view> held) {
  core::return_to_fresh_state();
  for (auto name : held) core::hold_service(name);
}

}  // namespace ombrix::testkit
