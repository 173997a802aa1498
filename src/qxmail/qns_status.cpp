/*
 * Builds the name-service status from chain reads on a background thread and answers page requests
 * from what that thread last stored. A request records the wanted address under one mutex and
 * looks in the cache under another; the thread copies the address, makes its node calls with
 * neither lock held, stores the result and pauses. A request for a new address therefore gets the
 * loading answer until a pass for it has ended. Deployment runs on the caller's thread and builds
 * its own status, leaving the cache alone.
 */
#include "qxmail/qns_status.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <mutex>
#include <optional>

#include "core/clock.h"
#include "core/text.h"
#include "core/thread.h"
#include "qxmail/qns.h"
#include "rhc/calls.h"

namespace ombrix::qxmail {

namespace {

// The address is the one the status was built for, which lets a reader tell whether the entry is
// its own.
struct Cached {
  std::string address;
  uint64_t fetched = 0;
  core::json status;
};

std::mutex g_wanted_m;
std::string g_wanted;
std::atomic<bool> g_running{false};
std::atomic<int> g_started{0};
std::mutex g_cache_m;
std::optional<Cached> g_cache;

std::string registry_text(const std::optional<rhc::Address>& reg) {
  return reg ? rhc::checksum_address(*reg) : std::string();
}

// Both the loading answer and the built status start from these defaults, so the page finds the
// same keys in either.
core::json base_object(const std::optional<rhc::Address>& reg) {
  core::json o = core::json::object();
  o["chain_id"] = kQnsChainId;
  o["ens"] = true;
  o["explorer"] = qns_explorer();
  o["faucet"] = qns_faucet();
  o["label"] = "";
  o["live"] = false;
  o["need_deploy"] = false;
  o["need_eth"] = false;
  o["primary"] = "";
  o["qns"] = true;
  o["registry"] = registry_text(reg);
  o["root"] = "";
  o["service"] = "QNS";
  o["tld"] = ".hood";
  o["tld_locked"] = false;
  o["tld_owner"] = "";
  return o;
}

// Twelve seconds; with the settable clock on, until the clock has been moved on that far.
void pause_between_passes() {
  if (!core::test_clock_active()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kQnsStatusIntervalMs));
    return;
  }
  // The settable clock moves only when told to, so short real sleeps poll it; switching it off
  // also ends the wait.
  const uint64_t until = core::unix_millis() + kQnsStatusIntervalMs;
  while (core::test_clock_active() && core::unix_millis() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

void worker_loop() {
  for (;;) {
    std::string wanted;
    {
      std::lock_guard lk(g_wanted_m);
      wanted = g_wanted;
    }
    core::json status = qns_build_status(wanted);
    {
      std::lock_guard lk(g_cache_m);
      g_cache = Cached{wanted, core::unix_secs(), std::move(status)};
    }
    pause_between_passes();
  }
}

}  // namespace

core::json qns_loading_answer(std::string_view address) {
  core::json o = base_object(qns_registry_address());
  o["address"] = std::string(address);
  o["loading"] = true;
  o["ok"] = true;
  return o;
}

void qns_status_worker(std::string_view address) {
  {
    std::lock_guard lk(g_wanted_m);
    g_wanted = std::string(address);
  }
  // The exchange lets one caller through to start the thread. A failed start clears the flag
  // again, so a later request retries.
  if (g_running.exchange(true)) return;
  g_started.fetch_add(1);
  if (!core::spawn_named("qns-status", worker_loop)) g_running.store(false);
}

int qns_status_threads_started() { return g_started.load(); }

core::json qns_status(std::string_view address) {
  qns_status_worker(address);
  {
    std::lock_guard lk(g_cache_m);
    if (g_cache && g_cache->address.size() == address.size() && core::ascii_iequal(g_cache->address, address))
      return g_cache->status;
  }
  return qns_loading_answer(address);
}

core::json qns_build_status(std::string_view address) {
  auto c = qns_rpc();
  auto reg = qns_registry_address();
  const bool live = reg && qns_has_code(c, *reg);
  core::json o = base_object(reg);
  o["live"] = live;
  o["need_deploy"] = !live;
  if (live) {
    if (auto p = qns_reverse(address)) {
      std::string label = *p;
      // "alice.hood" has 10 characters and is cut to 5, giving "alice".
      if (label.size() > 4 && label.ends_with(".hood")) label.resize(label.size() - 5);
      o["primary"] = *p;
      o["label"] = label;
    }
  }
  // Stays true when the address is not 42 characters long or the balance cannot be read; a balance
  // of exactly the floor gives false.
  bool need_eth = true;
  if (address.size() == 42)
    if (auto b = rhc::eth_getBalance(c, std::string(address))) need_eth = *b < kQnsMinBalanceWei;
  o["need_eth"] = need_eth;
  if (live) {
    auto root = qns_owner(c, *reg, qns_root_node());
    auto tld = qns_owner(c, *reg, qns_hood_node());
    if (root) o["root"] = rhc::checksum_address(*root);
    if (tld) o["tld_owner"] = rhc::checksum_address(*tld);
    // Locked means that the registry contract itself owns the `.hood` node.
    o["tld_locked"] = tld && *tld == *reg;
  }
  return o;
}

MailResult<core::json> qns_deploy() {
  auto signer = qns_device_signer();
  if (!signer) return std::unexpected(signer.error());
  auto c = qns_rpc();
  auto reg = qns_registry_address();
  const std::string me = rhc::hex_0x(signer->address());
  if (reg) {
    // A known registry that shows no code is an error, not a reason to deploy a second one.
    if (!qns_has_code(c, *reg)) return fail(MailErrorKind::Rpc);
    core::json o = qns_build_status(me);
    o["ok"] = true;
    o["already"] = true;
    return o;
  }
  auto code = rhc::parse_hex_bytes(core::trim_space(qns_init_hex()));
  if (!code || code->empty()) return fail(MailErrorKind::Io);
  auto hash = qns_send_tx(*signer, c, std::nullopt, *code);
  if (!hash) return std::unexpected(hash.error());
  // The send returns just the hash, so the receipt is fetched here for the new contract's address.
  auto receipt = qns_wait_receipt(c, *hash);
  if (!receipt) return fail(MailErrorKind::Rpc);
  auto ca = receipt->find("contractAddress");
  if (ca == receipt->end() || !ca->is_string()) return fail(MailErrorKind::Rpc);
  auto addr = rhc::parse_address(ca->get<std::string>());
  if (!addr) return fail(MailErrorKind::BadAddress);
  // Must come before the status is built, because that looks the registry up again and finds it
  // through these settings.
  qns_save_settings(*addr, *hash);
  core::json o = qns_build_status(me);
  o["ok"] = true;
  o["tx"] = *hash;
  o["tx_url"] = qns_tx_url(*hash);
  return o;
}

}  // namespace ombrix::qxmail
