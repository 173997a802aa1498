#include "econ/keeper.h"

#include <string>
#include <vector>

#include "core/text.h"
#include "econ/amount.h"
#include "econ/book.h"
#include "econ/calls.h"
#include "econ/house.h"
#include "econ/house_swap.h"
#include "econ/stake.h"
#include "econ/status.h"
#include "econ/vault.h"

namespace ombrix::econ {

using core::json;

namespace {

constexpr u128 tokens(u128 n) { return n * kE18; }

std::string joined(const std::vector<std::string>& notes) {
  std::string out;
  for (const auto& n : notes) out += (out.empty() ? "" : " ") + n;
  return out;
}

template <class T>
void note(std::vector<std::string>& notes, std::string_view name, const std::expected<T, EconError>& r) {
  notes.push_back(r ? std::string(name) : std::string(name) + ":" + econ_error_text(r.error()));
}

}  // namespace

double keeper_number(const json& v) {
  if (v.is_number()) return v.get<double>();
  if (!v.is_string()) return 0;
  std::string t;
  for (char c : v.get<std::string>())
    if (c != ',') t += c;
  return core::decimal_number(t).value_or(0);
}

KeeperFigures keeper_figures(const json& s) {
  auto get = [&](const char* k) { return s.is_object() && s.contains(k) ? keeper_number(s.at(k)) : 0.0; };
  return {get("health"), get("util"), get("collat_o"), get("debt"), get("room"), get("cash")};
}

std::optional<KeeperRule> keeper_rule(const KeeperFigures& f, u128 qusd, u128 ombrix) {
  if (f.health < 1.1 && f.health > 0 && f.debt > 0) return KeeperRule{1, "repay", "15", "repay"};
  if (f.cash < 80 && qusd >= tokens(30)) return KeeperRule{2, "supply", "20", "supply"};
  if (f.collat_o < 50 && ombrix >= tokens(50)) return KeeperRule{3, "depositO", "50", "collatO"};
  if (f.util > 72 && f.debt > 25) return KeeperRule{4, "repay", "25", "repay"};
  if (f.room > 40 && f.util < 45 && f.cash > 40 && (f.health >= 1.4 || f.debt == 0))
    return KeeperRule{5, "borrow", "40", "borrow"};
  return std::nullopt;
}

std::expected<json, EconError> keeper_pulse(EconCtx& ctx) {
  std::vector<std::string> notes;
  if (ctx.cfg.swap.empty() || house_swap_outdated(ctx)) note(notes, "swap-deploy", house_swap_deploy(ctx));
  if (ctx.cfg.loop.empty()) note(notes, "vault-deploy", vault_deploy(ctx));
  auto o = econ_ombrix_token(ctx);
  auto q = econ_qusd_token(ctx);
  if (!o || !q) return std::unexpected(EconError::of(EconErrorKind::MarketNotOnChain));
  auto wgo = rhc::parse_address(ctx.cfg.wgo);
  if (!wgo) return std::unexpected(EconError::other("need wgO"));
  const rhc::Address me = ctx.device_signer.address();
  if (econ_balance_of(ctx, *wgo, me) >= tokens(15)) note(notes, "sellWgO", house_swap(ctx, true, tokens(10)));
  if (econ_balance_of(ctx, *q, me) >= tokens(10)) note(notes, "sellQ", house_swap(ctx, false, tokens(8)));
  const json vs = vault_status(ctx);
  if (vs.value("live", json(false)) == json(true)) {
    const KeeperFigures f = keeper_figures(vs);
    if (auto rule = keeper_rule(f, econ_balance_of(ctx, *q, me), econ_balance_of(ctx, *o, me)))
      note(notes, rule->note, vault_op(ctx, rule->op, rule->amount, ""));
  }
  if (econ_balance_of(ctx, *q, me) < tokens(40) && econ_balance_of(ctx, *o, me) >= tokens(80))
    note(notes, "mint", book_mint(ctx, tokens(40)));
  json s = econ_refresh(ctx);
  s["notes"] = joined(notes);
  return s;
}

std::expected<json, EconError> house_bootstrap(EconCtx& ctx) {
  // Both staking tokens are resolved before anything is sent.
  if (auto go = econ_go_token(ctx); !go) return std::unexpected(go.error());
  if (auto wgo = econ_wgo_token(ctx); !wgo) return std::unexpected(wgo.error());
  // A House too old to report its price is replaced before anything is seeded into it.
  if (auto h = econ_deployed_at(ctx, ctx.cfg.house); !h || house_outdated(ctx, *h)) {
    if (auto d = house_deploy(ctx); !d) return std::unexpected(d.error());
  }
  auto o = econ_ombrix_token(ctx);
  if (!o) return std::unexpected(EconError::of(EconErrorKind::MarketNotOnChain));
  const rhc::Address me = ctx.device_signer.address();
  const u128 b = econ_balance_of(ctx, *o, me);
  if (b < tokens(4)) return std::unexpected(EconError::of(EconErrorKind::NeedOmbrix));
  const u128 quarter = b / 4;
  if (auto m = book_mint(ctx, quarter); !m) return std::unexpected(m.error());
  const u128 k = b / 2 - quarter;
  if (k == 0) return std::unexpected(EconError::of(EconErrorKind::AmountTooSmall));
  auto g = econ_stake_and_wrap(ctx, k);
  if (!g) return std::unexpected(g.error());
  auto q = econ_qusd_token(ctx);
  if (!q) return std::unexpected(EconError::of(EconErrorKind::MarketNotOnChain));
  const u128 u = econ_balance_of(ctx, *q, me);
  if (*g == 0 || u == 0) return std::unexpected(EconError::of(EconErrorKind::AmountTooSmall));
  if (auto s = house_seed(ctx, *g, u); !s) return std::unexpected(s.error());
  return econ_status_with_treasury(ctx);
}

}  // namespace ombrix::econ
