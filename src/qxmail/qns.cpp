#include "qxmail/qns.h"

namespace ombrix::qxmail {

std::optional<core::json> qns_resolve_name(std::string_view) { return std::nullopt; }
std::optional<std::string> qns_reverse(std::string_view) { return std::nullopt; }

}  // namespace ombrix::qxmail
