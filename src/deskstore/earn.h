// Browse-to-earn receipts: sealing the open window of visits into a receipt, held until the
// install holds an identity proof and queued for payout after that.
#pragma once
#include <string>

#include "deskstore/desk.h"

namespace ombrix::desk {

inline constexpr u128 MINOR_PER_VISIT = 1000;  // $0.001 in six-decimal minor units
inline constexpr size_t RECEIPT_HOSTS_MAX = 48;

inline constexpr const char* EARN_EMPTY_NO_PROOF = "Seal a window first. Payout still needs KYC.";
inline constexpr const char* EARN_SEALED_NO_PROOF = "Receipt sealed. Payout needs Tallyx KYC on this install.";

// Seals the open window (see earn.cpp); `kyc_proven` is whether a valid identity proof is present.
void earn_submit(Desk& desk, bool kyc_proven);
// Turns every "held" receipt into "queued" and adds its value to the pending total.
void promote_held_receipts(Desk& desk);

// SHA-256 over "ombrix-earn/1\n<id>\n<from>\n<to>\n<visits>\n" and one line per site, as 64
// lower-case hex digits.
std::string window_digest(uint64_t id, uint64_t from, uint64_t to, uint32_t visits,
                          const std::vector<std::string>& host_list);

}  // namespace ombrix::desk
