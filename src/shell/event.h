// The one event type of the UI thread. Page commands, the envelopes the gate and the workers put
// around events, worker results, web-view notifications and the chain status all travel as a
// UserEvent, moved (never shared) from the thread that makes it to the UI thread.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/platform.h"

namespace ombrix::shell {

// The sending document: its address and its 36-character document token.
struct PageRef {
  std::string url;
  std::string document;
  bool operator==(const PageRef&) const = default;
};

// Where a page command came from, stamped by the shell as the message arrived (never read from
// the message): the view and the number of the document it showed then (platform::view_document).
struct ShownDocument {
  platform::ViewId view = platform::ViewId::Page;
  uint64_t number = 0;
  bool operator==(const ShownDocument&) const = default;
};

struct UserEvent;

namespace ev {
#define OMBRIX_BARE(N) struct N { bool operator==(const N&) const = default; }
struct PageCommand { PageRef page; std::shared_ptr<UserEvent> command; std::optional<ShownDocument> shown; };
struct PageReply { std::optional<PageRef> page; std::shared_ptr<UserEvent> event; };
struct Navigate { std::string url; bool operator==(const Navigate&) const = default; };
OMBRIX_BARE(Home);
OMBRIX_BARE(Back);
OMBRIX_BARE(Forward);
OMBRIX_BARE(Reload);
struct Pane { std::string id; bool operator==(const Pane&) const = default; };
struct PageLoaded { std::string url; bool operator==(const PageLoaded&) const = default; };
struct TitleChanged { std::string title; bool operator==(const TitleChanged&) const = default; };
struct ChainStatus { std::string status; bool operator==(const ChainStatus&) const = default; };
// A new tab: at the home address, or at `url` (a pop-up of the page view; pages cannot give one).
struct NewTab { std::optional<std::string> url; bool operator==(const NewTab&) const = default; };
struct CloseTab { std::optional<uint64_t> id; bool operator==(const CloseTab&) const = default; };
struct SelectTab { uint64_t id; bool operator==(const SelectTab&) const = default; };
struct SelectTabIndex { uint64_t i; bool operator==(const SelectTabIndex&) const = default; };
struct CycleTab { bool backwards; bool operator==(const CycleTab&) const = default; };
struct Star { std::optional<std::string> url, title; bool operator==(const Star&) const = default; };
OMBRIX_BARE(Cookies);
struct CookieDel {
  std::string name, domain, path;
  std::optional<std::string> host;
  bool operator==(const CookieDel&) const = default;
};
OMBRIX_BARE(ShowFind);
struct Find { std::string q; bool operator==(const Find&) const = default; };
OMBRIX_BARE(FocusUrl);
OMBRIX_BARE(ZoomIn);
OMBRIX_BARE(ZoomOut);
OMBRIX_BARE(ZoomReset);
OMBRIX_BARE(EarnToggle);
OMBRIX_BARE(EarnSubmit);
OMBRIX_BARE(Desk);
struct ZoomSet { double factor; bool operator==(const ZoomSet&) const = default; };
struct Pref { std::string key; nlohmann::json value; bool operator==(const Pref&) const = default; };
struct Clear { std::string what; bool operator==(const Clear&) const = default; };
struct PageLoadStarted { std::string url; bool operator==(const PageLoadStarted&) const = default; };
// The page view's navigation committed: the view shows `url`'s document from now on, loaded or not.
struct PageCommitted { std::string url; bool operator==(const PageCommitted&) const = default; };
struct ShieldDom {
  std::vector<std::string> ids, classes;
  bool operator==(const ShieldDom&) const = default;
};
OMBRIX_BARE(Blobs);
OMBRIX_BARE(BlobSnap);
OMBRIX_BARE(Boost);
OMBRIX_BARE(Econ);
// `contract` on an economy write: the contract its Authorize question named, bound by the shell
// before it asks (never read from the page); the economy sends only to that one.
using ReviewedContract = std::optional<std::string>;
struct EconMint { std::string amt; ReviewedContract contract = std::nullopt; bool operator==(const EconMint&) const = default; };
struct EconRedeem { std::string amt; ReviewedContract contract = std::nullopt; bool operator==(const EconRedeem&) const = default; };
OMBRIX_BARE(EconDeploy);
struct EconSeed { std::string usdg, ombrix; bool operator==(const EconSeed&) const = default; };
struct EconState { nlohmann::json status; bool operator==(const EconState&) const = default; };
struct EconErr { std::string which, message; bool operator==(const EconErr&) const = default; };
OMBRIX_BARE(Outbid);
struct OutbidBid { std::string url, title, amt; ReviewedContract contract = std::nullopt; bool operator==(const OutbidBid&) const = default; };
OMBRIX_BARE(OutbidDeploy);
struct OutbidState { nlohmann::json status; bool operator==(const OutbidState&) const = default; };
OMBRIX_BARE(QuzList);
struct QuzListPay {
  std::string token, pool, symbol, name, amt, meta;
  ReviewedContract contract = std::nullopt;
  bool operator==(const QuzListPay&) const = default;
};
OMBRIX_BARE(QuzListDeploy);
struct QuzListState { nlohmann::json status; bool operator==(const QuzListState&) const = default; };
OMBRIX_BARE(EconLoopDeploy);
struct EconLoop { std::string op, amt, steps; ReviewedContract contract = std::nullopt; bool operator==(const EconLoop&) const = default; };
OMBRIX_BARE(EconHouseDeploy);
struct EconHouseSeed { std::string ombrix, qusd; ReviewedContract contract = std::nullopt; bool operator==(const EconHouseSeed&) const = default; };
OMBRIX_BARE(EconHouseBootstrap);
// `min`: the least output of the economy's reading, which the question shows and the swap sends.
struct EconSwap { bool sell_o; std::string amt, min; ReviewedContract contract = std::nullopt; bool operator==(const EconSwap&) const = default; };
// Deploys the house swap when this network has none, or replaces one built before it named its tokens.
OMBRIX_BARE(EconHouseSwapDeploy);
// The economy's reading of a write the page is about to review (op "mint", "redeem", "bid").
struct EconRead { std::string op, amt; bool operator==(const EconRead&) const = default; };
struct EconReading { nlohmann::json reading; bool operator==(const EconReading&) const = default; };
struct RadioLayout {
  bool floating;
  std::string corner;
  bool collapsed;
  bool operator==(const RadioLayout&) const = default;
};
OMBRIX_BARE(Wallet);
// `resolved`: for a name, the address the page's review showed for it.
// `chain_id`: the network the question named, bound by the shell before it asks (never read from
// the page); 0 until then. The wallet signs on that chain or refuses.
struct WalletSend {
  std::string asset, to, amt, resolved;
  uint64_t chain_id = 0;
  bool operator==(const WalletSend&) const = default;
};
struct WalletExec {
  std::string route_id, to, data, value;
  uint64_t chain_id, gas;
  bool operator==(const WalletExec&) const = default;
};
// `code`: the passcode a locked wallet needs before it is replaced ("" when none was given).
struct WalletImport { std::string secret, code; bool operator==(const WalletImport&) const = default; };
struct WalletSetNet { std::string net; bool operator==(const WalletSetNet&) const = default; };
OMBRIX_BARE(WalletRevealSeed);
OMBRIX_BARE(WalletExportKey);
// With `amt`, the lookup is the send's review: the answer holds the amount the wallet reads.
struct WalletResolve { std::string to, asset, amt; bool operator==(const WalletResolve&) const = default; };
OMBRIX_BARE(LoginStatus);
OMBRIX_BARE(LoginContinue);
struct LoginCreate { std::string code; bool operator==(const LoginCreate&) const = default; };
struct LoginRestore { std::string secret, code; bool operator==(const LoginRestore&) const = default; };
OMBRIX_BARE(Logout);
OMBRIX_BARE(LockSession);
struct PasscodeSubmit { std::string code; bool operator==(const PasscodeSubmit&) const = default; };
struct PasscodeSet { std::string a, b; bool operator==(const PasscodeSet&) const = default; };
OMBRIX_BARE(Touch);
OMBRIX_BARE(PatchApply);
struct WalletState { nlohmann::json state; bool operator==(const WalletState&) const = default; };
struct WalletError { std::string message; bool operator==(const WalletError&) const = default; };
struct QoxmailSend { std::string to, body, asset; bool operator==(const QoxmailSend&) const = default; };
OMBRIX_BARE(QoxmailInbox);
struct QoxmailHood { std::string name; bool operator==(const QoxmailHood&) const = default; };
struct MailState { nlohmann::json state; bool operator==(const MailState&) const = default; };
#undef OMBRIX_BARE
}  // namespace ev

// The 86 variants, in their declared order.
using EventVariant = std::variant<
    ev::PageCommand, ev::PageReply, ev::Navigate, ev::Home, ev::Back, ev::Forward, ev::Reload, ev::Pane,
    ev::PageLoaded, ev::TitleChanged, ev::ChainStatus, ev::NewTab, ev::CloseTab, ev::SelectTab,
    ev::SelectTabIndex, ev::CycleTab, ev::Star, ev::Cookies, ev::CookieDel, ev::ShowFind, ev::Find,
    ev::FocusUrl, ev::ZoomIn, ev::ZoomOut, ev::ZoomReset, ev::EarnToggle, ev::EarnSubmit, ev::Desk,
    ev::ZoomSet, ev::Pref, ev::Clear, ev::PageLoadStarted, ev::ShieldDom, ev::Blobs, ev::BlobSnap, ev::Boost,
    ev::Econ, ev::EconMint, ev::EconRedeem, ev::EconDeploy, ev::EconSeed, ev::EconState, ev::EconErr,
    ev::Outbid, ev::OutbidBid, ev::OutbidDeploy, ev::OutbidState, ev::QuzList, ev::QuzListPay,
    ev::QuzListDeploy, ev::QuzListState, ev::EconLoopDeploy, ev::EconLoop, ev::EconHouseDeploy,
    ev::EconHouseSeed, ev::EconHouseBootstrap, ev::EconSwap, ev::EconHouseSwapDeploy, ev::EconRead, ev::EconReading, ev::RadioLayout, ev::Wallet, ev::WalletSend,
    ev::WalletExec, ev::WalletImport, ev::WalletSetNet, ev::WalletRevealSeed, ev::WalletExportKey,
    ev::WalletResolve, ev::LoginStatus, ev::LoginContinue, ev::LoginCreate, ev::LoginRestore, ev::Logout,
    ev::LockSession, ev::PasscodeSubmit, ev::PasscodeSet, ev::Touch, ev::PatchApply, ev::WalletState,
    ev::WalletError, ev::QoxmailSend, ev::QoxmailInbox, ev::QoxmailHood, ev::MailState, ev::PageCommitted>;

static_assert(std::variant_size_v<EventVariant> == 86);

// The variants that are not page commands, by who handles them. Every other variant is a page
// command, and the command handling (dispatch.cpp) must name a handler for each; the notification
// handling (replies.cpp) must name one for each notification.
template <class... T>
struct EventKinds {};
// The envelopes around an event, unwrapped by the loop.
using EnvelopeEvents = EventKinds<ev::PageCommand, ev::PageReply>;
// Worker replies, web-view notifications and the chain status.
using NotificationEvents =
    EventKinds<ev::PageLoaded, ev::TitleChanged, ev::ChainStatus, ev::PageLoadStarted, ev::EconState, ev::EconErr,
               ev::EconReading, ev::OutbidState, ev::QuzListState, ev::WalletState, ev::WalletError, ev::MailState,
               ev::PageCommitted>;

template <class T, class Kinds>
inline constexpr bool is_kind = false;
template <class T, class... K>
inline constexpr bool is_kind<T, EventKinds<K...>> = (std::is_same_v<T, K> || ...);
template <class T>
inline constexpr bool is_envelope = is_kind<T, EnvelopeEvents>;
template <class T>
inline constexpr bool is_notification = is_kind<T, NotificationEvents>;
template <class T>
inline constexpr bool is_command = !is_envelope<T> && !is_notification<T>;

namespace detail {
// How many alternatives of `V` are `T`.
template <class T, class V>
inline constexpr size_t alternatives_of = 0;
template <class T, class... A>
inline constexpr size_t alternatives_of<T, std::variant<A...>> = (size_t{std::is_same_v<T, A>} + ...);
template <class... K>
constexpr bool lists_variants(EventKinds<K...>) {
  return ((alternatives_of<K, EventVariant> == 1) && ...);
}
template <class... K>
constexpr bool disjoint_from_envelopes(EventKinds<K...>) {
  return (!is_envelope<K> && ...);
}
// True when `Visitor` can take every alternative of the event type.
template <class Visitor, class V>
inline constexpr bool visits_every = false;
template <class Visitor, class... A>
inline constexpr bool visits_every<Visitor, std::variant<A...>> = (std::is_invocable_v<Visitor&, const A&> && ...);
}  // namespace detail

static_assert(detail::lists_variants(EnvelopeEvents{}) && detail::lists_variants(NotificationEvents{}),
              "the kind lists name variants of the event type, each once");
static_assert(detail::disjoint_from_envelopes(NotificationEvents{}), "a variant is of one kind");

// Copying, moving and destroying the 82-way variant instantiate large visit tables: those members
// are defined once, in event.cpp, instead of in every file that handles an event.
struct UserEvent {
  EventVariant v;

  template <class T>
  UserEvent(std::in_place_type_t<T> kind, T&& payload) : v(kind, std::move(payload)) {}
  UserEvent(const UserEvent&);
  UserEvent(UserEvent&&) noexcept;
  UserEvent& operator=(const UserEvent&);
  UserEvent& operator=(UserEvent&&) noexcept;
  ~UserEvent();

  template <class T>
  bool is() const { return std::holds_alternative<T>(v); }
  // Whether the event is of any of the kinds T.
  template <class... T>
  bool is_one_of() const {
    return (is<T>() || ...);
  }
  template <class T>
  const T* as() const { return std::get_if<T>(&v); }
  template <class T>
  T* as() { return std::get_if<T>(&v); }
};

template <class T>
UserEvent make_event(T payload) { return UserEvent(std::in_place_type<T>, std::move(payload)); }

// The variant's name as declared (`PageCommand`, `Navigate`, ..., `Wallet`, `WalletError`).
const char* event_name(const UserEvent& e);

// The event's payload as a JSON object with the payload's field names (an absent optional is
// null; envelopes carry "page" and the inner event under "command" or "event" with its "name").
nlohmann::json event_args(const UserEvent& e);

// Parses one page message into exactly one event, or nothing (malformed JSON, not an object, an
// unknown or misshapen `cmd`, a missing or mistyped required argument). Pure; any thread.
std::optional<UserEvent> parse_ipc_command(std::string_view text);
// Every command name the page channel takes, sorted (the table parse_ipc_command reads).
std::vector<std::string_view> page_command_names();

// The strings of a JSON array in order, at most 200 (other elements skipped); else empty.
std::vector<std::string> json_string_list(const nlohmann::json* value);

}  // namespace ombrix::shell
