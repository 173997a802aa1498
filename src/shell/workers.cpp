/*
 * Runs economy and wallet requests on two background threads and turns their results into events
 * for the UI thread. A sender stamps a request with the current page and queues it; the worker
 * loop takes it off, runs the backend and posts the answer wrapped with that same page. The device
 * backends make their service state on the worker thread, which keeps that work off the thread
 * that calls start_workers. Closing a queue is what ends its loop.
 */
#include "shell/workers.h"

#include "core/thread.h"
#include "econ/status.h"
#include "shell/security.h"
#include "rhc/scan/mod.h"
#include "qxmail/qns.h"
#include "wallet/history.h"
#include "wallet/send.h"
#include "wallet/snapshot.h"

namespace ombrix::shell {

using nlohmann::json;

EconBackend econ_missing_backend() {
  return EconBackend{
      [] { return std::optional<json>(); },
      [](const EconRequest&) -> std::expected<json, std::string> { return std::unexpected(std::string(kEconMissing)); },
  };
}

EconBackend econ_device_backend() {
  // Touched only by the worker thread: first_status() runs first there, then handle() per job.
  auto ctx = std::make_shared<std::unique_ptr<econ::EconCtx>>();
  // The outer shared_ptr lets both callables reach one slot that stays empty until the worker
  // thread fills it. std::function needs copyable callables, which capturing the unique_ptr itself
  // would not give.
  auto ensure = [ctx] {
    if (!*ctx) *ctx = std::make_unique<econ::EconCtx>(econ::econ_context_init());
  };
  return EconBackend{
      [ctx, ensure] {
        ensure();
        return std::optional<json>(econ::econ_status_with_treasury(**ctx));
      },
      [ctx, ensure](const EconRequest& r) -> std::expected<json, std::string> {
        ensure();
        auto v = econ::econ_handle(**ctx, r);
        if (!v) return std::unexpected(std::move(v.error().second));
        return std::move(*v);
      },
  };
}

WalletBackend wallet_missing_backend() {
  return WalletBackend{
      [] { return std::optional<json>(); },
      [](const WalletRequest&) -> std::expected<json, std::string> {
        return std::unexpected(std::string(kWalletMissing));
      },
  };
}

WalletBackend wallet_device_backend() {
  // Touched only by the worker thread: start() runs first there, then dispatch() for each job.
  auto ctx = std::make_shared<std::unique_ptr<wallet::WalletCtx>>();
  // The mainnet activity's second source: the explorer's address view, in process.
  wallet::set_scan_api([](std::string_view kind, std::string_view query) { return rhc::scan::scan_api(kind, query); });
  // Names resolve in the one registry the mail and name pages use too.
  wallet::set_name_registry([] { return qxmail::qns_registry_address(); });
  // start() replaces whatever context is in the slot, while dispatch() makes one only when the
  // slot is empty, so state held between jobs is kept.
  return WalletBackend{
      [ctx] {
        *ctx = std::unique_ptr<wallet::WalletCtx>(new wallet::WalletCtx(wallet::new_wallet_ctx()));
        return std::optional<json>(wallet::wallet_snapshot(**ctx));
      },
      [ctx](const WalletRequest& r) -> std::expected<json, std::string> {
        if (!*ctx) *ctx = std::unique_ptr<wallet::WalletCtx>(new wallet::WalletCtx(wallet::new_wallet_ctx()));
        auto v = wallet::wallet_dispatch(**ctx, r);
        if (!v) return std::unexpected(wallet::wallet_error_text(v.error()));
        return std::move(*v);
      },
  };
}

// An empty result means the queue took the job. The page is read here, while its event is being
// handled, because another page may be current by the time the worker gets to the job.
std::optional<EconJob> send_econ_job(const EconSender& to, EconRequest request) {
  EconJob job{current_page(), std::move(request)};
  if (!to) return job;
  return to->send(std::move(job));
}

std::optional<WalletJob> send_wallet_job(const WalletSender& to, WalletRequest request) {
  WalletJob job{current_page(), std::move(request)};
  if (!to) return job;
  return to->send(std::move(job));
}

namespace {

// The request, not the result, picks the kind of event. Failure is tested first, so an error from
// a Read or a bid becomes an EconErr with the operation's name and never reaches the cases below.
UserEvent econ_answer(const EconRequest& r, std::expected<json, std::string> result) {
  using namespace econ_req;
  if (!result) return make_event(ev::EconErr{econ::econ_op_name(r), std::move(result.error())});
  if (std::holds_alternative<Read>(r)) return make_event(ev::EconReading{std::move(*result)});
  if (std::holds_alternative<OutbidStatus>(r) || std::holds_alternative<OutbidBid>(r) ||
      std::holds_alternative<OutbidDeploy>(r))
    return make_event(ev::OutbidState{std::move(*result)});
  if (std::holds_alternative<QuzListStatus>(r) || std::holds_alternative<QuzListPay>(r) ||
      std::holds_alternative<QuzListDeploy>(r))
    return make_event(ev::QuzListState{std::move(*result)});
  return make_event(ev::EconState{std::move(*result)});
}

UserEvent reply(std::optional<PageRef> page, UserEvent answer) {
  return make_event(ev::PageReply{std::move(page), std::make_shared<UserEvent>(std::move(answer))});
}

}  // namespace

void econ_worker_loop(const EventProxy& proxy, core::Channel<EconJob>& jobs, const EconBackend& backend) {
  // Posted before the first recv, so jobs queued meanwhile wait and their answers follow the first
  // status.
  if (auto first = backend.first_status()) (void)post_event(proxy, make_event(ev::EconState{std::move(*first)}));
  while (auto job = jobs.recv()) {
    // The request's type and name are still needed after handle() has run, so the job keeps its
    // request and only the page is moved out.
    UserEvent answer = econ_answer(job->request, backend.handle(job->request));
    (void)post_event(proxy, reply(std::move(job->page), std::move(answer)));  // dropped when the loop is gone
  }
}

void wallet_worker_loop(const EventProxy& proxy, core::Channel<WalletJob>& jobs, const WalletBackend& backend) {
  if (auto first = backend.start()) (void)post_event(proxy, make_event(ev::WalletState{std::move(*first)}));
  while (auto job = jobs.recv()) {
    auto result = backend.dispatch(job->request);
    // A success is a WalletState whatever was asked, so no choice by request type is needed as in
    // econ_answer.
    UserEvent answer = result ? make_event(ev::WalletState{std::move(*result)})
                              : make_event(ev::WalletError{std::move(result.error())});
    (void)post_event(proxy, reply(std::move(job->page), std::move(answer)));
  }
}

WorkerSenders start_workers(const EventProxy& proxy, EconBackend econ, WalletBackend wallet) {
  // Both queues exist before their threads, so a job sent early simply waits.
  WorkerSenders s{std::make_shared<core::Channel<EconJob>>(), std::make_shared<core::Channel<WalletJob>>(), {}};
  // The threads are never joined; they end with the process.
  if (!core::spawn_named("ombrix-econ", [proxy, q = s.econ, b = std::move(econ)] { econ_worker_loop(proxy, *q, b); }))
    s.econ->close();
  // The thread holds its own reference to the queue and its own proxy and backend, because it goes
  // on running after this call returns.
  if (!core::spawn_named("ombrix-wallet",
                         [proxy, q = s.wallet, b = std::move(wallet)] { wallet_worker_loop(proxy, *q, b); }))
    s.wallet->close();
  return s;
}

}  // namespace ombrix::shell
