// Board subcommands: board-check, clean-url, listing-meta, listing-links.
#include "command.h"
#include "core/json.h"
#include "econ/amount.h"
#include "econ/boards.h"
#include "econ/error.h"
#include "econ/links.h"
#include "rhc/address.h"
#include "wallet/amount.h"

namespace {
using namespace ombrix;
using namespace ombrix::econ;
using nlohmann::json;
using dev::UsageError;

u128 amount_of(const json& in, const char* key) {
  auto it = in.find(key);
  if (it == in.end() || !it->is_string()) throw UsageError(std::string("\"") + key + "\" must be a QUSD text");
  // A board's figures may be zero (an empty board's top): 18 decimals, read exactly.
  auto v = wallet::parse_amount(it->get<std::string>(), 18);
  if (!v) throw UsageError(std::string("\"") + key + "\" is not an amount");
  return *v;
}

rhc::Address address_value(const json& v, const char* key) {
  auto a = v.is_string() ? rhc::parse_address(v.get<std::string>()) : std::nullopt;
  if (!a) throw UsageError(std::string("\"") + key + "\" must be an address");
  return *a;
}

json econ_answer(const std::expected<std::string, EconError>& r, const char* key) {
  if (!r) return json{{"ok", false}, {"error", econ_error_text(r.error())}};
  return json{{"ok", true}, {key, *r}};
}

std::string first_arg_text(const std::vector<std::string>& args) { return args.empty() ? dev::read_stdin() : args[0]; }

dev::Register board_check_cmd(
    "board-check",
    "{\"board\":\"floor\"|\"listing\",\"amount\":QUSD,\"top\":QUSD,\"rows\":N,\"listing\":{\"owner\":ADDR,\"paid\":QUSD}|null,"
    "\"me\":ADDR}: {\"ok\":true,\"charge\":QUSD} or {\"ok\":false,\"error\":TEXT}",
    [](const auto& args) {
      json in = dev::json_arg(args, 0);
      if (!in.is_object()) throw UsageError("the input must be an object");
      const std::string kind = in.value("board", "");
      if (kind != "floor" && kind != "listing") throw UsageError("\"board\" must be \"floor\" or \"listing\"");
      auto rows = in.find("rows");
      if (rows == in.end() || !rows->is_number_unsigned()) throw UsageError("\"rows\" must be a whole number");
      OutbidListing l;
      if (auto it = in.find("listing"); it != in.end() && !it->is_null()) {
        if (!it->is_object()) throw UsageError("\"listing\" must be an object or null");
        l = {true, address_value(it->value("owner", json()), "owner"), amount_of(*it, "paid")};
      }
      auto charge = board_check(kind == "floor" ? kFloorRules : kListingRules, amount_of(in, "amount"),
                                amount_of(in, "top"), rows->get<uint64_t>(), l, address_value(in.value("me", json()), "me"));
      if (!charge) return json{{"ok", false}, {"error", econ_error_text(charge.error())}};
      return json{{"ok", true}, {"charge", fmt_amount18(*charge)}};
    });

dev::Register clean_url_cmd("clean-url", "TEXT: {\"ok\":true,\"url\":...,\"href\":...} or {\"ok\":false,\"error\":...}",
                            [](const auto& args) {
                              const std::string in = first_arg_text(args);
                              json out = econ_answer(outbid_clean_url(in), "url");
                              if (out["ok"] == true) out["href"] = outbid_href(in);
                              return out;
                            });

dev::Register listing_meta_cmd("listing-meta", "LINKS-JSON-TEXT: {\"ok\":true,\"meta\":...} or {\"ok\":false,\"error\":...}",
                               [](const auto& args) { return econ_answer(quzlist_build_meta(first_arg_text(args)), "meta"); });

dev::Register listing_links_cmd("listing-links", "META-TEXT: the six link texts under the row object's keys",
                                [](const auto& args) {
                                  QuzListLinks l = quzlist_parse_links(first_arg_text(args));
                                  return json{{"bio", l.bio},         {"discord", l.discord}, {"logo", l.logo},
                                              {"telegram", l.telegram}, {"twitter", l.twitter}, {"website", l.site}};
                                });

}  // namespace
