// The init code of the system's own contracts, built in as hex text (one text per contract,
// ending in a line feed), and its decoding with appended constructor words.
#pragma once
#include <expected>
#include <string_view>
#include <vector>

#include "econ/error.h"
#include "rhc/abi.h"

namespace ombrix::econ {

// The market (book): constructor word the price, 10^18.
std::string_view market_init_hex();

// The text trimmed, one leading "0x" removed, hex-decoded, then the words appended; a text that
// does not decode fails with EconError::Other(`bad_text`).
[[nodiscard]] std::expected<rhc::Bytes, EconError> init_code_with(std::string_view hex, const std::vector<rhc::Word>& words,
                                                    std::string_view bad_text);

}  // namespace ombrix::econ
