// The host's side of the mail: the one open mail store behind the mail lock, the routes under
// "/qoxmail/api/" (the name-service ones are in host/qns.h), the error object of a MailError, and
// the signing of postage vouchers with the device key.
#pragma once
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "host/worker.h"
#include "qxmail/error.h"
#include "qxmail/postage.h"
#include "qxmail/store.h"

namespace ombrix::host {

// Runs `fn` with the open store while holding the mail lock (not re-entrant); the first caller
// opens the store.
void with_mail_store(const std::function<void(qxmail::MailStore&)>& fn);

// Where the store opens when the data folder's mail folder cannot: the private temporary folder
// "ombrix-qoxmail" (core::private_temp_dir), else a fresh folder made for this run; empty when
// neither can be made.
std::filesystem::path mail_fallback_folder();

// {"ok": false, "error": text, the five flags, "faucet"}.
core::json mail_error_json(const qxmail::MailError& e);

// "qoxmail-postage-v1|chain_id|from|to|cid|asset|amount|nonce|deadline".
std::string voucher_message(const qxmail::PostageVoucher& v);
// The voucher object, signed with the device key when there is one: "from" becomes the device
// address when empty or a name, "sig" is "0x" + r, s and the recovery id (130 hex digits).
core::json sign_postage_voucher(qxmail::PostageVoucher v);

// The page command and route operations.
core::json qoxmail_send(std::string_view to, std::string_view body, std::string_view asset);
core::json qoxmail_inbox();
void qoxmail_set_address(std::string_view text);

// Path after "/qoxmail/api/", the method and the raw body.
ApiResponse qoxmail_route(std::string_view path, std::string_view method, std::string_view body);
// The companion database routes: path after "/qoxmail/api/", beginning with "db".
ApiResponse mail_db_route(std::string_view path, std::string_view method, std::string_view body);

}  // namespace ombrix::host
