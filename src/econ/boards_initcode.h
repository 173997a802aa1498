// The boards' built-in init code (hex text ending in a line feed); constructor word the QUSD token.
#pragma once
#include <string_view>

namespace ombrix::econ {

std::string_view floorboard_init_hex();
std::string_view listingboard_init_hex();

}  // namespace ombrix::econ
