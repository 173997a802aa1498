// Named background threads with 2 MiB stacks. Threads are detached: they end with the process.
#pragma once
#include <functional>
#include <string>

namespace ombrix::core {

// Starts `body` on a new detached thread called `name` (cut to 15 bytes, the kernel's limit).
// Returns false when the thread could not be started.
bool spawn_named(const std::string& name, std::function<void()> body);

// The calling thread's name as set by spawn_named ("" for threads we did not start).
std::string current_thread_name();

}  // namespace ombrix::core
