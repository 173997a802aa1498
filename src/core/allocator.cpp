#include "core/allocator.h"

#include <dlfcn.h>

namespace ombrix::core {

namespace {
// mimalloc 2.0's mi_option_decommit_delay (read as MIMALLOC_DECOMMIT_DELAY, formerly RESET_DELAY).
constexpr int kDecommitDelay = 15;
using OptionSet = void (*)(int, long);
using Collect = void (*)(bool);
}  // namespace

bool return_freed_pages_at_once() {
  // Looked up at run time: only the executables link mimalloc, and nothing else names it.
  auto set = reinterpret_cast<OptionSet>(::dlsym(RTLD_DEFAULT, "mi_option_set"));
  auto collect = reinterpret_cast<Collect>(::dlsym(RTLD_DEFAULT, "mi_collect"));
  if (!set || !collect) return false;
  set(kDecommitDelay, 0);
  collect(true);
  return true;
}

}  // namespace ombrix::core
