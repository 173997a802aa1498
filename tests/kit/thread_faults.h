// Thread starts that fail, as when the system has no threads left. Only the threads the product
// names (core::spawn_named, which gives each its own stack size) fail; the test servers' threads
// start as usual. Linked into a program with the target ombrix_thread_faults.
#pragma once

namespace ombrix::testkit {

// The next `n` named thread starts fail; gives how many failures of the earlier setting were
// still unspent.
int fail_thread_starts(int n);

}  // namespace ombrix::testkit
