// Tuning of the process-wide allocator, when it is mimalloc (the sanitizer builds keep their own).
#pragma once

namespace ombrix::core {

// From now on, pages mimalloc frees go back to the system at once, and the calling thread's freed
// pages go back now. By default it waits a little and returns them only on a later allocator call
// of the same thread, so a thread that then rests (the UI thread after start-up, a poller between
// its rounds) keeps them for the life of the process. Meant for the end of start-up: while it
// allocates and frees at full speed, returning pages at once would slow it. False when mimalloc is
// not the allocator.
bool return_freed_pages_at_once();

}  // namespace ombrix::core
