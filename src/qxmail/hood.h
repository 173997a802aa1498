// The local side of the `.hood` names: claiming a name for this device (on chain first, then the
// local registry, the record's blob and the identity's mail name), and the lookups of the local
// registry by name or address.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "qxmail/postage.h"
#include "qxmail/store.h"

namespace ombrix::qxmail {

struct HoodClaim {
  std::string name, node, owner;
  PostageQuote postage;
  PostageVoucher voucher;
  std::string tx, tx_url, registry;
  bool already = false;
};
// The claim object, members sorted; `voucher` as voucher_json gives it.
core::json hood_claim_json(const HoodClaim& c, const core::json& voucher);

// Errors: those of hood_normalize, BadAddress, NameTaken, and the registration's own.
MailResult<HoodClaim> hood_claim(MailStore& store, std::string_view text);
// Records the claimed name locally; each failure only skips the registry part. The identity's
// `hood` becomes the name in every case.
void hood_record_local(MailStore& store, const std::string& name, std::string_view x25519_hex);

std::optional<core::json> hood_resolve(const MailStore& store, std::string_view text);
std::optional<std::string> hood_reverse_lookup(const MailStore& store, std::string_view text);
std::optional<std::string> hood_primary_name(const MailStore& store, std::string_view address);

}  // namespace ombrix::qxmail
