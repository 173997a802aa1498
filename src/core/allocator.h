// Tuning of the process-wide allocator, when it is mimalloc (the sanitizer builds keep their own).
#pragma once

namespace ombrix::core {

// Pages mimalloc frees go back to the system at once. By default it waits a little and returns
// them only on a later allocator call of the same thread, so a thread that then rests (the UI
// thread after start-up, a poller between its rounds) keeps them for the life of the process.
// False when mimalloc is not the allocator.
bool return_freed_pages_at_once();

}  // namespace ombrix::core
