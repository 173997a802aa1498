// Small text helpers shared by the modules: Unicode white space at the ends, ASCII case, counting
// UTF-8 characters, page text made fit for a dialog, and decimal numbers written as text.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ombrix::core {

// Removes Unicode white space (the White_Space property: tab to CR, space, NEL, NBSP, the
// U+2000 block spaces, line and paragraph separators, ...) at both ends.
std::string_view trim_space(std::string_view s);
// ASCII letters to lower (upper) case; every other byte unchanged.
std::string ascii_lower(std::string_view s);
std::string ascii_upper(std::string_view s);
// Removes the bytes of `set` at both ends ("\t " for blanks, kAsciiSpace for the C locale's space).
std::string_view trim_bytes(std::string_view s, std::string_view set);
inline constexpr std::string_view kAsciiSpace = " \t\n\v\f\r";
constexpr bool is_ascii_space(char c) { return c != '\0' && kAsciiSpace.find(c) != std::string_view::npos; }
// Equal when only ASCII letter case differs.
bool ascii_iequal(std::string_view a, std::string_view b);
// Standard base64 (RFC 4648: "+", "/" and "=" padding), no line breaks.
std::string base64(std::string_view bytes);
// The first `n` characters (Unicode scalar values) of a UTF-8 text; a stray byte counts as one.
std::string first_chars(std::string_view s, size_t n);

// The length of the well-formed UTF-8 character at s[i] (1 to 4), or 0 when it is not one.
size_t utf8_char_len(std::string_view s, size_t i);
// Whether the bytes are well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool valid_utf8(std::string_view s);

// An outside or typed field as a question shows it: line breaks, line and paragraph separators
// and other control characters become blanks; characters that draw nothing or reorder the text
// (zero-width, direction marks, overrides and isolates, U+061C, U+2060 to U+2064, U+FEFF, soft
// hyphen, tags) are shown escaped ("<U+202E>") so they can neither hide nor turn what is shown;
// invalid UTF-8 becomes U+FFFD. A field longer than `cap` characters (an escape counts by its
// length) keeps its head and tail around "…", so no field can push the rest of the question out of
// sight.
std::string prompt_field(std::string_view text, size_t cap = 96);

// A number written in plain decimal notation ("12", "-0.5", ".25", "1e-3"), or nothing: no blanks,
// no hexadecimal, no "inf" or "nan", and nothing beyond the range of a double. Outside services send
// figures as text; this is how they are read.
std::optional<double> decimal_number(std::string_view s);
// One double through a printf format ("%.1fK"), whatever its length: a fixed buffer would cut the
// digits of a huge value and drop its unit.
std::string printf_double(const char* format, double v);

}  // namespace ombrix::core
