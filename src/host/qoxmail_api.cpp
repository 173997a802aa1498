/*
 * Keeps the one mail store of the process and answers the mail routes from it. qoxmail_route hands
 * "qns" and "db" paths to their own routers and serves the rest itself, mostly by running one
 * store operation under the mail lock and turning its result into JSON. Sending and claiming also
 * produce a postage voucher, which sign_postage_voucher completes with the device key. A callback
 * given to with_mail_store must not call another function here that takes the lock, such as
 * qoxmail_inbox.
 */
#include "host/qoxmail_api.h"

#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <optional>

#include "core/data_dir.h"
#include "core/endpoints.h"
#include "core/json.h"
#include "core/keccak.h"
#include "core/log.h"
#include "core/text.h"
#include "host/qns.h"
#include "host/routes.h"
#include "qxmail/hood.h"
#include "qxmail/ombrixdb.h"
#include "qxmail/post.h"
#include "rhc/address.h"
#include "wallet/signer.h"

namespace ombrix::host {

namespace {

using core::json;
using qxmail::MailErrorKind;

// Guards g_store, both its creation and each use of the store inside it.
std::mutex g_mail_m;
// Empty until the first with_mail_store call, then kept for the rest of the run.
std::optional<qxmail::MailStore> g_store;

// Tries the normal folder, then the fallback, and ends the process when neither opens, since
// with_mail_store has no way to report a missing store. Runs with the mail lock held.
qxmail::MailStore open_store() {
  auto s = qxmail::mail_open(qxmail::mail_folder());
  if (!s) {
    core::log_line("qoxmail: the mail folder cannot be opened; using the private temporary folder");
    s = qxmail::mail_open(mail_fallback_folder());
  }
  if (!s) {
    core::log_line("qoxmail: no mail folder can be opened");
    std::abort();
  }
  // The load can fail, or succeed without a key; either way the store keeps the address it already
  // has. With a key, the store's address is set to the device's each time the store is opened.
  if (auto signer = wallet::load_device_signer(); signer && *signer)
    (void)qxmail::mail_set_address(*s, rhc::checksum_address((*signer)->address()));
  return std::move(*s);
}

std::string_view trim_slashes(std::string_view s) {
  while (s.starts_with('/')) s.remove_prefix(1);
  while (s.ends_with('/')) s.remove_suffix(1);
  return s;
}

// The fallback covers a missing member, one that is not text and a body that is not an object. A
// text that is present is returned even when empty.
std::string body_text(const json& v, const char* key, std::string fallback = {}) {
  if (!v.is_object()) return fallback;
  auto it = v.find(key);
  return it != v.end() && it->is_string() ? it->get<std::string>() : fallback;
}

json unknown_answer() { return json{{"ok", false}, {"error", "unknown"}}; }

}  // namespace

std::filesystem::path mail_fallback_folder() {
  if (auto dir = core::private_temp_dir("ombrix-qoxmail"); !dir.empty()) return dir;
  // The private folder is taken (someone else's, a link, the wrong mode): a fresh one of our own.
  std::error_code ec;
  auto base = std::filesystem::temp_directory_path(ec);
  if (ec) base = "/tmp";
  auto tmpl = (base / "ombrix-qoxmail-XXXXXX").string();
  // mkdtemp writes the chosen letters over the six X's in `tmpl` and creates the folder for this
  // user alone. The returned pointer points into `tmpl`, so it is copied into the path before that
  // string goes away.
  if (char* made = ::mkdtemp(tmpl.data())) return made;
  return {};
}

// The lock is held for the whole of `fn`, so slow work inside it holds up the other mail calls.
// The reference must not be kept after `fn` returns.
void with_mail_store(const std::function<void(qxmail::MailStore&)>& fn) {
  std::lock_guard lk(g_mail_m);
  if (!g_store) g_store.emplace(open_store());
  fn(*g_store);
}

// The flags are written for each kind of error, so a page can read them without testing for
// presence; at most one is true. "faucet" is an empty text unless gas is what is missing.
json mail_error_json(const qxmail::MailError& e) {
  const bool gas = e.kind == MailErrorKind::NeedGas;
  json o = json::object();
  o["ok"] = false;
  o["error"] = qxmail::mail_error_text(e);
  o["need_card"] = e.kind == MailErrorKind::NeedCard;
  o["need_name"] = e.kind == MailErrorKind::NeedName;
  o["taken"] = e.kind == MailErrorKind::NameTaken;
  o["reserved"] = e.kind == MailErrorKind::ReservedName;
  o["need_gas"] = gas;
  o["faucet"] = gas ? core::endpoint("faucet.46630") : std::string();
  return o;
}

// This text is what gets hashed and signed. Changing the order, a separator or a number's form
// changes the digest, and a checker that builds the text the old way would no longer match the
// signature.
std::string voucher_message(const qxmail::PostageVoucher& v) {
  std::string m = "qoxmail-postage-v1|";
  m += std::to_string(qxmail::kVoucherChainId) + "|" + v.from + "|" + v.to + "|" + v.cid + "|";
  m += std::string(qxmail::asset_text(v.asset)) + "|" + core::u128_to_string(v.amount) + "|";
  m += std::to_string(v.nonce) + "|" + std::to_string(v.deadline);
  return m;
}

json sign_postage_voucher(qxmail::PostageVoucher v) {
  auto signer = wallet::load_device_signer();
  // Without a key the voucher goes back as it came, with "from" unchanged and no signature added.
  if (!signer || !*signer) return qxmail::voucher_json(v);
  // Must come before both the hash and the JSON, so that the signed text and the returned object
  // name the same sender.
  if (v.from.empty() || v.from.starts_with('@')) v.from = rhc::hex_0x((*signer)->address());
  auto digest = core::keccak256(voucher_message(v));
  json out = qxmail::voucher_json(v);
  if (auto sig = rhc::sign_digest(**signer, digest)) {
    rhc::Bytes b(sig->r.begin(), sig->r.end());
    b.insert(b.end(), sig->s.begin(), sig->s.end());
    // The recovery id goes in as the signer gives it, with no 27 added. With 32 bytes each for r
    // and s the signature is 65 bytes, hence the 130 digits.
    b.push_back(sig->recovery_id);
    out["sig"] = rhc::hex_0x(b);
  }
  return out;
}

namespace {

// The voucher is signed inside the same hold of the mail lock as the send; sign_postage_voucher
// does not take that lock, so this cannot deadlock. A failed send returns before any signing.
json send_letter(std::string_view to, std::string_view subject, std::string_view body, std::string_view asset) {
  json out;
  with_mail_store([&](qxmail::MailStore& s) {
    auto r = qxmail::mail_send(s, to, subject, body, asset);
    if (!r) {
      out = mail_error_json(r.error());
      return;
    }
    out = qxmail::receipt_json(*r);
    out["voucher"] = sign_postage_voucher(r->voucher);
  });
  return out;
}

}  // namespace

// The page command has no subject, so the letter goes out with an empty one.
json qoxmail_send(std::string_view to, std::string_view body, std::string_view asset) {
  return send_letter(to, "", body, asset);
}

json qoxmail_inbox() {
  json out;
  with_mail_store([&](qxmail::MailStore& s) { out = qxmail::mail_state(s); });
  return out;
}

void qoxmail_set_address(std::string_view text) {
  with_mail_store([&](qxmail::MailStore& s) { (void)qxmail::mail_set_address(s, text); });
}

ApiResponse qoxmail_route(std::string_view path, std::string_view method, std::string_view body) {
  std::string_view p = trim_slashes(path);
  // Tested before OPTIONS because both routers answer that method themselves.
  if (p == "qns" || p.starts_with("qns/")) return qns_route(p, method, body);
  if (p == "db" || p.starts_with("db/")) return mail_db_route(p, method, body);
  if (method == "OPTIONS") return mail_json_reply(json{{"ok", true}});
  if (p == "me") {
    qxmail::Mailcard card;
    with_mail_store([&](qxmail::MailStore& s) { card = qxmail::mail_my_card(s); });
    return mail_json_reply(json{{"ok", true}, {"me", qxmail::card_json(card)}});
  }
  // A body that does not parse gives empty texts and the asset "QUSD", and mail_send decides what
  // to do with them.
  if (p == "send") {
    json b = core::parse_lenient_or_null(body);
    return mail_json_reply(
        send_letter(body_text(b, "to"), body_text(b, "subject"), body_text(b, "body"), body_text(b, "asset", "QUSD")));
  }
  if (p == "hood" || p == "hood/me") {
    json state = qoxmail_inbox();
    // A member missing from the state becomes null, so the reply has the same keys either way.
    // "qns_reg" is filled from the state's "qns".
    auto copy = [&](const char* k) { return state.contains(k) ? state[k] : json(nullptr); };
    return mail_json_reply(json{{"ok", true}, {"qns", true}, {"kind", "hood"}, {"service", "QNS"},
                                {"me", copy("me")}, {"hood", copy("hood")}, {"qns_reg", copy("qns")}});
  }
  if (p == "quote") {
    return mail_json_reply(json{{"ok", true},
                                {"qusd", qxmail::quote_json(qxmail::mail_quote("QUSD"))},
                                {"ombrix", qxmail::quote_json(qxmail::mail_quote("OMBRIX"))},
                                {"gasless", true},
                                {"cap", "1\u00a2"}});
  }
  if (p == "inbox") {
    json state = qoxmail_inbox();
    // qoxmail_inbox has released the mail lock by now, so waiting for the database status does not
    // hold up other mail calls.
    state["ombrixdb"] = qxmail::db_status();
    return mail_json_reply(state);
  }
  if (p == "hood/register" || p.starts_with("hood/register/"))
    return mail_json_reply(hood_register(name_from_request(p, "hood/register", body)));
  if (p.starts_with("hood/resolve/")) {
    // 13 is the length of "hood/resolve/", and of "hood/reverse/" below. A name or address with no
    // entry is reported as NeedName, which sets "need_name" in the reply.
    std::string text(p.substr(13));
    json out;
    with_mail_store([&](qxmail::MailStore& s) {
      auto r = qxmail::hood_resolve(s, text);
      out = r ? *r : mail_error_json(qxmail::MailError(MailErrorKind::NeedName));
    });
    return mail_json_reply(out);
  }
  if (p.starts_with("hood/reverse/")) {
    std::string text(p.substr(13));
    json out;
    with_mail_store([&](qxmail::MailStore& s) {
      auto n = qxmail::hood_reverse_lookup(s, text);
      out = n ? json{{"ok", true}, {"qns", true}, {"kind", "hood"}, {"name", *n}, {"addr", text}}
              : mail_error_json(qxmail::MailError(MailErrorKind::NeedName));
    });
    return mail_json_reply(out);
  }
  if (p.starts_with("letter/")) {
    std::string cid(p.substr(7));
    json out;
    with_mail_store([&](qxmail::MailStore& s) {
      auto l = qxmail::mail_open_letter(s, cid);
      // A letter that cannot be opened gives only the error text, without the flags of
      // mail_error_json.
      out = l ? json{{"ok", true}, {"letter", qxmail::inbox_item_json(*l)}}
              : json{{"ok", false}, {"error", qxmail::mail_error_text(l.error())}};
    });
    return mail_json_reply(out);
  }
  return mail_json_reply(unknown_answer());
}

}  // namespace ombrix::host
