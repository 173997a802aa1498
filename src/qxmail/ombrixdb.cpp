#include "qxmail/ombrixdb.h"

#include <cstdlib>
#include <mutex>

#include "core/clock.h"
#include "core/endpoints.h"
#include "core/http.h"
#include "core/query.h"
#include "core/text.h"
#include "core/url.h"
#include "qxmail/letter.h"
#include "wallet/signer.h"

namespace ombrix::qxmail {

namespace {

using core::json;

std::mutex g_token_m;
std::optional<std::string> g_token;

std::optional<std::string> cached_token() {
  std::lock_guard l(g_token_m);
  return g_token;
}

void append(std::string& out, const core::Hash32& h) { out.append(reinterpret_cast<const char*>(h.data()), h.size()); }

void append_word(std::string& out, core::u128 v) {
  std::string w(32, '\0');
  for (int i = 31; i >= 16; --i, v >>= 8) w[i] = static_cast<char>(static_cast<uint8_t>(v & 0xff));
  out += w;
}

void append_address(std::string& out, const rhc::Address& a) {
  out.append(12, '\0');
  out.append(reinterpret_cast<const char*>(a.bytes.data()), a.bytes.size());
}

core::Hash32 typed_digest(const core::Hash32& struct_hash) {
  std::string m("\x19\x01", 2);
  append(m, db_domain_separator());
  append(m, struct_hash);
  return core::keccak256(std::string_view(m));
}

bool is_offline(const core::HttpError& e) {
  if (e.kind == core::HttpErrorKind::Timeout) return true;
  std::string m = core::ascii_lower(e.message + " " + e.detail);
  if (e.kind == core::HttpErrorKind::Body) return m.find("within") != std::string::npos;
  return m.find("connect") != std::string::npos || m.find("resolve") != std::string::npos;
}

DbResult<json> read_answer(const core::HttpResponse& r) {
  auto parsed = core::parse_lenient(r.body);
  json v = parsed ? *parsed : json{{"raw", r.body}};
  if (r.status >= 200 && r.status <= 299) return v;
  if (v.is_object() && v.contains("error") && v["error"].is_string())
    return std::unexpected(DbError{DbErrorKind::Server, v["error"].get<std::string>()});
  std::string digits = std::to_string(r.status);
  return std::unexpected(DbError{DbErrorKind::Server, digits});
}

DbResult<json> send(const std::string& method, const std::string& path, const json* body, bool with_token) {
  core::HttpOptions o;
  o.timeout_secs = 8;
  o.user_agent = "ombrix-qxmail/ombrixdb";
  o.follow_redirects = false;
  core::HttpClient client(o);
  core::Headers h;
  if (body) h.emplace_back("Content-Type", "application/json");
  if (with_token)
    if (auto t = cached_token()) h.emplace_back("Authorization", "Bearer " + *t);
  auto r = client.request(method, db_base_url() + path, h, body ? core::dump_compact(*body) : std::string());
  if (!r) {
    if (is_offline(r.error())) return std::unexpected(DbError{DbErrorKind::Offline, {}});
    return std::unexpected(DbError{DbErrorKind::Server, r.error().message});
  }
  return read_answer(*r);
}

std::string lower_hex_address(const rhc::Address& a) { return wallet::address_hex(a); }

// The device key, logged in: NeedWallet without a key, the login's error when it fails.
DbResult<rhc::DeviceSigner> authed_signer() {
  auto s = wallet::load_device_signer();
  if (!s || !*s) return std::unexpected(DbError{DbErrorKind::NeedWallet, {}});
  if (!cached_token()) {
    auto l = db_login(**s);
    if (!l) return std::unexpected(l.error());
  }
  return std::move(**s);
}

DbResult<json> authed(const std::string& method, const std::string& path, const json* body) {
  auto s = authed_signer();
  if (!s) return std::unexpected(s.error());
  return send(method, path, body, true);
}

// An RFC 3339 time written in UTC ("Z" or a zero offset) as Unix milliseconds.
std::optional<int64_t> rfc3339_utc_ms(std::string_view t) {
  bool utc = t.ends_with('Z') || t.ends_with('z') || t.ends_with("+00:00") || t.ends_with("-00:00");
  auto u = utc ? parse_rfc3339(t) : std::nullopt;
  if (!u) return std::nullopt;
  return u->secs * 1000 + static_cast<int64_t>(u->nanos / 1000000);
}

}  // namespace

std::string db_error_text(const DbError& e) {
  switch (e.kind) {
    case DbErrorKind::Offline: return "ombrixDB offline";
    case DbErrorKind::Server: return "ombrixDB: " + e.message;
    case DbErrorKind::NeedWallet: return "need device wallet";
    case DbErrorKind::Sign: return "sign";
  }
  return "sign";
}

std::string db_base_url() {
  if (const char* env = std::getenv("OMBRIXDB_URL"); env && core::valid_utf8(env)) {
    std::string_view v = core::trim_space(env);
    while (v.ends_with('/')) v.remove_suffix(1);
    v = core::trim_space(v);
    while (v.ends_with('/')) v.remove_suffix(1);
    if (!v.empty()) return std::string(v);
  }
  std::string d = core::endpoint("ombrixdb");
  while (d.ends_with('/')) d.pop_back();
  return d;
}

std::string db_path_escape(std::string_view segment) { return core::percent_encode(segment); }

core::Hash32 db_domain_separator() {
  std::string m;
  append(m, core::keccak256(std::string_view("EIP712Domain(string name,string version)")));
  append(m, core::keccak256(std::string_view("ombrixDB")));
  append(m, core::keccak256(std::string_view("1")));
  return core::keccak256(std::string_view(m));
}

core::Hash32 mailcard_digest(std::string_view handle, const rhc::Address& address, std::string_view x25519,
                             uint64_t updated_at) {
  std::string m;
  append(m, core::keccak256(std::string_view("Mailcard(string handle,address address,string x25519PublicKey,uint256 updatedAt)")));
  append(m, core::keccak256(handle));
  append_address(m, address);
  append(m, core::keccak256(x25519));
  append_word(m, updated_at);
  return typed_digest(core::keccak256(std::string_view(m)));
}

core::Hash32 session_grant_digest(const rhc::Address& owner, std::string_view origin, core::u128 cap_usdg,
                                  uint64_t expires_at, uint64_t timestamp) {
  std::string m;
  append(m, core::keccak256(std::string_view(
                "SessionGrant(address owner,string origin,uint256 capUsdg,uint256 expiresAt,uint256 timestamp)")));
  append_address(m, owner);
  append(m, core::keccak256(origin));
  append_word(m, cap_usdg);
  append_word(m, expires_at);
  append_word(m, timestamp);
  return typed_digest(core::keccak256(std::string_view(m)));
}

core::Hash32 eip191_digest(std::string_view text) {
  std::string m = "\x19" "Ethereum Signed Message:\n" + std::to_string(text.size());
  m += text;
  return core::keccak256(std::string_view(m));
}

std::optional<std::string> db_sign(const rhc::DeviceSigner& signer, const core::Hash32& digest) {
  auto sig = rhc::sign_digest(signer, digest);
  if (!sig) return std::nullopt;
  std::string raw(65, '\0');
  std::copy(sig->r.begin(), sig->r.end(), raw.begin());
  std::copy(sig->s.begin(), sig->s.end(), raw.begin() + 32);
  raw[64] = static_cast<char>(sig->recovery_id + 27);
  return rhc::hex_0x(std::span(reinterpret_cast<const uint8_t*>(raw.data()), raw.size()));
}

bool db_challenge_acceptable(std::string_view message, std::string_view address, uint64_t now_ms) {
  const std::string head = "ombrixDB login\naddress: " + std::string(address) + "\nnonce: ";
  if (!message.starts_with(head)) return false;
  std::string_view rest = message.substr(head.size());
  size_t nl = rest.find('\n');
  if (nl == std::string_view::npos) return false;
  std::string_view nonce = rest.substr(0, nl);
  if (nonce.size() < 16 || nonce.size() > 64) return false;
  for (char c : nonce)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  rest.remove_prefix(nl + 1);
  if (!rest.starts_with("issued: ")) return false;
  auto t = rfc3339_utc_ms(rest.substr(8));
  if (!t) return false;
  int64_t diff = *t - static_cast<int64_t>(now_ms);
  return diff <= 5 * 60000 && diff >= -5 * 60000;
}

bool db_base_is_loopback(std::string_view base) {
  auto u = core::parse_url(base);
  if (!u) return false;
  std::string h = core::hostname(*u);
  return h == "127.0.0.1" || h == "[::1]" || h == "localhost";
}

json db_health() {
  std::string base = db_base_url();
  auto r = send("GET", "/health", nullptr, false);
  // A 2xx answer that is not a JSON object (a page, a broken or too-deep body) is no health.
  if (r && (!r->is_object() || (r->size() == 1 && r->contains("raw"))))
    return json{{"ok", false}, {"online", false}, {"base", base}, {"error", "ombrixDB: unreadable answer"}};
  if (r) {
    json out{{"ok", true}, {"online", true}, {"base", base}};
    const json& v = *r;
    auto copy = [&](const char* key, json fallback) {
      out[key] = v.is_object() && v.contains(key) ? v[key] : std::move(fallback);
    };
    copy("product", "ombrixDB");
    copy("lite", true);
    copy("chainId", nullptr);
    copy("status", "ok");
    return out;
  }
  if (r.error().kind == DbErrorKind::Offline)
    return json{{"ok", true}, {"online", false}, {"base", base}, {"error", "ombrixDB offline"},
                {"hint", "Start ombrixdb lite first (OMBRIXDB_LITE=1), then the shell."}};
  return json{{"ok", false}, {"online", false}, {"base", base}, {"error", db_error_text(r.error())}};
}

json db_status() {
  json out = db_health();
  out["session"] = db_has_token();
  if (auto a = wallet::device_address()) out["address"] = *a;
  return out;
}

DbResult<json> db_login(const rhc::DeviceSigner& signer) {
  std::string address = rhc::checksum_address(signer.address());
  json ask{{"address", address}};
  auto c = send("POST", "/auth/challenge", &ask, false);
  if (!c) return c;
  if (!c->is_object() || !c->contains("message") || !(*c)["message"].is_string())
    return std::unexpected(DbError{DbErrorKind::Server, "challenge missing message"});
  std::string message = (*c)["message"].get<std::string>();
  if (!db_base_is_loopback(db_base_url()) || !db_challenge_acceptable(message, address, core::unix_millis()))
    return std::unexpected(DbError{DbErrorKind::Server, "challenge refused"});
  auto sig = db_sign(signer, eip191_digest(message));
  if (!sig) return std::unexpected(DbError{DbErrorKind::Sign, {}});
  json verify{{"message", message}, {"signature", *sig}};
  auto v = send("POST", "/auth/verify", &verify, false);
  if (!v) return v;
  if (v->is_object() && v->contains("token") && (*v)["token"].is_string()) {
    std::lock_guard l(g_token_m);
    g_token = (*v)["token"].get<std::string>();
  }
  return v;
}

DbResult<json> db_card_get(std::string_view address) {
  auto r = send("GET", "/mail/card/" + db_path_escape(address), nullptr, false);
  if (!r && r.error().kind == DbErrorKind::Server &&
      core::ascii_lower(r.error().message).find("not found") != std::string::npos)
    return json{{"card", nullptr}};
  return r;
}

DbResult<json> db_card_put(std::string_view handle, std::string_view x25519) {
  auto s = authed_signer();
  if (!s) return std::unexpected(s.error());
  uint64_t now = core::unix_millis();
  std::string h = core::ascii_lower(core::trim_space(handle));
  auto sig = db_sign(*s, mailcard_digest(h, s->address(), x25519, now));
  if (!sig) return std::unexpected(DbError{DbErrorKind::Sign, {}});
  json body{{"handle", h}, {"address", lower_hex_address(s->address())}, {"x25519PublicKey", std::string(x25519)},
            {"updatedAt", now}, {"sig", *sig}};
  return send("POST", "/mail/card", &body, true);
}

DbResult<json> db_mail_index(std::string_view from, std::string_view to, std::string_view cid,
                             std::string_view asset, std::string_view postage_paid,
                             const std::optional<std::string>& sealed_subject) {
  json body{{"from", std::string(from)},
            {"to", std::string(to)},
            {"cid", std::string(cid)},
            {"asset", core::ascii_iequal(asset, "ombrix") ? "OMBRIX" : "QUSD"},
            {"postagePaid", std::string(postage_paid)},
            {"sealedSubject", sealed_subject ? json(*sealed_subject) : json(nullptr)}};
  return authed("POST", "/mail/index", &body);
}

DbResult<json> db_inbox(std::string_view address) {
  return authed("GET", "/mail/inbox/" + db_path_escape(address), nullptr);
}

DbResult<json> db_session_grant(std::string_view origin, core::u128 cap_usdg, uint64_t expires_at) {
  auto s = authed_signer();
  if (!s) return std::unexpected(s.error());
  uint64_t now = core::unix_millis();
  auto sig = db_sign(*s, session_grant_digest(s->address(), origin, cap_usdg, expires_at, now));
  if (!sig) return std::unexpected(DbError{DbErrorKind::Sign, {}});
  json body{{"origin", std::string(origin)}, {"capUsdg", core::u128_to_string(cap_usdg)},
            {"expiresAt", expires_at}, {"timestamp", now}, {"sig", *sig}};
  return send("POST", "/sessions/" + lower_hex_address(s->address()), &body, true);
}

DbResult<json> db_session_get(std::string_view id) {
  return authed("GET", "/sessions/" + db_path_escape(id), nullptr);
}

DbResult<json> db_earn(std::string_view data, std::string_view nonce) {
  json body{{"sealed", {{"data", std::string(data)}, {"nonce", std::string(nonce)}}}};
  return authed("POST", "/earn", &body);
}

DbResult<json> db_earn_get(std::string_view id) { return authed("GET", "/earn/" + db_path_escape(id), nullptr); }

json db_offline_json(const DbError& e) {
  if (e.kind == DbErrorKind::Offline)
    return json{{"ok", true}, {"online", false}, {"entries", json::array()}, {"count", 0}, {"error", "ombrixDB offline"}};
  return json{{"ok", false}, {"online", true}, {"error", db_error_text(e)}};
}

bool db_has_token() { return cached_token().has_value(); }

void db_forget_token() {
  std::lock_guard l(g_token_m);
  g_token.reset();
}

}  // namespace ombrix::qxmail
