// The passcode record `passcode.json` and its hash: an iterated HMAC-SHA256 keyed by the salt
// (not PBKDF2): U1 = HMAC(salt, code || tag), U(i+1) = HMAC(salt, U(i) || i as 4 bytes LE), the
// hash is U(n).
#pragma once
#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ombrix::wallet {

inline constexpr std::string_view kPasscodeTag = "larkin-dew-k4";
inline constexpr uint32_t kPasscodeIters = 120000;

std::array<uint8_t, 32> passcode_hash(std::span<const uint8_t> salt, std::string_view code, uint32_t iters);

// Exactly four ASCII digits.
bool passcode_well_formed(std::string_view code);

struct PasscodeRecord {
  std::vector<uint8_t> salt;
  std::vector<uint8_t> hash;  // any length when read; only 32 bytes can ever match
  uint32_t iters = kPasscodeIters;  // a stored 0 is read as 120000
};

// The file's text: the four members in the order v, salt, hash, iters, two-space indentation, no
// final line break.
std::string passcode_record_text(const PasscodeRecord& r);
// Nothing when the text is not the record: members missing or repeated, a wrong tag, hex that is
// not hex, iters not an unsigned 32-bit number, content after the object. Other members are ignored.
std::optional<PasscodeRecord> parse_passcode_record(std::string_view text);

// Writes the record through a "passcode-<16 hex>.tmp" sibling and a replace that reaches the disk.
[[nodiscard]] std::expected<void, std::string> write_passcode_file(const std::filesystem::path& path, const PasscodeRecord& r);

// True only when the stored hash is 32 bytes and every byte matches; looks at all 32 bytes.
bool passcode_matches(const PasscodeRecord& r, std::string_view code);

}  // namespace ombrix::wallet
