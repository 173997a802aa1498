// Process-wide state the services keep: caches, slots and the started flags of their threads.
// Each module registers how its state goes back to that of a fresh process, so a host that runs
// many sessions in one process (the test programs run one per case) starts each from a clean
// slate. A held service starts no thread: its start call does nothing while the hold lasts, for a
// host that runs the service's passes itself.
#pragma once
#include <functional>
#include <string_view>

namespace ombrix::core {

// Adds `to_fresh` to the registry; gives true, for a namespace-scope initializer.
bool register_fresh_state(std::function<void()> to_fresh);
// Calls every registered function, then ends every hold.
void return_to_fresh_state();

// Holds the service `name` ("liq", "trenches", "desk-feed") until return_to_fresh_state().
void hold_service(std::string_view name);
bool service_held(std::string_view name);

}  // namespace ombrix::core
