// The mail job thread "ombrix-mail": the mail commands, the inbox push when a mail page loads and
// the hand-over of the device address run here, one at a time in arrival order, so the relay, the
// gateways and the chain never hold the UI thread. A job carries the page that asked; its answer
// comes back as a PageReply with a MailState for that page.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "core/channel.h"
#include "shell/event.h"
#include "shell/post.h"

namespace ombrix::shell {

namespace mail_req {
struct Send { std::string to, body, asset; };
struct Inbox {};
struct Hood { std::string name; };
struct SetAddress { std::string address; };
}  // namespace mail_req

using MailRequest = std::variant<mail_req::Send, mail_req::Inbox, mail_req::Hood, mail_req::SetAddress>;

struct MailJob {
  std::optional<PageRef> page;
  MailRequest request;
};

// The mail service as the thread sees it: the answer for the page, none for the address hand-over.
struct MailBackend {
  std::function<std::optional<nlohmann::json>(const MailRequest&)> handle;
};
// The host mail API: qoxmail_send, qoxmail_inbox, hood_register and qoxmail_set_address.
MailBackend mail_host_backend();

using MailSender = std::shared_ptr<core::Channel<MailJob>>;

// Queues a job addressed to the current page; the job is handed back when there is no thread.
std::optional<MailJob> send_mail_job(const MailSender& to, MailRequest request);
// One job at a time until the queue is closed and drained.
void mail_worker_loop(const EventProxy& proxy, core::Channel<MailJob>& jobs, const MailBackend& backend);
// Makes the queue and starts "ombrix-mail"; a thread that cannot start leaves the queue closed.
MailSender start_mail_worker(const EventProxy& proxy, MailBackend backend);

}  // namespace ombrix::shell
