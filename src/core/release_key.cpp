// The release key this build was configured with (the CMake setting OMBRIX_RELEASE_KEY), alone in
// its file so that a program can be linked with another key without compiling anything else again.
#include "core/endpoints.h"

#ifndef OMBRIX_RELEASE_KEY
#define OMBRIX_RELEASE_KEY ""
#endif

namespace ombrix::core {

std::string_view built_in_release_key() { return OMBRIX_RELEASE_KEY; }

}  // namespace ombrix::core
