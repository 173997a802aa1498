#include "core/allocator.h"

#include <dlfcn.h>

#include <mimalloc.h>  // the option names only: the functions are looked up at run time

namespace ombrix::core {

namespace {
using OptionSet = void (*)(mi_option_t, long);
using Collect = void (*)(bool);
}  // namespace

bool return_freed_pages_at_once() {
  // Looked up at run time: only the executables link mimalloc, and nothing else names it.
  auto set = reinterpret_cast<OptionSet>(::dlsym(RTLD_DEFAULT, "mi_option_set"));
  auto collect = reinterpret_cast<Collect>(::dlsym(RTLD_DEFAULT, "mi_collect"));
  if (!set || !collect) return false;
  set(mi_option_decommit_delay, 0);
  collect(true);
  return true;
}

}  // namespace ombrix::core
