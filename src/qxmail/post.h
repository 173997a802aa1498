// The post office: sending a letter (read the recipient, find its key, seal, publish, record,
// deliver), syncing the device's inbox, opening one letter by its content id, and the state the
// mail page shows.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "qxmail/postage.h"
#include "qxmail/store.h"
#include "qxmail/transport.h"

namespace ombrix::qxmail {

struct SendReceipt {
  PostageVoucher voucher;
  PostageQuote postage;
  std::string cid, from, to, body;
  int64_t ts = 0;
  Pin pin = Pin::Local;
};
core::json receipt_json(const SendReceipt& r);

// "@" and the identity's `.hood` name when it has one, else "@" and its handle.
std::string identity_label(const StoredId& id);
// Trimmed, leading "@" dropped, `"*/:<>?\|` replaced by "_".
std::string inbox_folder_name(std::string_view text);
// The texts under which letters reach this device, sorted, without repeats.
std::vector<std::string> inbox_keys(const MailStore& store);

MailResult<SendReceipt> mail_send(MailStore& store, std::string_view to, std::string_view subject,
                                  std::string_view body, std::string_view asset);
// What an inbox sync could not do: the mail relay could not be asked or gave an unreadable
// listing; letters listed for this device whose blobs no source gave.
struct SyncGaps {
  bool relay_failed = false;
  size_t missing = 0;
};
// The device's letters after taking in the new ones; `gaps`, when given, gets what was left out.
std::vector<InboxItem> mail_sync_inbox(MailStore& store, SyncGaps* gaps = nullptr);
MailResult<InboxItem> mail_open_letter(MailStore& store, std::string_view cid);
core::json mail_state(MailStore& store);

core::json hood_record_json(const HoodRecord& r);
core::json name_summary(const MailStore& store);

}  // namespace ombrix::qxmail
