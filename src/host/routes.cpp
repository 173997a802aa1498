// The router's checks and its table. Adding a route is one line of kRoutes; the handlers of other
// subsystems come in through ApiHandlers and answer the unknown form until they are installed.
#include "host/routes.h"

#include <array>
#include <charconv>
#include <memory>
#include <mutex>

#include "core/endpoints.h"
#include "core/text.h"
#include "host/assets.h"
#include "host/links.h"
#include "host/qns.h"
#include "host/qoxmail_api.h"
#include "rhc/address.h"
#include "qxmail/names.h"

namespace ombrix::host {

namespace {

// For refusals of file paths; unlike the JSON replies it carries no cross-origin or cache headers.
ApiResponse plain(uint16_t status, std::string_view text) {
  ApiResponse r;
  r.status = status;
  r.headers = {{"Content-Type", "text/plain"}};
  r.body = std::string(text);
  return r;
}

core::json unknown_value() {
  core::json o = core::json::object();
  o["error"] = "unknown";
  o["ok"] = false;
  return o;
}
std::string unknown_json() { return core::dump_compact(unknown_value()); }

// Guards the pointer only. The handlers themselves run outside it.
std::mutex g_handlers_m;
std::shared_ptr<const ApiHandlers> g_handlers = std::make_shared<ApiHandlers>();

// Returns a shared owner rather than a reference, so a request keeps its handler set alive to the
// end even when set_api_handlers replaces it meanwhile.
std::shared_ptr<const ApiHandlers> handlers() {
  std::lock_guard lk(g_handlers_m);
  return g_handlers;
}

std::string_view trim_trailing_slashes(std::string_view s) {
  while (s.ends_with('/')) s.remove_suffix(1);
  return s;
}

// What a row's handler gets: the route path after the matched prefix, and the query text.
struct Call {
  // The members are views into the path and request held by route_request, valid only while the
  // handler runs; one that needs the text later must copy it.
  std::string_view rest;
  std::string_view query;
  // Of the rows, only the mail row reads the method and the body; the others work from the path
  // and the query.
  std::string_view method;
  std::string_view body;
};

// --- rows -------------------------------------------------------------------------------------

// The mail and name-service routes belong to the mail subsystem; every path under the prefix is
// answered here, so none of them reaches the later rows or the files.
ApiResponse mail_row(const Call& c) { return qoxmail_route(c.rest, c.method, c.body); }

// "<chain>/<transaction>": the chain a decimal number fitting 64 bits, an optional leading "+".
std::optional<std::pair<uint64_t, std::string_view>> parse_transaction(std::string_view rest) {
  // "+10/0xab" gives 10 and "0xab". The split is at the first slash, and what follows it goes on
  // as it stands.
  size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view chain = rest.substr(0, slash);
  // from_chars does not take a "+", so one is removed by hand; a second one fails the digit test.
  if (chain.starts_with('+')) chain.remove_prefix(1);
  if (chain.empty()) return std::nullopt;
  for (char c : chain)
    if (c < '0' || c > '9') return std::nullopt;
  uint64_t id = 0;
  auto [end, ec] = std::from_chars(chain.data(), chain.data() + chain.size(), id);
  // Catches overflow: 18446744073709551616 is all digits but one more than 64 bits can hold.
  if (ec != std::errc{} || end != chain.data() + chain.size()) return std::nullopt;
  return std::pair{id, rest.substr(slash + 1)};
}
// Gives check_route the same text the row itself would answer, without running the row.
std::optional<std::string> transaction_check(std::string_view rest) {
  if (!parse_transaction(rest)) return "Invalid transaction lookup";
  return std::nullopt;
}
ApiResponse transaction_row(const Call& c) {
  // Parsed before the handler is looked up, so a malformed path is a 400 even while no handler is
  // installed.
  auto t = parse_transaction(c.rest);
  if (!t) return api_response(400, "Invalid transaction lookup");
  auto h = handlers();
  if (!h->transaction_status) return mail_json_reply(unknown_value());
  return mail_json_reply(h->transaction_status(t->first, t->second));
}

// Explorer replies whose kind may carry names have the legacy "ens" members removed.
ApiResponse scan_row(const Call& c) {
  // Answers `.hood` searches from the local registry first, then passes the explorer's text
  // through, adding names where the kind of request calls for it.
  std::string_view request = trim_trailing_slashes(c.rest);
  // Runs before the handler test, so a `.hood` search is answered even without an explorer
  // handler.
  if (request == "search" || request == "suggest")
    if (auto hit = hood_search(c.query)) return mail_json_reply(*hit);
  auto h = handlers();
  if (!h->scan_api) return json_text_reply(unknown_json());
  std::string text = h->scan_api(request, c.query);
  // The first path segment: "txs/5" gives "txs", and a path without a slash is its own kind.
  std::string_view kind = request.substr(0, request.find('/'));
  // These kinds go back byte for byte, without being parsed. A kind left off the list is parsed,
  // gets names and loses its "ens" members.
  static constexpr std::array<std::string_view, 7> kAsIs = {"txs", "liq", "gas", "head", "tokens", "blocks", "suggest"};
  for (auto k : kAsIs)
    if (kind == k) return json_text_reply(std::move(text));
  auto parsed = core::parse_strict(text);
  // Text that is not valid JSON is passed on unchanged rather than turned into an error.
  if (!parsed) return json_text_reply(std::move(text));
  core::json& v = *parsed;
  if (v.is_object()) {
    // One cache per reply: an address repeated in fifty rows costs one store lookup, and a name
    // recorded later shows up in the next reply.
    HoodNameCache names;
    annotate_hood_names(v, names);
    v.erase("ens");
    // Names are added to the object itself and to the entries of these lists, no deeper.
    for (const char* member : {"transactions", "txs", "blocks", "tokens", "transfers", "internal"}) {
      auto it = v.find(member);
      if (it == v.end() || !it->is_array()) continue;
      for (auto& e : *it)
        if (e.is_object()) {
          annotate_hood_names(e, names);
          e.erase("ens");
        }
    }
  }
  return json_text_reply(core::dump_compact(v));
}

// The pattern has no trailing slash, so the rest may begin with one: "trenches/api/new/" gives the
// view "new", and "trenches/api" the empty view.
ApiResponse trenches_row(const Call& c) {
  std::string_view view = c.rest;
  while (view.starts_with('/')) view.remove_prefix(1);
  view = trim_trailing_slashes(view);
  auto h = handlers();
  if (!h->trenches_api) return json_text_reply(unknown_json());
  return json_text_reply(h->trenches_api(view, c.query));
}

ApiResponse patch_row(const Call& c) {
  auto h = handlers();
  // With no handler installed, "status" gets the same unknown answer as any other path here.
  if (trim_trailing_slashes(c.rest) == "status" && h->patch_status) return mail_json_reply(h->patch_status());
  return mail_json_reply(unknown_value());
}

ApiResponse liq_row(const Call&) {
  auto h = handlers();
  if (!h->liq_api) return json_text_reply(unknown_json());
  // This handler returns a JSON value, where the other market handlers return finished text, so it
  // is written out here.
  return json_text_reply(core::dump_compact(h->liq_api()));
}

ApiResponse desk_row(const Call&) {
  auto h = handlers();
  if (!h->dwex_desk_api) return json_text_reply(unknown_json());
  return json_text_reply(h->dwex_desk_api());
}

ApiResponse desk_trenches_row(const Call& c) {
  auto h = handlers();
  if (!h->trenches_api) return json_text_reply(unknown_json());
  // Same handler as trenches_row, with the empty view; the path adds nothing because the pattern
  // is exact.
  return json_text_reply(h->trenches_api("", c.query));
}

ApiResponse liq_sub_row(const Call& c) {
  std::string_view rest = trim_trailing_slashes(c.rest);
  auto h = handlers();
  if (rest == "tape" && h->tape_api) return json_text_reply(h->tape_api());
  // 7 is the length of "trades/", so "trades/abc" asks for "abc".
  if (rest.starts_with("trades/") && h->trades_api) return json_text_reply(h->trades_api(rest.substr(7)));
  return json_text_reply(unknown_json());
}

ApiResponse quote_row(const Call& c) {
  auto h = handlers();
  if (!h->route_quote_api) return json_text_reply(unknown_json());
  return json_text_reply(h->route_quote_api(c.query));
}

ApiResponse tokens_row(const Call& c) {
  auto h = handlers();
  if (!h->route_tokens_api) return json_text_reply(unknown_json());
  return json_text_reply(h->route_tokens_api(c.query));
}

// The charts page's outside service bases and its X and Telegram prefixes, from the endpoints table.
ApiResponse charts_bases_row(const Call&) {
  core::json o = core::json::object();
  o["binance"] = core::endpoint("market.binance");
  o["dexpaprika"] = core::endpoint("market.dexpaprika");
  o["dexscreener"] = core::endpoint("market.dexscreener");
  o["geckoterminal"] = core::endpoint("market.geckoterminal");
  o["telegram"] = core::endpoint("telegram.profile");
  o["x"] = core::endpoint("x.profile");
  return json_text_reply(core::dump_compact(o));
}

// --- the table --------------------------------------------------------------------------------

enum class Match { Prefix, Exact };

// One row of the table. Plain function pointers let the whole table be a compile-time constant.
struct Route {
  Match match;
  std::string_view pattern;
  // Reported by check_route; matching does not use it, so two rows may share one.
  std::string_view name;
  ApiResponse (*handle)(const Call&);
  // A refusal the row gives before its handler runs (for check_route); null when it has none.
  std::optional<std::string> (*check)(std::string_view rest) = nullptr;
};

// The first matching row wins, so order matters: the exact "liq/api/" must stand before the prefix
// of the same text, or liq_sub_row would take it and answer unknown.
constexpr Route kRoutes[] = {
    {Match::Prefix, "qoxmail/api/", "qoxmail", mail_row},
    {Match::Prefix, "wallet/api/transaction/", "transaction", transaction_row, transaction_check},
    {Match::Prefix, "scan/api/", "scan", scan_row},
    {Match::Prefix, "trenches/api", "trenches", trenches_row},
    {Match::Prefix, "patch/api/", "patch", patch_row},
    {Match::Exact, "liq/api", "liq", liq_row},
    {Match::Exact, "liq/api/", "liq", liq_row},
    {Match::Exact, "dwex/api/desk", "dwex-desk", desk_row},
    {Match::Exact, "dwex/api/trenches", "dwex-trenches", desk_trenches_row},
    {Match::Prefix, "liq/api/", "liq-sub", liq_sub_row},
    {Match::Exact, "route/api/quote", "route-quote", quote_row},
    {Match::Exact, "route/api/tokens", "route-tokens", tokens_row},
    {Match::Exact, "charts/api/bases", "charts-bases", charts_bases_row},
};

// The POST-only write routes: each, or any path below it.
constexpr std::string_view kPostOnly[] = {
    "qoxmail/api/send",         "qoxmail/api/hood/register", "qoxmail/api/qns/register",
    "qoxmail/api/qns/deploy",   "qoxmail/api/qns/set-addr",  "qoxmail/api/qns/set-name",
};

// `rest` is a view into `path`, empty for an exact match and left untouched when no row matches.
const Route* find_route(std::string_view path, std::string_view& rest) {
  for (const Route& r : kRoutes) {
    bool hit = r.match == Match::Exact ? path == r.pattern : path.starts_with(r.pattern);
    if (hit) {
      rest = path.substr(r.pattern.size());
      return &r;
    }
  }
  return nullptr;
}

// Opens the page for the bare folder name, with or without its slash; the canonical form is then
// looked up like any other path.
std::string_view canonical(std::string_view path) {
  return path == "didavod" || path == "didavod/" ? std::string_view("didavod/index.html") : path;
}

// Looks anywhere in the path, so it is wider than the table: "docs/api.html" goes through the gate
// too, though no row serves it.
bool is_api(std::string_view path) { return path.find("/api") != std::string_view::npos; }

// The gate's refusals that need neither the caller nor the dialog, in the gate's order.
std::optional<std::pair<uint16_t, std::string_view>> gate_refusal(std::string_view method, std::string_view path,
                                                                  size_t body_size, bool unlocked) {
  // Size comes first, then the method, then the lock state, so a GET on a write route is a 405
  // whether or not the wallet is open. A body of exactly kMaxApiBody passes.
  if (body_size > kMaxApiBody) return std::pair<uint16_t, std::string_view>{413, "Request too large"};
  if (post_only_route(path)) {
    if (method != "POST") return std::pair<uint16_t, std::string_view>{405, "Method not allowed"};
    if (!unlocked) return std::pair<uint16_t, std::string_view>{401, "Unlock the wallet first"};
    return std::nullopt;
  }
  if (method != "GET") return std::pair<uint16_t, std::string_view>{405, "Method not allowed"};
  return std::nullopt;
}

}  // namespace

// "/", "///" and an empty path all become "home.html"; otherwise only the leading slashes go.
std::string route_path(std::string_view uri) {
  std::string_view p = uri_path(uri);
  while (p.starts_with('/')) p.remove_prefix(1);
  return p.empty() ? std::string("home.html") : std::string(p);
}

// The status is 200 even for the unknown answer; pages tell failure from the "ok" member.
// "no-store" keeps the browser from showing an old reply as the current one.
ApiResponse json_text_reply(std::string json_text) {
  ApiResponse r;
  r.status = 200;
  r.headers = {{"Content-Type", "application/json; charset=utf-8"},
               {"Access-Control-Allow-Origin", std::string(platform::kLocalOrigin)},
               {"Cache-Control", "no-store"}};
  r.body = std::move(json_text);
  return r;
}

// Adds the method and header permissions a browser asks for before a cross-origin POST with a JSON
// content type.
ApiResponse mail_json_reply(const core::json& value) {
  ApiResponse r;
  r.status = 200;
  r.headers = {{"Content-Type", "application/json; charset=utf-8"},
               {"Access-Control-Allow-Origin", std::string(platform::kLocalOrigin)},
               {"Access-Control-Allow-Methods", "GET, POST, OPTIONS"},
               {"Access-Control-Allow-Headers", "content-type"},
               {"Cache-Control", "no-store"}};
  r.body = core::dump_compact(value);
  return r;
}

bool post_only_route(std::string_view path) {
  for (std::string_view w : kPostOnly)
    if (path == w || (path.starts_with(w) && path.size() > w.size() && path[w.size()] == '/')) return true;
  return false;
}

// The lines follow the order of `keys`, not of the object, and a missing or non-text member gives
// no line.
std::vector<std::string> string_field_lines(const std::vector<std::string>& keys, const core::json& value) {
  std::vector<std::string> out;
  if (!value.is_object()) return out;
  for (const std::string& k : keys) {
    auto it = value.find(k);
    if (it != value.end() && it->is_string()) out.push_back(k + ": " + it->get<std::string>());
  }
  return out;
}

// Returns the question for the Authorize dialog, or the text of the 400 reply when the request
// cannot be put as a question. Nothing is sent or stored here.
std::expected<std::string, std::string> write_prompt(std::string_view path, std::string_view body) {
  using R = std::expected<std::string, std::string>;
  auto parsed = core::parse_strict(body);
  // A body that is not valid JSON becomes null, and each field then reads as an empty text.
  const core::json v = parsed ? *parsed : core::json(nullptr);
  auto field = [&](const char* key) {
    auto it = v.is_object() ? v.find(key) : v.end();
    return it != v.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  std::string_view p = path;
  // 12 is the length of "qoxmail/api/"; the rest has the form that name_from_request expects with
  // its prefixes.
  if (p.starts_with("qoxmail/api/")) p.remove_prefix(12);
  while (p.ends_with('/')) p.remove_suffix(1);
  auto under = [&](std::string_view w) { return p == w || (p.starts_with(w) && p.size() > w.size() && p[w.size()] == '/'); };
  // The name a name write uses (as its handler reads it), checked as a .hood name.
  auto name_of = [&](std::string_view prefix) -> std::expected<std::string, std::string> {
    // A name that does not normalize is refused here, before the person is asked anything.
    auto n = qxmail::hood_normalize(name_from_request(p, prefix, body));
    if (!n) return std::unexpected(qxmail::mail_error_text(n.error()));
    return *n;
  };
  if (under("send")) {
    auto to = qxmail::read_recipient(field("to"));
    if (!to) return std::unexpected(qxmail::mail_error_text(to.error()));
    const std::string asset = core::trim_space(field("asset")).empty() ? std::string("QUSD") : field("asset");
    return "Send encrypted mail to " + core::prompt_field(to->text) + " and sign a postage voucher in " +
           core::prompt_field(asset, 12) + "?";
  }
  if (under("hood/register") || under("qns/register")) {
    auto n = name_of(under("hood/register") ? "hood/register" : "qns/register");
    if (!n) return std::unexpected(n.error());
    return R("Register " + *n + " with this device wallet and pay network gas?");
  }
  if (under("qns/deploy")) return R("Deploy the name registry with this device wallet and pay network gas?");
  if (under("qns/set-addr")) {
    auto n = name_of("qns/set-addr");
    if (!n) return std::unexpected(n.error());
    auto a = rhc::parse_address(core::trim_space(field("addr")));
    if (!a) return std::unexpected(qxmail::mail_error_text(qxmail::MailError(qxmail::MailErrorKind::BadAddress)));
    // Shows the address as parsed and in checksum form, so the person reads the same spelling
    // whatever letter case the request used.
    return R("Point " + *n + " to " + rhc::checksum_address(*a) + " and pay network gas?");
  }
  if (under("qns/set-name")) {
    auto n = name_of("qns/set-name");
    if (!n) return std::unexpected(n.error());
    return R("Show " + *n + " as the name of this device wallet and pay network gas?");
  }
  // A write route without a question ends as a 400 instead of running unasked, so a new entry in
  // kPostOnly also needs a branch above.
  return std::unexpected(std::string("unknown"));
}

// The new set is built before the lock is taken, so the lock covers only the pointer swap. It
// replaces the old set whole: a member left empty answers unknown even if it was installed before.
void set_api_handlers(ApiHandlers h) {
  auto next = std::make_shared<const ApiHandlers>(std::move(h));
  std::lock_guard lk(g_handlers_m);
  g_handlers = std::move(next);
}

// An API path passes the caller check, the gate, the question and the person's answer, in that
// order, before its row runs; other paths go straight to the table and then the files.
ApiResponse route_request(const ApiRequest& request) {
  // Owns the characters that `path` and `rest` point into, so it must live until the handler
  // returns.
  std::string owned = route_path(request.uri);
  std::string_view path = owned;
  if (is_api(path)) {
    // Comes first, so an unknown caller learns nothing about the lock state and cannot bring up
    // the dialog.
    if (!caller_trusted(request)) return api_response(403, "Untrusted API caller");
    // The lock state is read only for a write, after its method check.
    bool write = post_only_route(path) && request.method == "POST" && request.body.size() <= kMaxApiBody;
    // For a read, `!write` is already true and the wallet is not asked. A write route called with
    // GET also passes true and gets its 405.
    if (auto refusal = gate_refusal(request.method, path, request.body.size(), !write || wallet_unlocked()))
      return api_response(refusal->first, refusal->second);
    if (write) {
      // Built before the dialog opens, so a malformed request is answered without troubling the
      // person.
      auto question = write_prompt(path, request.body);
      if (!question) return api_response(400, question.error());
      // Blocks this worker until the person answers; anything but a yes ends the request before
      // its handler is looked up.
      if (!authorized(*question)) return api_response(403, "Authorization cancelled");
    }
  }
  path = canonical(path);
  std::string_view uri = request.uri;
  size_t q = uri.find('?');
  std::string_view query = q == std::string_view::npos ? std::string_view() : uri.substr(q + 1);
  // "/scan/api/search?q=ana#top" gives the query "q=ana".
  if (size_t h = query.find('#'); h != std::string_view::npos) query = query.substr(0, h);
  std::string_view rest;
  if (const Route* r = find_route(path, rest)) return r->handle(Call{rest, query, request.method, request.body});
  // Reached only when no row matched. Two dots anywhere are refused, even within a name such as
  // "a..b".
  if (path.find("..") != std::string_view::npos) return plain(400, "bad path");
  return asset_reply(path);
}

// A dry run of route_request: it tells which row or file would answer and with what refusal,
// without running a handler, checking the caller or opening the dialog.
RouteCheck check_route(std::string_view method, std::string_view uri, size_t body_size) {
  std::string owned = route_path(uri);
  std::string_view path = owned;
  RouteCheck out;
  if (is_api(path)) {
    // The lock state is passed as open, so the 401 for a locked wallet does not appear here.
    if (auto refusal = gate_refusal(method, path, body_size, true)) {
      out.status = refusal->first;
      out.error = std::string(refusal->second);
      out.route = "gate";
      return out;
    }
    // Says that the real request would go on to the Authorize question; whether write_prompt
    // accepts the body is not tested, since only its size is known here.
    out.authorize = post_only_route(path);
  }
  path = canonical(path);
  std::string_view rest;
  if (const Route* r = find_route(path, rest)) {
    out.route = std::string(r->name);
    // The row's name stays in `route` when its check refuses, unlike a gate refusal, which reports
    // "gate".
    if (r->check)
      if (auto err = r->check(rest)) {
        out.status = 400;
        out.error = std::move(*err);
      }
    return out;
  }
  out.route = "file";
  // The same order as in route_request: the two-dot test comes before the asset table is asked.
  if (path.find("..") != std::string_view::npos) {
    out.status = 400;
    out.error = "bad path";
  } else if (!asset_lookup(path)) {
    out.status = 404;
    out.error = "not found";
  }
  return out;
}

}  // namespace ombrix::host
