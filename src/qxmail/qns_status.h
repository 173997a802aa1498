// The name-service status the page shows (registry live, root and `.hood` owners, the device's
// primary name, whether it needs testnet ETH), served at once from a one-entry cache that the one
// "qns-status" thread rebuilds every 12 seconds for the address asked about last; and the
// registry's deployment when none is known.
#pragma once
#include <string>
#include <string_view>

#include "core/json.h"
#include "qxmail/error.h"

namespace ombrix::qxmail {

inline constexpr uint32_t kQnsStatusIntervalMs = 12000;

// Never waits on the network: the cached status of this address (letter case ignored), else the
// loading answer.
core::json qns_status(std::string_view address);
// Records the wanted address and makes sure the worker runs.
void qns_status_worker(std::string_view address);
core::json qns_build_status(std::string_view address);
core::json qns_loading_answer(std::string_view address);

// The status for the device address with "ok" true and either "already" true (a live registry
// was known, nothing sent) or "tx" and "tx_url" of the deployment.
MailResult<core::json> qns_deploy();

// Tests: how many times the worker thread has been started.
int qns_status_threads_started();

}  // namespace ombrix::qxmail
