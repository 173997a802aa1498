// Trenches and partner-feed subcommands: trenches-normalise, trenches-query, compact-number,
// chain-label, desk-feed.
#include <charconv>

#include "command.h"
#include "core/json.h"
#include "dwex/desk_feed.h"
#include "dwex/normalise.h"
#include "dwex/views.h"

namespace {
using namespace ombrix;
using nlohmann::json;
using dev::UsageError;

json member_or_null(const json& o, const char* key) { return o.is_object() && o.contains(key) ? o.at(key) : json(nullptr); }

std::optional<json> optional_member(const json& o, const char* key) {
  if (!o.is_object() || !o.contains(key)) return std::nullopt;
  return o.at(key);
}

dev::Register normalise_cmd(
    "trenches-normalise",
    "KIND [{\"answer\":..,\"liq\":..}]: KIND is status, overview, tape, closed, traders, tokens, flow or radar; "
    "the normalised object or rows of the partner answer (the liquidity snapshot prices token rows)",
    [](const auto& args) -> json {
      if (args.empty()) throw UsageError("missing KIND");
      const std::string& kind = args[0];
      json in = dev::json_arg(args, 1);
      json answer = member_or_null(in, "answer");
      if (kind == "status") return dwex::normalise_status(answer);
      if (kind == "overview") return dwex::normalise_overview(answer);
      dwex::Rows rows = dwex::trenches_rows(optional_member(in, "answer"));
      if (kind == "tape") return dwex::normalise_tape(rows);
      if (kind == "closed") return dwex::normalise_closed(rows);
      if (kind == "traders") return dwex::normalise_traders(rows);
      if (kind == "tokens")
        return dwex::normalise_tokens(rows, dwex::build_liq_price_index(member_or_null(in, "liq")));
      if (kind == "flow") return dwex::normalise_flow(rows);
      if (kind == "radar") return dwex::normalise_radar(rows);
      throw UsageError("unknown KIND \"" + kind + "\"");
    });

dev::Register query_cmd("trenches-query", "VIEW [QUERY]: the parsed request of the trenches API",
                        [](const auto& args) -> json {
                          if (args.empty()) throw UsageError("missing VIEW");
                          std::string_view query = args.size() > 1 ? std::string_view(args[1]) : std::string_view();
                          std::string view = dwex::query_view(args[0]);
                          json out = {{"view", view},
                                      {"accepted", dwex::accepted_view(view)},
                                      {"window", dwex::query_window(query)},
                                      {"stocks", dwex::query_stocks(query)}};
                          struct {
                            const char* view;
                            uint64_t limit;
                          } lists[] = {{"tape", 80}, {"closed", 40}, {"traders", 40}, {"tokens", 30}, {"flow", 20}, {"radar", 20}};
                          for (auto& l : lists)
                            if (view == l.view) out["limit"] = dwex::query_limit(query, l.limit);
                          return out;
                        });

dev::Register compact_cmd("compact-number", "NUMBER: the compact display text (1.2K, -2.5M, 0.0001)",
                          [](const auto& args) -> json {
                            if (args.empty()) throw UsageError("missing NUMBER");
                            auto n = dwex::parse_number(args[0]);
                            if (!n) throw UsageError("not a number: " + args[0]);
                            return dwex::compact_number(*n);
                          });

dev::Register chain_cmd("chain-label", "CHAIN [ID]: the chain label and its rank", [](const auto& args) -> json {
  if (args.empty()) throw UsageError("missing CHAIN");
  std::optional<uint64_t> id;
  if (args.size() > 1) {
    uint64_t v = 0;
    auto [end, ec] = std::from_chars(args[1].data(), args[1].data() + args[1].size(), v);
    if (ec != std::errc{} || end != args[1].data() + args[1].size()) throw UsageError("ID must be a whole number");
    id = v;
  }
  std::string label = dwex::chain_label(args[0], id);
  return {{"label", label}, {"rank", dwex::chain_rank(label)}};
});

dev::Register desk_cmd(
    "desk-feed",
    "[{\"alerts_robinhood\":..,\"alerts_all\":..,\"trending\":..,\"keyed\":bool,\"liq\":..}]: the DeskFeed made "
    "from the three partner answers (absent: no answer), whether a key is set, and the liquidity snapshot",
    [](const auto& args) -> json {
      json in = dev::json_arg(args, 0);
      if (!in.is_object()) throw UsageError("input must be an object");
      dwex::DeskInputs d;
      d.alerts_robinhood = optional_member(in, "alerts_robinhood");
      d.alerts_all = optional_member(in, "alerts_all");
      d.trending = optional_member(in, "trending");
      json keyed = member_or_null(in, "keyed");
      if (!keyed.is_null() && !keyed.is_boolean()) throw UsageError("\"keyed\" must be a boolean");
      d.keyed = keyed.is_boolean() && keyed.get<bool>();
      d.liq = member_or_null(in, "liq");
      std::string text = core::dump_compact(dwex::desk_feed_json(dwex::desk_feed_from(d)));
      return {{"feed", json::parse(text)}, {"text", text}};
    });

}  // namespace
