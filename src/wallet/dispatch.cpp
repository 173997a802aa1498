#include "wallet/dispatch.h"

#include "core/text.h"
#include "rhc/address.h"
#include "wallet/exec.h"
#include "wallet/keys.h"
#include "wallet/net.h"
#include "wallet/send.h"
#include "wallet/snapshot.h"

namespace ombrix::wallet {

using core::json;

namespace {

// The guard of the requests that spend or reveal the key: session, readable vault, a key.
std::expected<void, WalletError> guard_key(WalletCtx& ctx) {
  if (!session_unlocked()) return std::unexpected(WalletError::text("Unlock the wallet first"));
  auto s = load_device_signer();
  if (!s) return std::unexpected(WalletError::text(s.error()));
  if (!*s) return std::unexpected(WalletError::text("No wallet on this PC"));
  ctx.signer = **s;
  return {};
}

std::expected<json, WalletError> login_continue(WalletCtx& ctx) {
  {
    auto s = load_device_signer();
    if (!s) return std::unexpected(WalletError::text(s.error()));
    if (!*s) return std::unexpected(WalletError::text("No wallet on this PC"));
  }
  if (passcode_exists()) return std::unexpected(WalletError::text("Enter your passcode to unlock"));
  set_session_unlocked(true);
  (void)login_state();
  refresh_signer(ctx);
  return wallet_snapshot(ctx);
}

std::expected<json, WalletError> set_net(WalletCtx& ctx, const std::string& text) {
  const std::string net = requested_net(text);
  auto w = update_market_file([&](json& m) { m["net"] = net; });
  if (!w) return std::unexpected(WalletError::of(WalletErrorKind::Io));
  refresh_wallet_net(ctx);
  return wallet_snapshot(ctx);
}

std::expected<json, WalletError> resolve(const WalletCtx& ctx, const std::string& text, const std::string& asset,
                                         const std::string& amt) {
  std::string_view t = core::trim_space(text);
  if (t.empty()) return std::unexpected(WalletError::text(std::string(kBadRecipient)));
  auto addr = resolve_recipient(ctx, t);
  if (!addr) return std::unexpected(addr.error());
  std::string address;
  rhc::Address from = ctx.signer.address();
  if (auto s = load_device_signer(); s && *s) {
    from = (*s)->address();
    address = rhc::checksum_address(from);
  }
  json out{{"ok", true},
           {"resolved", rhc::checksum_address(*addr)},
           {"name", qns_name(t).value_or("")},
           {"address", address}};
  if (!core::trim_space(amt).empty()) {
    // The send's review: what the wallet would refuse is refused here, before hold-to-sign, and
    // the fee the signature allows is shown with it.
    auto review = review_send(asset, t, amt, rhc::checksum_address(*addr));
    if (!review) return std::unexpected(review.error());
    auto plan = plan_send(ctx, *review, from);
    if (!plan) return std::unexpected(plan.error());
    out["amount"] = review_amount_text(*review);
    out["recipient"] = review_recipient_text(*review);
    out["fee"] = review_fee_text(*plan);
  }
  return out;
}

// An import or restore: on success the snapshot (the import's own answer is dropped).
std::expected<json, WalletError> import(WalletCtx& ctx, const std::string& secret, const std::string& code) {
  auto r = import_wallet(secret, code);
  if (!r) return std::unexpected(r.error());
  refresh_signer(ctx);
  return wallet_snapshot(ctx);
}

template <class... F>
struct Overload : F... {
  using F::operator()...;
};
// Written out for compilers without deduction of aggregate templates (clang before 17).
template <class... F>
Overload(F...) -> Overload<F...>;

}  // namespace

std::expected<json, WalletError> wallet_dispatch(WalletCtx& ctx, const WalletRequest& request) {
  refresh_wallet_net(ctx);
  return std::visit(
      Overload{
          [&](const req::Refresh&) -> std::expected<json, WalletError> { return wallet_snapshot(ctx); },
          [&](const req::Send& r) -> std::expected<json, WalletError> {
            if (auto g = guard_key(ctx); !g) return std::unexpected(g.error());
            // The network was read again for this request: a switch queued after the review
            // (or a send no review bound) is signed nowhere.
            if (r.chain_id != ctx.chain_id) return std::unexpected(WalletError::text(std::string(kNetworkChanged)));
            return wallet_send(ctx, r.asset, r.to, r.amt, r.resolved);
          },
          [&](const req::Import& r) { return import(ctx, r.secret, r.code); },
          [&](const req::LoginStatus&) -> std::expected<json, WalletError> { return login_state(); },
          [&](const req::LoginContinue&) { return login_continue(ctx); },
          [&](const req::LoginCreate& r) { return create_wallet(ctx, r.code); },
          [&](const req::LoginRestore& r) { return import(ctx, r.secret, r.code); },
          [&](const req::Logout&) -> std::expected<json, WalletError> { return lock_session(); },
          [&](const req::Lock&) -> std::expected<json, WalletError> {
            set_session_unlocked(false);
            return login_state();
          },
          [&](const req::PasscodeSubmit& r) -> std::expected<json, WalletError> {
            auto u = unlock_session(r.code);
            if (!u) return std::unexpected(u.error());
            refresh_signer(ctx);
            return wallet_snapshot(ctx);
          },
          [&](const req::PasscodeSet& r) -> std::expected<json, WalletError> {
            auto s = set_passcode(r.a, r.b);
            if (!s) return std::unexpected(s.error());
            refresh_signer(ctx);
            return wallet_snapshot(ctx);
          },
          [&](const req::SetNet& r) { return set_net(ctx, r.net); },
          [&](const req::RevealSeed&) -> std::expected<json, WalletError> {
            if (auto g = guard_key(ctx); !g) return std::unexpected(g.error());
            return reveal_seed();
          },
          [&](const req::ExportKey&) -> std::expected<json, WalletError> {
            if (auto g = guard_key(ctx); !g) return std::unexpected(g.error());
            return export_key();
          },
          [&](const req::Resolve& r) { return resolve(ctx, r.to, r.asset, r.amt); },
          [&](const req::Exec& r) -> std::expected<json, WalletError> {
            if (auto g = guard_key(ctx); !g) return std::unexpected(g.error());
            return execute_route(ctx, r.route_id, r.to, r.data, r.value, r.chain_id);
          },
      },
      request);
}

}  // namespace ombrix::wallet
