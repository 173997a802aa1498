// The services' process-wide state back to that of a fresh process, within a case (between cases
// the test programs' entry does it).
#pragma once
#include <initializer_list>
#include <string_view>

namespace ombrix::testkit {

// Returns every service's state to a fresh process's, then holds the services named.
void start_fresh(std::initializer_list<std::string_view> held = {});

}  // namespace ombrix::testkit
