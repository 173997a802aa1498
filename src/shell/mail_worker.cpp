/*
 * Runs mail requests on one background thread and returns the answers to the UI as events.
 * start_mail_worker makes the shared queue, send_mail_job tags a request with the current page and
 * queues it, and mail_worker_loop passes it to the backend and posts any answer to that page.
 */
#include "shell/mail_worker.h"

#include "core/thread.h"
#include "host/qns.h"
#include "host/qoxmail_api.h"
#include "shell/security.h"

namespace ombrix::shell {

using nlohmann::json;

MailBackend mail_host_backend() {
  return MailBackend{[](const MailRequest& r) -> std::optional<json> {
    if (auto* s = std::get_if<mail_req::Send>(&r)) return host::qoxmail_send(s->to, s->body, s->asset);
    if (std::holds_alternative<mail_req::Inbox>(r)) return host::qoxmail_inbox();
    if (auto* h = std::get_if<mail_req::Hood>(&r)) return host::hood_register(h->name);
    host::qoxmail_set_address(std::get<mail_req::SetAddress>(r).address);
    return std::nullopt;
  }};
}

std::optional<MailJob> send_mail_job(const MailSender& to, MailRequest request) {
  MailJob job{current_page(), std::move(request)};
  // A null sender is treated like a missing thread: the caller gets the job back.
  if (!to) return job;
  return to->send(std::move(job));
}

void mail_worker_loop(const EventProxy& proxy, core::Channel<MailJob>& jobs, const MailBackend& backend) {
  while (auto job = jobs.recv()) {
    auto answer = backend.handle(job->request);
    // The address hand-over returns nothing, so no event is posted for it.
    if (!answer) continue;
    auto inner = std::make_shared<UserEvent>(make_event(ev::MailState{std::move(*answer)}));
    (void)post_event(proxy, make_event(ev::PageReply{std::move(job->page), std::move(inner)}));
  }
}

MailSender start_mail_worker(const EventProxy& proxy, MailBackend backend) {
  auto q = std::make_shared<core::Channel<MailJob>>();
  // The thread is never joined; it ends with the process.
  if (!core::spawn_named("ombrix-mail", [proxy, q, b = std::move(backend)] { mail_worker_loop(proxy, *q, b); }))
    q->close();
  // Returned even when the spawn failed; callers then hold a closed queue, not a null one.
  return q;
}

}  // namespace ombrix::shell
