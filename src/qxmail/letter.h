// Letters: a subject and a body sealed for one recipient's X25519 key (ephemeral-static X25519,
// HKDF-SHA256 bound to the sender and recipient texts, ChaCha20-Poly1305), and their packed JSON
// text, which is the published blob.
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qxmail/error.h"
#include "qxmail/identity.h"
#include "qxmail/names.h"

namespace ombrix::qxmail {

// The HKDF salt of every letter key.
inline constexpr std::string_view kLetterLabel = "bostel-quint-j7";

// A UTC instant with nanoseconds.
struct UtcTime {
  int64_t secs = 0;    // Unix seconds (floor)
  uint32_t nanos = 0;  // 0 to 999,999,999
  auto operator<=>(const UtcTime&) const = default;
};
// RFC 3339 in UTC: seconds, then a 3-, 6- or 9-digit fraction (the shortest exact; none at zero), "Z".
std::string format_rfc3339(UtcTime t);
// Any RFC 3339 date-time with any offset, as the equal UTC instant; nothing when malformed.
std::optional<UtcTime> parse_rfc3339(std::string_view text);
UtcTime utc_now();

struct SealedLetter {
  std::string from;  // "@" + sender text
  std::string to;    // "@" + recipient's canonical text
  std::vector<uint8_t> ct;  // ciphertext then the 16-byte tag
  Key32 eph{};
  Key32 from_pk{};   // 32 zero bytes when a read letter had no usable one
  UtcTime sent_at;
  std::array<uint8_t, 12> nonce{};
};

struct OpenedLetter {
  std::string from, to, subject, body;
  UtcTime sent_at;
};

// The optional fixed draws of a seal, for test vectors; normally both come from the random source.
struct SealDraws {
  const core::SecretBytes<32>* eph_secret = nullptr;
  const std::array<uint8_t, 12>* nonce = nullptr;
  const UtcTime* sent_at = nullptr;
};

core::SecretBytes<32> derive_letter_key(const core::SecretBytes<32>& shared, std::string_view sender,
                                        std::string_view recipient);
// The sender text: the identity's `.hood` name when it has one, else its handle (no "@").
std::string sender_text(const StoredId& id);
SealedLetter seal_letter(const StoredId& sender, const Recipient& to, const Key32& to_key, std::string_view subject,
                         std::string_view body, const SealDraws& draws = {});
std::string pack_letter(const SealedLetter& letter);
// Every failure is Crypto.
MailResult<SealedLetter> unpack_letter(std::string_view bytes);
// Errors: those of read_recipient for `from` and `to`, or Crypto.
MailResult<OpenedLetter> open_letter(const StoredId& id, const SealedLetter& letter);

}  // namespace ombrix::qxmail
