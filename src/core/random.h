// The operating system's random source. A failure to read it is fatal (the process ends).
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace ombrix::core {

void random_fill(std::span<uint8_t> out);
std::vector<uint8_t> random_bytes(size_t n);
// A version-4 UUID in its 36-character lower-case text form.
std::string random_uuid();

}  // namespace ombrix::core
