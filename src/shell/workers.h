// The economy and wallet workers: two long-lived threads, "ombrix-econ" and "ombrix-wallet", each
// owning its service's state and running one job at a time from its own unbounded queue. A job
// carries the page that asked; the answer comes back to the UI thread as a PageReply addressed to
// that page. The services themselves sit behind small backends, so the plumbing runs with fakes in
// tests and with "not running" answers when a service's worker is not there to take the job.
#pragma once
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "core/channel.h"
#include "econ/ctx.h"
#include "shell/event.h"
#include "shell/mail_worker.h"
#include "shell/post.h"
#include "wallet/dispatch.h"

namespace ombrix::shell {

// ---- economy

// The economy's own requests and operation names (econ::econ_op_name).
namespace econ_req = econ::req;
using EconRequest = econ::EconRequest;

struct EconJob {
  std::optional<PageRef> page;
  EconRequest request;
};

// The economy as its worker sees it. Both run on the worker thread.
struct EconBackend {
  // The first status object, posted bare; none posts nothing.
  std::function<std::optional<nlohmann::json>()> first_status;
  // One operation: its value, or the error text.
  std::function<std::expected<nlohmann::json, std::string>(const EconRequest&)> handle;
};
inline constexpr const char* kEconMissing = "The economy service is not running.";
// Answers every job with kEconMissing and posts no first status.
EconBackend econ_missing_backend();
// The device economy: its context is made on the worker thread (market.json, the network, the
// device key), the first status carries the treasury summary, and every job runs through
// econ_handle.
EconBackend econ_device_backend();

// ---- wallet

// The wallet's own operations (refresh, send, execute, import, login status / continue / create /
// restore, logout, lock, passcode submit / set, set network, reveal seed, export key, resolve).
namespace wallet_req = wallet::req;
using WalletRequest = wallet::WalletRequest;

struct WalletJob {
  std::optional<PageRef> page;
  WalletRequest request;
};

// The wallet as its worker sees it. Both run on the worker thread; the backend keeps its own state
// (network, key, session) between calls.
struct WalletBackend {
  // Builds the state and gives the first wallet view, posted bare; none posts nothing.
  std::function<std::optional<nlohmann::json>()> start;
  // One operation: the wallet view (with operation-specific keys), or the error's text.
  std::function<std::expected<nlohmann::json, std::string>(const WalletRequest&)> dispatch;
};
inline constexpr const char* kWalletMissing = "The wallet service is not running.";
// The answer to a mail command while the mail worker does not take jobs.
inline constexpr const char* kMailMissing = "The mail service is not running.";
// Answers every job with kWalletMissing and posts no first view.
WalletBackend wallet_missing_backend();
// The device wallet: its state is made on the worker thread from market.json and the vault (a
// stand-by key when there is no wallet), and every job runs through the wallet's dispatcher.
WalletBackend wallet_device_backend();

// ---- queues and threads

using EconSender = std::shared_ptr<core::Channel<EconJob>>;
using WalletSender = std::shared_ptr<core::Channel<WalletJob>>;

// Queue a job addressed to the current page (current_page(), the page of the event being
// handled). The job is handed back when the worker has ended (or there is none).
std::optional<EconJob> send_econ_job(const EconSender& to, EconRequest request);
std::optional<WalletJob> send_wallet_job(const WalletSender& to, WalletRequest request);

// The thread bodies: the first bare post, then one job at a time until the queue is closed and
// drained. Every answer is a PageReply carrying the job's page; answers the loop no longer takes
// are dropped.
void econ_worker_loop(const EventProxy& proxy, core::Channel<EconJob>& jobs, const EconBackend& backend);
void wallet_worker_loop(const EventProxy& proxy, core::Channel<WalletJob>& jobs, const WalletBackend& backend);

struct WorkerSenders {
  EconSender econ;
  WalletSender wallet;
  MailSender mail;  // started apart (start_mail_worker)
};
// Makes both queues and starts "ombrix-econ", then "ombrix-wallet". A thread that cannot start
// leaves its queue closed, so jobs for it are handed back.
WorkerSenders start_workers(const EventProxy& proxy, EconBackend econ, WalletBackend wallet);

}  // namespace ombrix::shell
