// The routes under "/qoxmail/api/db": GET reads of the companion database service. Writes (card,
// index, sessions, earn, login) are not offered to pages, and the reads behind the device key's
// login answer the locked state while the wallet is locked.
#include "host/qoxmail_api.h"

#include "host/links.h"
#include "host/routes.h"
#include "qxmail/ombrixdb.h"
#include "wallet/signer.h"

namespace ombrix::host {

namespace {

using core::json;
using qxmail::DbResult;

json wrap(const DbResult<json>& r, bool keep_ok) {
  if (!r) return qxmail::db_offline_json(r.error());
  json out = r->is_object() ? *r : json{{"result", *r}};
  if (!keep_ok || !out.contains("ok")) out["ok"] = true;
  out["online"] = true;
  return out;
}

// The reads that log in with the device key: while the wallet's session is locked they answer
// this and sign nothing.
json locked_answer() { return json{{"ok", false}, {"locked", true}, {"error", "unlock the wallet"}}; }

bool signs_in(std::string_view name) {
  return name == "earn" || name.starts_with("earn/") || name == "inbox" || name == "sessions";
}

json inbox_answer() {
  qxmail::Mailcard card;
  with_mail_store([&](qxmail::MailStore& s) { card = qxmail::mail_my_card(s); });
  std::string key = !card.hood.empty() ? card.hood : !card.handle.empty() ? card.handle : card.address;
  if (!key.empty()) return wrap(qxmail::db_inbox(key), true);
  json health = qxmail::db_health();
  bool online = health.contains("online") && health["online"].is_boolean() && health["online"].get<bool>();
  return json{{"ok", true}, {"online", online}, {"entries", json::array()}, {"count", 0},
              {"error", "no local mailcard handle yet"}};
}

}  // namespace

ApiResponse mail_db_route(std::string_view path, std::string_view method, std::string_view /*body*/) {
  std::string_view name = path;
  if (name.starts_with("db")) name.remove_prefix(2);
  while (name.starts_with('/')) name.remove_prefix(1);
  while (name.ends_with('/')) name.remove_suffix(1);
  if (method == "OPTIONS") return mail_json_reply(json{{"ok", true}});
  if (method != "GET") return mail_json_reply(json{{"ok", false}, {"error", "unknown db route"}});

  if (name.empty() || name == "status" || name == "health") return mail_json_reply(qxmail::db_status());
  if (signs_in(name) && !wallet_unlocked()) return mail_json_reply(locked_answer());
  if (name.starts_with("card/")) {
    std::string_view id = name;
    while (id.starts_with("card/")) id.remove_prefix(5);
    auto r = qxmail::db_card_get(id);
    return mail_json_reply(r ? json{{"ok", true}, {"online", true}, {"result", *r}} : qxmail::db_offline_json(r.error()));
  }
  if (name == "earn") return mail_json_reply(wrap(qxmail::db_earn_get(wallet::device_address().value_or("")), false));
  if (name.starts_with("earn/")) return mail_json_reply(wrap(qxmail::db_earn_get(name.substr(5)), false));
  if (name == "login" || name == "index") return mail_json_reply(json{{"ok", false}, {"error", "POST required"}});
  if (name == "inbox") return mail_json_reply(inbox_answer());
  if (name == "sessions")
    return mail_json_reply(wrap(qxmail::db_session_get(wallet::device_address().value_or("")), false));
  return mail_json_reply(json{{"ok", false}, {"error", "unknown db route"}});
}

}  // namespace ombrix::host
