/*
 * Turns the desk's open visits into one receipt with a digest and settles which receipts count
 * toward the pending total. With visits present, earn_submit builds the receipt, empties the
 * window and saves; with none it only promotes held receipts or reports an error. A receipt's
 * value enters the total either at sealing, when the proof exists, or later through
 * promote_held_receipts.
 */
#include "deskstore/earn.h"

#include <algorithm>

#include "core/clock.h"
#include "core/digest.h"

namespace ombrix::desk {

namespace {

// Comparing with the room left under the maximum avoids the wrap that a + b could give.
u128 add_saturating(u128 a, u128 b) { return a > core::U128_MAX - b ? core::U128_MAX : a + b; }

}  // namespace

std::string window_digest(uint64_t id, uint64_t from, uint64_t to, uint32_t visits,
                          const std::vector<std::string>& host_list) {
  std::string text = "ombrix-earn/1\n";
  for (uint64_t n : {id, from, to, static_cast<uint64_t>(visits)}) text += std::to_string(n) + "\n";
  for (const auto& h : host_list) text += h + "\n";
  return core::sha256_hex(text);
}

void promote_held_receipts(Desk& desk) {
  for (auto& r : desk.receipts) {
    if (r.status != "held") continue;
    r.status = "queued";
    desk.pending_usdg_minor = add_saturating(desk.pending_usdg_minor, r.qusd_minor != 0 ? r.qusd_minor : r.usdg_minor);
  }
}

void earn_submit(Desk& desk, bool kyc_proven) {
  uint64_t now = core::unix_secs();
  if (desk.visits.empty()) {
    if (kyc_proven) {
      desk.earn_error.reset();
      promote_held_receipts(desk);
      desk_save(desk);
    } else {
      desk.earn_error = EARN_EMPTY_NO_PROOF;
    }
    return;
  }
  Receipt r;
  r.visits = static_cast<uint32_t>(desk.visits.size());
  r.from = desk.visits.front().ts;
  r.to = desk.visits.front().ts;
  std::vector<std::string> hosts;
  hosts.reserve(desk.visits.size());
  for (const auto& v : desk.visits) {
    if (v.https) ++r.https;
    r.from = std::min(r.from, v.ts);
    r.to = std::max(r.to, v.ts);
    hosts.push_back(v.host);
  }
  // std::unique merges only neighbours, so the sort must come first. Sorting also makes the digest
  // independent of the order of the visits.
  std::sort(hosts.begin(), hosts.end());
  hosts.erase(std::unique(hosts.begin(), hosts.end()), hosts.end());
  if (hosts.size() > RECEIPT_HOSTS_MAX) hosts.resize(RECEIPT_HOSTS_MAX);

  r.id = desk.next_receipt;
  r.ts = now;
  r.hosts = static_cast<uint32_t>(hosts.size());
  r.usdg_minor = static_cast<u128>(r.visits) * MINOR_PER_VISIT;
  r.qusd_minor = r.usdg_minor;
  r.status = kyc_proven ? "queued" : "held";
  r.hash = window_digest(r.id, r.from, r.to, r.visits, hosts);
  r.host_list = std::move(hosts);

  ++desk.next_receipt;
  // The new receipt is already "queued", so the promotion below skips it and its value is added
  // only here.
  if (kyc_proven) desk.pending_usdg_minor = add_saturating(desk.pending_usdg_minor, r.usdg_minor);
  desk.visits.clear();
  desk.receipts.insert(desk.receipts.begin(), std::move(r));
  if (desk.receipts.size() > RECEIPTS_MAX) desk.receipts.resize(RECEIPTS_MAX);
  if (kyc_proven) {
    promote_held_receipts(desk);
    desk.earn_error.reset();
  } else {
    desk.earn_error = EARN_SEALED_NO_PROOF;
  }
  desk_save(desk);
}

}  // namespace ombrix::desk
