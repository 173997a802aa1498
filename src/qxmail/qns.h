// The reads of the on-chain `.hood` registry that recipient resolution and sender checks use.
// No registry contract is known to this build, so both answer none, as the registry client does
// when no registry address is set.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace ombrix::qxmail {

// The name's registry answer ({"record": {..., "x25519": ...}}), or none.
std::optional<core::json> qns_resolve_name(std::string_view name);
// The address's on-chain primary name, or none.
std::optional<std::string> qns_reverse(std::string_view address);

}  // namespace ombrix::qxmail
