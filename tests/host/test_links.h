// The host tests' stand-in for what the shell hands the host: a caller is trusted when it carries
// kTestToken in X-Ombrix-Client; the wallet's lock state and the dialog are what the test sets.
#pragma once
#include <string_view>
#include <utility>
#include <vector>

#include "host/links.h"

namespace ombrix::host::test {

inline constexpr std::string_view kTestToken = "host-test-token";

inline std::vector<platform::Header> trusted_headers() { return {{"X-Ombrix-Client", std::string(kTestToken)}}; }

// Installs `links` with the test token's caller check in place of theirs.
inline void install_links(ShellLinks links = {}) {
  links.request_trusted = [](const ApiRequest& r) { return r.header("x-ombrix-client") == kTestToken; };
  set_shell_links(std::move(links));
}

}  // namespace ombrix::host::test
