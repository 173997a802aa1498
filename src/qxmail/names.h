// The text rules of the mail and name service: `.hood` names, mail handles and recipients.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "qxmail/error.h"

namespace ombrix::qxmail {

// A name is "<label>.hood"; the label (3 to 32 of a-z, 0-9, "-"; no "-" at either end; not
// beginning "0x") may not be reserved. Errors: BadName, ReservedName.
MailResult<std::string> hood_normalize(std::string_view text);
// Trimmed, leading "@" dropped, lower-cased: ends with ".hood" and is longer than 5 bytes.
bool is_hood_name(std::string_view text);
bool is_reserved_hood(std::string_view label);
// EIP-137 namehash with ASCII lower-casing as the only normalisation.
std::array<uint8_t, 32> hood_namehash(std::string_view text);
// "0x" and 64 lower-case hex digits of hood_namehash.
std::string hood_node_text(std::string_view name);
// A handle is 3 to 32 of a-z, 0-9, ".", "_", "-", not beginning "0x", not a `.hood` name.
MailResult<std::string> handle_normalize(std::string_view text);

enum class RecipientKind : uint8_t { Hood, Handle, Account };
struct Recipient {
  RecipientKind kind;
  std::string text;  // canonical: the name, the handle, or "0x" and 40 lower-case hex digits
  bool operator==(const Recipient&) const = default;
};
std::string_view recipient_kind_text(RecipientKind k);  // "hood", "handle", "account"

// Errors: BadAddress, BadName, ReservedName, BadHandle.
MailResult<Recipient> read_recipient(std::string_view text);

// The text with every leading "@" removed.
std::string_view drop_ats(std::string_view text);

}  // namespace ombrix::qxmail
