/*
 * Answers the name-service routes and puts `.hood` names into explorer objects, joining what the
 * local mail store records with what the registry status calls report. qns_route picks the
 * operation; successful status, register, resolve and transaction answers start from qns_view and
 * lay their own members over it. Store reads run inside short with_mail_store calls whose results
 * are copied out, because the mail lock is not re-entrant and qns_view takes it itself. For a
 * registration the claim comes first and the view second.
 */
#include "host/qns.h"

#include "core/json.h"
#include "core/text.h"
#include "host/qoxmail_api.h"
#include "host/routes.h"
#include "qxmail/hood.h"
#include "qxmail/post.h"
#include "qxmail/qns.h"
#include "qxmail/qns_status.h"

namespace ombrix::host {

namespace {

using core::json;

// A missing member, one of another type, an empty text and a value that is not an object all count
// as no text.
bool non_empty_text(const json& o, const char* key) {
  if (!o.is_object()) return false;
  auto it = o.find(key);
  return it != o.end() && it->is_string() && !it->get<std::string>().empty();
}

// Accepts only the JSON boolean: 1, "true" and a missing member all read as false.
bool is_true(const json& o, const char* key) {
  if (!o.is_object()) return false;
  auto it = o.find(key);
  return it != o.end() && it->is_boolean() && it->get<bool>();
}

std::string text_of(const json& o, const char* key) {
  if (!o.is_object()) return {};
  auto it = o.find(key);
  return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Adds the ending at most once, so "ana" and "ana.hood" both give "ana.hood".
std::string with_hood(std::string name) {
  if (!name.ends_with(".hood")) name += ".hood";
  return name;
}

// "qns/resolve/qns/resolve/ana" with the prefix "qns/resolve/" gives "ana". The prefix must not be
// empty, or the loop would not end.
std::string_view strip_repeated(std::string_view s, std::string_view prefix) {
  while (s.starts_with(prefix)) s.remove_prefix(prefix.size());
  return s;
}

// The claim's refusals, an explicit false "ok" or an "error" without a true "ok", go back
// unchanged and no view is built for them.
ApiResponse register_reply(std::string_view path, std::string_view body) {
  json v = hood_register(name_from_request(path, "qns/register", body));
  if (v.is_object() && v.contains("ok") && v["ok"] == false) return mail_json_reply(v);
  if (v.is_object() && v.contains("error") && !is_true(v, "ok")) return mail_json_reply(v);
  // A success without a hash counts only when the name was already registered; otherwise it
  // becomes an error, so the page shows no receipt for a transaction it cannot look up.
  if (is_true(v, "ok") && !is_true(v, "already") && !non_empty_text(v, "tx"))
    return mail_json_reply(json{{"ok", false}, {"error", "No hash. Nothing was broadcast."}});
  // Built after the claim so that both the refreshed status and the local summary are read with
  // the claim done.
  json view = qns_view(true);
  view["just_registered"] = true;
  view["receipt"] = v;
  if (non_empty_text(v, "tx")) {
    view["tx"] = v["tx"];
    view["tx_url"] = qxmail::qns_tx_url(v["tx"].get<std::string>());
  }
  // A link given by the claim itself replaces the one derived from the hash, so this has to come
  // after it.
  if (non_empty_text(v, "tx_url")) view["tx_url"] = v["tx_url"];
  if (is_true(v, "onchain")) view["onchain"] = true;
  if (is_true(v, "already")) view["already"] = true;
  if (v.is_object() && v.contains("name")) {
    view["name"] = v["name"];
    view["kind"] = "hood";
  }
  return mail_json_reply(view);
}

ApiResponse resolve_reply(std::string_view path) {
  std::string name(strip_repeated(path, "qns/resolve/"));
  // Copied out of the callback because qns_view below takes the mail lock again.
  std::optional<json> found;
  with_mail_store([&](qxmail::MailStore& s) { found = qxmail::hood_resolve(s, name); });
  json view = qns_view();
  if (!found) {
    std::string shown = with_hood(std::string(qxmail::drop_ats(core::trim_space(name))));
    view["lookup"] = json{{"name", shown}, {"available", true}, {"owner", ""}, {"addr", ""}};
    return mail_json_reply(view);
  }
  const json& rec = (*found)["record"];
  std::string rec_name = rec.contains("name") && rec["name"].is_string() ? rec["name"].get<std::string>() : name;
  // "addr" stands in for the owner only when the record has no "owner" member. An empty owner is
  // what marks the name as available.
  const json* owner_v = rec.contains("owner") ? &rec["owner"] : (rec.contains("addr") ? &rec["addr"] : nullptr);
  std::string owner = owner_v && owner_v->is_string() ? owner_v->get<std::string>() : std::string();
  std::string addr = text_of(rec, "addr");
  std::string shown = with_hood(rec_name);
  view["lookup"] = json{{"name", shown}, {"available", owner.empty()}, {"owner", owner}, {"addr", addr}};
  view["record"] = json{{"name", shown}, {"owner", owner}, {"addr", addr}};
  return mail_json_reply(view);
}

// Wraps the hash of a sent transaction in a refreshed view; a failed one gives the plain error
// object and reads no status.
json tx_view(const qxmail::MailResult<std::string>& tx) {
  if (!tx) return mail_error_json(tx.error());
  json view = qns_view(true);
  view["ok"] = true;
  view["tx"] = *tx;
  view["tx_url"] = qxmail::qns_tx_url(*tx);
  return view;
}

}  // namespace

// `fresh` asks for the refreshed status instead of the ordinary one. The card and the summary are
// read under one hold of the mail lock, and the status call runs after its release.
json qns_view(bool fresh) {
  qxmail::Mailcard card;
  json hood = nullptr;
  with_mail_store([&](qxmail::MailStore& s) {
    card = qxmail::mail_my_card(s);
    hood = qxmail::name_summary(s);
  });
  std::string local_primary = text_of(hood, "primary");
  json view = fresh ? qxmail::qns_status_refresh(card.address) : qxmail::qns_status(card.address);
  // The status answer's own primary name wins and the local one only fills a gap. "ana.hood" gives
  // the label "ana", the ending being five characters long.
  if (!local_primary.empty() && !non_empty_text(view, "primary")) {
    std::string label = local_primary;
    if (label.ends_with(".hood")) label.resize(label.size() - 5);
    view["primary"] = local_primary;
    view["label"] = label;
  }
  // Set last, so these members replace any of the same names in the status answer.
  view["ok"] = true;
  view["me"] = qxmail::card_json(card);
  view["address"] = card.address;
  view["hood"] = hood;
  view["qns_reg"] = hood;
  return view;
}

// The callback fills either `out` with the error or `claim` with the result. The claim is moved
// out so that its voucher is signed with the mail lock released.
json hood_register(std::string_view name) {
  json out;
  std::optional<qxmail::HoodClaim> claim;
  with_mail_store([&](qxmail::MailStore& s) {
    auto c = qxmail::hood_claim(s, name);
    if (!c) out = mail_error_json(c.error());
    else claim = std::move(*c);
  });
  if (!claim) return out;
  return qxmail::hood_claim_json(*claim, sign_postage_voucher(claim->voucher));
}

// A name in the body wins over one in the path, and only the path's name is decoded. write_prompt
// calls this too, so a registration's question names what register_reply or the hood route will
// claim.
std::string name_from_request(std::string_view path, std::string_view prefix, std::string_view body) {
  json b = core::parse_lenient_or_null(body);
  std::string from_body(core::trim_space(text_of(b, "name")));
  if (!from_body.empty()) return from_body;
  if (!path.starts_with(prefix)) return {};
  std::string_view rest = path.substr(prefix.size());
  while (rest.starts_with('/')) rest.remove_prefix(1);
  std::string out(rest);
  for (auto [from, to] : {std::pair{"%40", "@"}, {"%2E", "."}, {"%2e", "."}, {"%2D", "-"}, {"%2d", "-"}}) {
    std::string_view f(from);
    // The search resumes after the character just written: "%40ana%2Ehood" becomes "@ana" plus
    // "%2Ehood" in the first pass and "@ana.hood" in the second.
    for (size_t at = out.find(f); at != std::string::npos; at = out.find(f, at + 1)) out.replace(at, f.size(), to);
  }
  return out;
}

// Walks a fixed list of keys rather than the object, so adding members on the way is harmless. The
// caller owns the cache and decides how long a looked-up name stays in use.
void annotate_hood_names(json& o, HoodNameCache& cache) {
  if (!o.is_object()) return;
  for (const char* key : {"address", "from", "to", "miner", "creator"}) {
    auto it = o.find(key);
    if (it == o.end() || !it->is_string() || it->get<std::string>().size() != 42) continue;
    // Lower case makes differently written forms of one address share a cache entry.
    std::string addr = core::ascii_lower(it->get<std::string>());
    auto hit = cache.find(addr);
    if (hit == cache.end()) {
      std::optional<std::string> name;
      with_mail_store([&](qxmail::MailStore& s) { name = qxmail::hood_reverse_lookup(s, addr); });
      // A miss is stored as well, as an empty optional, so an unnamed address costs one store
      // lookup per cache.
      hit = cache.emplace(addr, std::move(name)).first;
    }
    if (!hit->second) continue;
    std::string member = std::string_view(key) == "address" ? std::string("qns") : std::string(key) + "_qns";
    o[member] = *hit->second;
  }
}

// An empty optional tells scan_row to go on to the explorer; a value, even one with no items, ends
// the search here.
std::optional<json> hood_search(std::string_view query) {
  std::optional<std::string> q;
  for (size_t start = 0; start <= query.size();) {
    size_t amp = query.find('&', start);
    std::string_view part = query.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
    if (part.starts_with("q=")) {
      q = std::string(part.substr(2));
      break;
    }
    // The last part has no "&" after it. "tab=1&q=ana.hood" is passed over once, then yields
    // "ana.hood".
    if (amp == std::string_view::npos) break;
    start = amp + 1;
  }
  if (!q) return std::nullopt;
  for (auto [from, to] : {std::pair{"%40", "@"}, {"%2E", "."}, {"%2e", "."}}) {
    std::string_view f(from);
    for (size_t at = q->find(f); at != std::string::npos; at = q->find(f, at + 1)) q->replace(at, f.size(), to);
  }
  std::string name(qxmail::drop_ats(core::trim_space(*q)));
  if (!qxmail::is_hood_name(name)) return std::nullopt;
  json out;
  with_mail_store([&](qxmail::MailStore& s) {
    auto r = qxmail::hood_resolve(s, name);
    std::string addr;
    if (r && r->is_object() && r->contains("record") && (*r)["record"].is_object())
      addr = text_of((*r)["record"], "addr");
    // 42 characters is "0x" and 40 hex digits. A record without such an address is answered like a
    // name that does not resolve.
    if (addr.size() == 42) out = json{{"ok", true}, {"kind", "addr"}, {"id", addr}, {"qns", true}, {"name", name}};
    else out = json{{"ok", true}, {"kind", "search"}, {"items", json::array()}, {"qns", true}};
  });
  return out;
}

ApiResponse qns_route(std::string_view path, std::string_view method, std::string_view body) {
  if (method == "OPTIONS") return mail_json_reply(json{{"ok", true}});
  std::string_view p = path;
  while (p.ends_with('/')) p.remove_suffix(1);
  if (p == "qns" || p == "qns/me") return mail_json_reply(qns_view());
  if (p == "qns/deploy") {
    auto r = qxmail::qns_deploy();
    return mail_json_reply(r ? *r : mail_error_json(r.error()));
  }
  if (p == "qns/set-addr") {
    json b = core::parse_lenient_or_null(body);
    return mail_json_reply(tx_view(qxmail::qns_set_addr(text_of(b, "name"), text_of(b, "addr"))));
  }
  if (p == "qns/set-name") {
    json b = core::parse_lenient_or_null(body);
    return mail_json_reply(tx_view(qxmail::qns_set_name(text_of(b, "name"))));
  }
  // The slash in the second test keeps a longer word such as "qns/registered" out of this route.
  if (p == "qns/register" || p.starts_with("qns/register/")) return register_reply(path, body);
  if (p.starts_with("qns/resolve/")) return resolve_reply(path);
  return mail_json_reply(json{{"ok", false}, {"error", "unknown"}});
}

}  // namespace ombrix::host
