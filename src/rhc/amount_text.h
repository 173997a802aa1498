// The one reading of a typed amount's commas, for every page and worker that takes an amount: a
// comma only groups thousands, and a decimal comma is refused rather than read as something else.
#pragma once
#include <expected>
#include <string>
#include <string_view>

namespace ombrix::rhc {

// The refusal of a comma that is not a thousands separator ("0,5", "1,00", ",5", "1,0000").
inline constexpr std::string_view kDecimalComma =
    "use a dot for decimals (0.5); a comma may only separate thousands, as in 1,000.5";

// The amount text trimmed of white space at both ends with its thousands commas taken out. A
// comma is accepted only between groups of digits before the point: a first group of 1 to 3
// digits that does not start with 0 (so "0,500" is refused, not read as 500), then groups of
// exactly 3 ("1,000.5", "12,345,678", "+1,000"). Any other comma is kDecimalComma. A text
// without commas comes back trimmed and otherwise unchanged: the caller still checks its digits.
[[nodiscard]] std::expected<std::string, std::string> amount_without_grouping(std::string_view text);

}  // namespace ombrix::rhc
