// The client of the companion database service ombrixDB: where it is (OMBRIXDB_URL, else the
// "ombrixdb" endpoint), its requests (a fresh client per request, 8 s), the wallet login
// (challenge, EIP-191 signature, one cached bearer token), the EIP-712 Mailcard and SessionGrant
// signatures, and the host's fixed answers when an operation fails.
#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/keccak.h"
#include "core/u128.h"
#include "rhc/address.h"
#include "rhc/signer.h"

namespace ombrix::qxmail {

enum class DbErrorKind { Offline, Server, NeedWallet, Sign };
struct DbError {
  DbErrorKind kind = DbErrorKind::Offline;
  std::string message;  // Server only
};
// "ombrixDB offline", "ombrixDB: " + message, "need device wallet", "sign".
std::string db_error_text(const DbError& e);

template <class T>
using DbResult = std::expected<T, DbError>;

// OMBRIXDB_URL without blanks and trailing '/' when that leaves text, else the endpoint.
std::string db_base_url();
// Letters, digits and "-._~" stay; every other byte becomes %XX (upper-case hex).
std::string db_path_escape(std::string_view segment);

// EIP-712 over the domain {name "ombrixDB", version "1"} and EIP-191 personal-message digests.
core::Hash32 db_domain_separator();
core::Hash32 mailcard_digest(std::string_view handle, const rhc::Address& address, std::string_view x25519,
                             uint64_t updated_at);
core::Hash32 session_grant_digest(const rhc::Address& owner, std::string_view origin, core::u128 cap_usdg,
                                  uint64_t expires_at, uint64_t timestamp);
core::Hash32 eip191_digest(std::string_view text);
// "0x" + r, s and v = recovery id + 27 (130 hex digits); nothing when signing fails.
std::optional<std::string> db_sign(const rhc::DeviceSigner& signer, const core::Hash32& digest);

// The one challenge form the client signs: "ombrixDB login\naddress: <EIP-55 address>\nnonce:
// <16..64 lower-case hex>\nissued: <RFC 3339 UTC time within 5 minutes of now_ms>".
bool db_challenge_acceptable(std::string_view message, std::string_view address, uint64_t now_ms);
// Whether the base URL's host is 127.0.0.1, ::1 or localhost.
bool db_base_is_loopback(std::string_view base);

// Operations (blocking). The authenticated ones load the device key (NeedWallet without one) and
// log in first when no token is cached.
core::json db_health();
core::json db_status();
DbResult<core::json> db_login(const rhc::DeviceSigner& signer);
DbResult<core::json> db_card_get(std::string_view address);
DbResult<core::json> db_card_put(std::string_view handle, std::string_view x25519);
DbResult<core::json> db_mail_index(std::string_view from, std::string_view to, std::string_view cid,
                                   std::string_view asset, std::string_view postage_paid,
                                   const std::optional<std::string>& sealed_subject);
DbResult<core::json> db_inbox(std::string_view address);
DbResult<core::json> db_session_grant(std::string_view origin, core::u128 cap_usdg, uint64_t expires_at);
DbResult<core::json> db_session_get(std::string_view id);
DbResult<core::json> db_earn(std::string_view data, std::string_view nonce);
DbResult<core::json> db_earn_get(std::string_view id);

// Offline: {"ok": true, "online": false, "entries": [], "count": 0, "error": "ombrixDB offline"};
// any other: {"ok": false, "online": true, "error": text}.
core::json db_offline_json(const DbError& e);

// Whether a token is cached; tests drop it between cases.
bool db_has_token();
void db_forget_token();

}  // namespace ombrix::qxmail
