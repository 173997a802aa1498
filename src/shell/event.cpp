// Page message parser: the command tables of the page-to-shell channel.
#include "shell/event.h"

#include <algorithm>
#include <functional>
#include <string_view>
#include <unordered_map>

#include "core/json.h"

namespace ombrix::shell {

using nlohmann::json;

namespace {

// Argument readers. `o` is the message object.

std::string text(const json& o, const char* key, const char* dflt = "") {
  // A member of the wrong type counts as missing and gives the default, but an empty string is
  // kept: for "path" with default "/", 5 gives "/" while "" stays "".
  const json* v = core::member(o, key);
  return v && v->is_string() ? v->get<std::string>() : std::string(dflt);
}

// For members a command cannot do without: the parser turns nothing into a refusal of the whole
// message. An empty string is present and passes.
std::optional<std::string> req_text(const json& o, const char* key) {
  const json* v = core::member(o, key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

// Reads a whole number of zero or more. The library stores a parsed 3 as unsigned and -3 as
// signed, so both forms are tested: 3 gives 3, while -3, 3.0 and "3" give nothing.
std::optional<uint64_t> count(const json& o, const char* key) {
  const json* v = core::member(o, key);
  if (!v) return std::nullopt;
  if (v->is_number_unsigned()) return v->get<uint64_t>();
  if (v->is_number_integer() && v->get<int64_t>() >= 0) return static_cast<uint64_t>(v->get<int64_t>());
  return std::nullopt;  // negative, float form, or not a number
}

using Parser = std::function<std::optional<UserEvent>(const json&)>;

// Parser for a command without arguments: it ignores the message's other members and returns T
// with its default values.
template <class T>
Parser bare() {
  return [](const json&) { return std::optional<UserEvent>(make_event(T{})); };
}

// The table from command name to parser, built on the first call and only read afterwards. Its
// keys are views, so a name must be a string literal or otherwise outlive the table. Names match
// exactly, including case. A parser returns nothing to refuse a message whose required members are
// missing or of the wrong type.
const std::unordered_map<std::string_view, Parser>& commands() {
  static const std::unordered_map<std::string_view, Parser> t = [] {
    std::unordered_map<std::string_view, Parser> m;
    m["home"] = bare<ev::Home>();
    m["back"] = bare<ev::Back>();
    m["forward"] = bare<ev::Forward>();
    m["reload"] = bare<ev::Reload>();
    // The same event as "pane" with the id "settings", so it also toggles: asking again while the
    // pane shows goes home.
    m["settings"] = [](const json&) { return std::optional(make_event(ev::Pane{"settings"})); };
    // A "url" in the message is not read, so the event carries none and the handler opens the home
    // address.
    m["newtab"] = bare<ev::NewTab>();
    m["nexttab"] = [](const json&) { return std::optional(make_event(ev::CycleTab{false})); };
    m["prevtab"] = [](const json&) { return std::optional(make_event(ev::CycleTab{true})); };
    m["cookies"] = bare<ev::Cookies>();
    m["showfind"] = bare<ev::ShowFind>();
    m["focusurl"] = bare<ev::FocusUrl>();
    m["zoomin"] = bare<ev::ZoomIn>();
    m["zoomout"] = bare<ev::ZoomOut>();
    m["zoomreset"] = bare<ev::ZoomReset>();
    m["earn-toggle"] = bare<ev::EarnToggle>();
    m["earn-submit"] = bare<ev::EarnSubmit>();
    m["desk"] = bare<ev::Desk>();
    m["blobs"] = bare<ev::Blobs>();
    m["blob-snap"] = bare<ev::BlobSnap>();
    m["boost"] = bare<ev::Boost>();
    m["econ"] = bare<ev::Econ>();
    m["econ-deploy"] = bare<ev::EconDeploy>();
    // Two names for one command. The right side is stored first and then copied to the left name;
    // the reference it returns stays valid even if the second insertion rehashes the map, since
    // unordered_map never moves its elements.
    m["outbid"] = m["dedevorar"] = bare<ev::Outbid>();
    m["outbid-deploy"] = m["dedevorar-deploy"] = bare<ev::OutbidDeploy>();
    m["quzlist"] = m["zezivudiz-list"] = bare<ev::QuzList>();
    m["quzlist-deploy"] = m["zezivudiz-list-deploy"] = bare<ev::QuzListDeploy>();
    m["econ-loop-deploy"] = bare<ev::EconLoopDeploy>();
    m["econ-house-deploy"] = bare<ev::EconHouseDeploy>();
    m["econ-swap-deploy"] = bare<ev::EconHouseSwapDeploy>();
    m["econ-house-bootstrap"] = bare<ev::EconHouseBootstrap>();
    m["wallet"] = bare<ev::Wallet>();
    m["wallet-reveal-seed"] = bare<ev::WalletRevealSeed>();
    m["wallet-export-key"] = bare<ev::WalletExportKey>();
    m["login-status"] = bare<ev::LoginStatus>();
    m["login-continue"] = bare<ev::LoginContinue>();
    m["logout"] = bare<ev::Logout>();
    m["lock-session"] = m["passcode-lock"] = bare<ev::LockSession>();
    m["touch"] = m["activity"] = bare<ev::Touch>();
    m["patch-apply"] = bare<ev::PatchApply>();
    m["qoxmail-inbox"] = bare<ev::QoxmailInbox>();

    // The text is passed on unchanged; the Navigate handler runs it through resolve_input, so
    // typed text is accepted here as well as full addresses.
    m["go"] = m["open"] = [](const json& o) -> std::optional<UserEvent> {
      auto url = req_text(o, "url");
      if (!url) return std::nullopt;
      return make_event(ev::Navigate{*url});
    };
    m["pane"] = [](const json& o) -> std::optional<UserEvent> {
      auto id = req_text(o, "id");
      if (!id) return std::nullopt;
      return make_event(ev::Pane{*id});
    };
    // Unlike "selecttab", a missing or malformed id does not refuse the message: the event then
    // carries no id, and TabS.close is called with none. An id of -1 is treated the same as no id.
    m["closetab"] = [](const json& o) { return std::optional(make_event(ev::CloseTab{count(o, "id")})); };
    m["selecttab"] = [](const json& o) -> std::optional<UserEvent> {
      auto id = count(o, "id");
      if (!id) return std::nullopt;
      return make_event(ev::SelectTab{*id});
    };
    // Takes a position rather than a tab id; its upper bound is not checked here, because the
    // parser does not know how many tabs are open.
    m["selecttabi"] = [](const json& o) -> std::optional<UserEvent> {
      auto i = count(o, "i");
      if (!i) return std::nullopt;
      return make_event(ev::SelectTabIndex{*i});
    };
    // Both members are optional, and a non-string one counts as absent, so this command is never
    // refused for its arguments.
    m["star"] = [](const json& o) {
      auto opt = [&](const char* k) -> std::optional<std::string> { return req_text(o, k); };
      return std::optional(make_event(ev::Star{opt("url"), opt("title")}));
    };
    // The host stays optional, so an absent host can be told from an empty one; the other three
    // fall back to plain text.
    m["cookie-del"] = [](const json& o) {
      return std::optional(make_event(
          ev::CookieDel{text(o, "name"), text(o, "domain"), text(o, "path", "/"), req_text(o, "host")}));
    };
    m["find"] = [](const json& o) { return std::optional(make_event(ev::Find{text(o, "q")})); };
    // Integers and floats both pass, so 1 and 1.25 are fine but "1.25" is refused. The range is
    // left to clamp_zoom in the handler.
    m["zoomset"] = [](const json& o) -> std::optional<UserEvent> {
      const json* f = core::member(o, "factor");
      if (!f || !f->is_number()) return std::nullopt;
      return make_event(ev::ZoomSet{f->get<double>()});
    };
    m["pref"] = [](const json& o) -> std::optional<UserEvent> {
      auto key = req_text(o, "key");
      if (!key) return std::nullopt;
      // A missing value becomes JSON null and the message still goes through. The handler reads
      // null as true for most switches, so a "pref" with only the key "boost" turns it on, but as
      // false for "restore_last".
      const json* v = core::member(o, "value");
      return make_event(ev::Pref{*key, v ? *v : json(nullptr)});
    };
    m["clear"] = [](const json& o) -> std::optional<UserEvent> {
      auto what = req_text(o, "what");
      if (!what) return std::nullopt;
      return make_event(ev::Clear{*what});
    };
    // Absent lists become empty ones, and each list has its own cap in json_string_list.
    m["shield-dom"] = [](const json& o) {
      return std::optional(make_event(ev::ShieldDom{json_string_list(core::member(o, "ids")),
                                                    json_string_list(core::member(o, "classes"))}));
    };
    // Amounts stay text, and a missing one arrives as "" instead of refusing the command. A
    // contract sent by the page is not read here or in the other economy parsers;
    // handle_page_command puts the command through bind_reviewed_contract before asking the
    // person.
    m["econ-mint"] = [](const json& o) { return std::optional(make_event(ev::EconMint{text(o, "amt")})); };
    m["econ-redeem"] = [](const json& o) { return std::optional(make_event(ev::EconRedeem{text(o, "amt")})); };
    m["econ-seed"] = [](const json& o) {
      return std::optional(make_event(ev::EconSeed{text(o, "usdg"), text(o, "ombrix")}));
    };
    m["outbid-bid"] = m["dedevorar-bid"] = [](const json& o) {
      return std::optional(make_event(ev::OutbidBid{text(o, "url"), text(o, "title"), text(o, "amt")}));
    };
    // The members fill the struct by position and are all text, so a changed field order in
    // QuzListPay would still compile and put values in the wrong fields. Keep the two in step.
    m["quzlist-pay"] = m["zezivudiz-list-pay"] = [](const json& o) {
      return std::optional(make_event(ev::QuzListPay{text(o, "token"), text(o, "pool"), text(o, "symbol"),
                                                     text(o, "name"), text(o, "amt"), text(o, "meta")}));
    };
    m["econ-loop"] = [](const json& o) {
      return std::optional(make_event(ev::EconLoop{text(o, "op"), text(o, "amt"), text(o, "steps")}));
    };
    m["econ-house-seed"] = [](const json& o) {
      return std::optional(make_event(ev::EconHouseSeed{text(o, "ombrix"), text(o, "qusd")}));
    };
    m["econ-swap"] = m["econ-house-swap"] = [](const json& o) {
      const json* s = core::member(o, "sell_o");
      // Only a JSON false selects the other direction: a missing sell_o, 0 or "false" all read as
      // true.
      bool sell_o = s && s->is_boolean() ? s->get<bool>() : true;
      return std::optional(make_event(ev::EconSwap{sell_o, text(o, "amt"), text(o, "min")}));
    };
    m["econ-read"] = [](const json& o) { return std::optional(make_event(ev::EconRead{text(o, "op"), text(o, "amt")})); };
    m["radio-layout"] = [](const json& o) {
      const json* mode = core::member(o, "mode");
      const json* col = core::member(o, "collapsed");
      // Only the exact text "float" floats the radio, and only a JSON true collapses it; anything
      // else gives the docked, open form.
      bool floating = mode && mode->is_string() && mode->get<std::string>() == "float";
      bool collapsed = col && col->is_boolean() && col->get<bool>();
      return std::optional(make_event(ev::RadioLayout{floating, text(o, "corner", "br"), collapsed}));
    };
    // The chain id is not taken from the page; it keeps the struct's default here.
    m["wallet-send"] = [](const json& o) {
      return std::optional(make_event(ev::WalletSend{text(o, "asset", "usdg"), text(o, "to"), text(o, "amt"), text(o, "resolved")}));
    };
    m["wallet-exec"] = [](const json& o) -> std::optional<UserEvent> {
      auto route = req_text(o, "route_id");
      if (!route) return std::nullopt;
      // Numbers that count rejects turn into 0, so a gas of 21000.0 or "21000" arrives as 0, the
      // same as a missing one. Only the route id is required.
      return make_event(ev::WalletExec{*route, text(o, "to"), text(o, "data"), text(o, "value", "0x0"),
                                       count(o, "chain_id").value_or(0), count(o, "gas").value_or(0)});
    };
    m["wallet-import"] = [](const json& o) {
      return std::optional(make_event(ev::WalletImport{text(o, "secret"), text(o, "code")}));
    };
    m["login-create"] = [](const json& o) { return std::optional(make_event(ev::LoginCreate{text(o, "code")})); };
    m["wallet-set-net"] = [](const json& o) {
      // A missing or non-string net selects "testnet", so a malformed message cannot select
      // another network.
      return std::optional(make_event(ev::WalletSetNet{text(o, "net", "testnet")}));
    };
    m["wallet-resolve"] = [](const json& o) {
      return std::optional(make_event(ev::WalletResolve{text(o, "to"), text(o, "asset"), text(o, "amt")}));
    };
    m["login-restore"] = [](const json& o) {
      return std::optional(make_event(ev::LoginRestore{text(o, "secret"), text(o, "code")}));
    };
    m["passcode-submit"] = m["passcode-unlock"] = [](const json& o) -> std::optional<UserEvent> {
      // `code` wins when present at all; a non-string `code` does not fall back to `pin`.
      auto code = req_text(o, core::member(o, "code") ? "code" : "pin");
      if (!code) return std::nullopt;
      return make_event(ev::PasscodeSubmit{*code});
    };
    // Both entries must be text. They are passed on as given, even when they differ; no comparison
    // is made here.
    m["passcode-set"] = [](const json& o) -> std::optional<UserEvent> {
      auto a = req_text(o, "a");
      if (!a) return std::nullopt;
      auto b = req_text(o, "b");
      if (!b) return std::nullopt;
      return make_event(ev::PasscodeSet{*a, *b});
    };
    m["qoxmail-send"] = [](const json& o) {
      return std::optional(make_event(ev::QoxmailSend{text(o, "to"), text(o, "body"), text(o, "asset", "QUSD")}));
    };
    m["qoxmail-hood"] = [](const json& o) { return std::optional(make_event(ev::QoxmailHood{text(o, "name")})); };
    return m;
  }();
  return t;
}

// Names by variant index: entry i must name alternative i of EventVariant, so a new event goes at
// the same position in both. The check below compares the counts only; two swapped names would
// compile and mislabel events.
constexpr const char* kNames[] = {
    "PageCommand", "PageReply", "Navigate", "Home", "Back", "Forward", "Reload", "Pane", "PageLoaded",
    "TitleChanged", "ChainStatus", "NewTab", "CloseTab", "SelectTab", "SelectTabIndex", "CycleTab", "Star",
    "Cookies", "CookieDel", "ShowFind", "Find", "FocusUrl", "ZoomIn", "ZoomOut", "ZoomReset", "EarnToggle",
    "EarnSubmit", "Desk", "ZoomSet", "Pref", "Clear", "PageLoadStarted", "ShieldDom", "Blobs", "BlobSnap",
    "Boost", "Econ", "EconMint", "EconRedeem", "EconDeploy", "EconSeed", "EconState", "EconErr", "Outbid",
    "OutbidBid", "OutbidDeploy", "OutbidState", "QuzList", "QuzListPay", "QuzListDeploy", "QuzListState",
    "EconLoopDeploy", "EconLoop", "EconHouseDeploy", "EconHouseSeed", "EconHouseBootstrap", "EconSwap",
    "EconHouseSwapDeploy", "EconRead", "EconReading",
    "RadioLayout", "Wallet", "WalletSend", "WalletExec", "WalletImport", "WalletSetNet", "WalletRevealSeed",
    "WalletExportKey", "WalletResolve", "LoginStatus", "LoginContinue", "LoginCreate", "LoginRestore",
    "Logout", "LockSession", "PasscodeSubmit", "PasscodeSet", "Touch", "PatchApply", "WalletState",
    "WalletError", "QoxmailSend", "QoxmailInbox", "QoxmailHood", "MailState", "PageCommitted"};
static_assert(std::size(kNames) == std::variant_size_v<EventVariant>);

}  // namespace

// The moves are declared noexcept, so an alternative whose move could throw would end the process
// when it did. This stops such a type from compiling.
static_assert(std::is_nothrow_move_constructible_v<EventVariant> && std::is_nothrow_move_assignable_v<EventVariant>);
UserEvent::UserEvent(const UserEvent&) = default;
UserEvent::UserEvent(UserEvent&&) noexcept = default;
UserEvent& UserEvent::operator=(const UserEvent&) = default;
UserEvent& UserEvent::operator=(UserEvent&&) noexcept = default;
UserEvent::~UserEvent() = default;

// A moved-from event still holds the same alternative, so its name stays right after the move.
const char* event_name(const UserEvent& e) { return kNames[e.v.index()]; }

namespace {

// Absent becomes null and an empty string stays "", which keeps the two apart in the output.
json opt(const std::optional<std::string>& s) { return s ? json(*s) : json(nullptr); }
json page_json(const PageRef& p) { return {{"document", p.document}, {"url", p.url}}; }
// Describes a wrapped event by going back through event_args, so envelopes nest to whatever depth
// they hold. A PageCommand around a Pane gives "command" as
// {"args":{"id":"settings"},"name":"Pane"}; an empty pointer gives null.
json inner(const std::shared_ptr<UserEvent>& e) {
  if (!e) return nullptr;
  return {{"args", event_args(*e)}, {"name", event_name(*e)}};
}

// Turns each event's payload into a JSON object. In the nested braces each inner pair starts with
// a string, which makes the library build an object instead of an array. The library sorts object
// keys, so the order written here does not affect the output.
struct Args {
  json operator()(const ev::PageCommand& c) { return {{"command", inner(c.command)}, {"page", page_json(c.page)}}; }
  json operator()(const ev::PageReply& r) {
    return {{"event", inner(r.event)}, {"page", r.page ? page_json(*r.page) : json(nullptr)}};
  }
  json operator()(const ev::Navigate& c) { return {{"url", c.url}}; }
  json operator()(const ev::NewTab& c) { return {{"url", c.url ? json(*c.url) : json()}}; }
  json operator()(const ev::Pane& c) { return {{"id", c.id}}; }
  json operator()(const ev::PageLoaded& c) { return {{"url", c.url}}; }
  json operator()(const ev::PageLoadStarted& c) { return {{"url", c.url}}; }
  json operator()(const ev::PageCommitted& c) { return {{"url", c.url}}; }
  json operator()(const ev::TitleChanged& c) { return {{"title", c.title}}; }
  json operator()(const ev::ChainStatus& c) { return {{"status", c.status}}; }
  json operator()(const ev::CloseTab& c) { return {{"id", c.id ? json(*c.id) : json(nullptr)}}; }
  json operator()(const ev::SelectTab& c) { return {{"id", c.id}}; }
  json operator()(const ev::SelectTabIndex& c) { return {{"i", c.i}}; }
  json operator()(const ev::CycleTab& c) { return {{"backwards", c.backwards}}; }
  json operator()(const ev::Star& c) { return {{"title", opt(c.title)}, {"url", opt(c.url)}}; }
  json operator()(const ev::CookieDel& c) {
    return {{"domain", c.domain}, {"host", opt(c.host)}, {"name", c.name}, {"path", c.path}};
  }
  json operator()(const ev::Find& c) { return {{"q", c.q}}; }
  json operator()(const ev::ZoomSet& c) { return {{"factor", c.factor}}; }
  json operator()(const ev::Pref& c) { return {{"key", c.key}, {"value", c.value}}; }
  json operator()(const ev::Clear& c) { return {{"what", c.what}}; }
  json operator()(const ev::ShieldDom& c) { return {{"classes", c.classes}, {"ids", c.ids}}; }
  // The contract that the handlers pass on with a write is not part of the args, here or in the
  // other economy overloads.
  json operator()(const ev::EconMint& c) { return {{"amt", c.amt}}; }
  json operator()(const ev::EconRedeem& c) { return {{"amt", c.amt}}; }
  json operator()(const ev::EconSeed& c) { return {{"ombrix", c.ombrix}, {"usdg", c.usdg}}; }
  json operator()(const ev::EconState& c) { return {{"status", c.status}}; }
  json operator()(const ev::EconErr& c) { return {{"message", c.message}, {"which", c.which}}; }
  json operator()(const ev::OutbidBid& c) { return {{"amt", c.amt}, {"title", c.title}, {"url", c.url}}; }
  json operator()(const ev::OutbidState& c) { return {{"status", c.status}}; }
  json operator()(const ev::QuzListPay& c) {
    return {{"amt", c.amt}, {"meta", c.meta}, {"name", c.name}, {"pool", c.pool}, {"symbol", c.symbol}, {"token", c.token}};
  }
  json operator()(const ev::QuzListState& c) { return {{"status", c.status}}; }
  json operator()(const ev::EconLoop& c) { return {{"amt", c.amt}, {"op", c.op}, {"steps", c.steps}}; }
  json operator()(const ev::EconHouseSeed& c) { return {{"ombrix", c.ombrix}, {"qusd", c.qusd}}; }
  json operator()(const ev::EconSwap& c) { return {{"amt", c.amt}, {"min", c.min}, {"sell_o", c.sell_o}}; }
  json operator()(const ev::EconRead& c) { return {{"amt", c.amt}, {"op", c.op}}; }
  json operator()(const ev::EconReading& c) { return {{"reading", c.reading}}; }
  json operator()(const ev::RadioLayout& c) {
    return {{"collapsed", c.collapsed}, {"corner", c.corner}, {"floating", c.floating}};
  }
  json operator()(const ev::WalletSend& c) {
    return {{"amt", c.amt}, {"asset", c.asset}, {"chain_id", c.chain_id}, {"resolved", c.resolved}, {"to", c.to}};
  }
  json operator()(const ev::WalletExec& c) {
    return {{"chain_id", c.chain_id}, {"data", c.data}, {"gas", c.gas},
            {"route_id", c.route_id}, {"to", c.to},     {"value", c.value}};
  }
  json operator()(const ev::WalletImport& c) { return {{"code", c.code}, {"secret", c.secret}}; }
  json operator()(const ev::WalletSetNet& c) { return {{"net", c.net}}; }
  json operator()(const ev::WalletResolve& c) { return {{"amt", c.amt}, {"asset", c.asset}, {"to", c.to}}; }
  json operator()(const ev::LoginCreate& c) { return {{"code", c.code}}; }
  json operator()(const ev::LoginRestore& c) { return {{"code", c.code}, {"secret", c.secret}}; }
  json operator()(const ev::PasscodeSubmit& c) { return {{"code", c.code}}; }
  json operator()(const ev::PasscodeSet& c) { return {{"a", c.a}, {"b", c.b}}; }
  json operator()(const ev::WalletState& c) { return {{"state", c.state}}; }
  json operator()(const ev::WalletError& c) { return {{"message", c.message}}; }
  json operator()(const ev::MailState& c) { return {{"state", c.state}}; }
  json operator()(const ev::QoxmailSend& c) { return {{"asset", c.asset}, {"body", c.body}, {"to", c.to}}; }
  json operator()(const ev::QoxmailHood& c) { return {{"name", c.name}}; }
  // Catches each type without an exact overload above. A new event with a payload also lands here
  // and shows as {} without a compile error, so give it its own overload.
  template <class T>
  json operator()(const T&) {  // the variants without a payload
    return json::object();
  }
};

}  // namespace

json event_args(const UserEvent& e) { return std::visit(Args{}, e.v); }

// Keeps the strings of an array in order and skips other elements, so [1,"a",null,"b"] gives "a"
// and "b". A null pointer or a non-array gives an empty list.
std::vector<std::string> json_string_list(const json* value) {
  std::vector<std::string> out;
  if (!value || !value->is_array()) return out;
  for (const auto& el : *value) {
    if (!el.is_string()) continue;
    out.push_back(el.get<std::string>());
    // The cap counts kept strings, not elements read: of 250 strings the first 200 are returned,
    // and skipped elements do not use up the allowance.
    if (out.size() == 200) break;
  }
  return out;
}

// Includes the alias names. Sorting gives a stable order, since the map's own order is
// unspecified; the views point at the table's keys and stay valid after the call.
std::vector<std::string_view> page_command_names() {
  std::vector<std::string_view> out;
  for (const auto& [name, parser] : commands()) out.push_back(name);
  std::sort(out.begin(), out.end());
  return out;
}

// Parses one page message in steps: a JSON object, a text "cmd", a known name, then that command's
// own parser. Each failure gives the same empty result, so the caller cannot tell an unknown
// command from bad arguments.
std::optional<UserEvent> parse_ipc_command(std::string_view text) {
  auto parsed = core::parse_lenient(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const json& o = *parsed;
  const json* cmd = core::member(o, "cmd");
  if (!cmd || !cmd->is_string()) return std::nullopt;
  const auto& name = cmd->get_ref<const std::string&>();
  // The bounds are the lengths of the shortest and longest names in the table, "go" with 2 and
  // "zezivudiz-list-deploy" with 21. A longer new name would be refused here before the lookup
  // until the limit is raised.
  if (name.size() < 2 || name.size() > 21) return std::nullopt;
  auto it = commands().find(name);
  if (it == commands().end()) return std::nullopt;
  // The parser sees the whole object, "cmd" included, and may still refuse it. Events must copy
  // what they need, because the parsed message is destroyed on return.
  return it->second(o);
}

}  // namespace ombrix::shell
