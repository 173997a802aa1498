// Identity attestations: the signed record "id.json" that an outside identity service issues and
// the user places in the data folder, the trusted issuer list from the environment, and the check
// that turns a record into a proof (the EIP-191 signature must recover to a trusted issuer, be
// low-s, and the record must not have expired). Every failure means "no proof"; nothing is logged.
#pragma once
#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ombrix::identity {

// An instant in UTC with nanosecond precision: whole seconds since 1970 (floor) and the fraction.
struct Instant {
  int64_t secs = 0;
  uint32_t nanos = 0;  // 0 .. 999,999,999
  auto operator<=>(const Instant&) const = default;
};

// An RFC 3339 date-time ("Z" or a numeric offset) converted to UTC; nothing for any other text.
std::optional<Instant> parse_rfc3339(std::string_view text);
// The system clock (the settable test clock while one is set).
Instant now();

enum class ClaimKind { AgeOver18, UniqueHuman, SanctionsClear, Jurisdiction };
struct Claim {
  ClaimKind kind;
  std::string jurisdiction;  // only for Jurisdiction
  bool operator==(const Claim&) const = default;
};
// "AgeOver18", "UniqueHuman", "SanctionsClear" or "Jurisdiction:<code>".
std::string claim_text(const Claim& c);

struct Attestation {
  std::string id;
  std::string subject_handle;
  std::vector<Claim> claims;
  uint8_t trust_level = 0;
  std::string nullifier;
  std::string issuer;
  Instant issued_at;
  std::optional<Instant> expires_at;
  std::string sig;
};

// Reads the text of id.json (an object, or a nine-value list in field order). Nothing when it is
// not exactly that.
std::optional<Attestation> parse_attestation(std::string_view text);

// OMBRIX_TALLYX_ISSUER_ADDRESS split at commas, each piece trimmed and ASCII lower-cased, blanks
// dropped. Read anew on every call.
std::vector<std::string> trusted_issuers();

struct IdProof {
  std::string subject_handle;
  std::string id;
  Instant issued_at;
};

enum class IdCheckError { Incomplete, Expired, NoIssuers, BadSignature, UntrustedSigner };

// The eight-line message the issuer signs.
std::string attestation_message(const Attestation& a);
// Keccak-256 of "\x19Ethereum Signed Message:\n" + decimal length + message.
std::array<uint8_t, 32> personal_message_hash(std::string_view message);
// "0x" + 40 lower-case hex digits: the last 20 bytes of Keccak-256 of the 64-byte public key X‖Y.
std::string signer_address(const std::array<uint8_t, 64>& public_key_xy);

// The checks in their fixed order, against the clock `at`.
[[nodiscard]] std::expected<IdProof, IdCheckError> verify_attestation(const Attestation& a, const std::vector<std::string>& issuers,
                                                        Instant at);
[[nodiscard]] std::expected<IdProof, IdCheckError> verify_attestation(const Attestation& a, const std::vector<std::string>& issuers);

// id.json in `dir`, parsed and verified; nothing on any failure (an empty list reads no file).
std::optional<IdProof> load_attestation(const std::filesystem::path& dir, const std::vector<std::string>& issuers);

}  // namespace ombrix::identity
