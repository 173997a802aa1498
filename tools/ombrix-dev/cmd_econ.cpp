// Economy subcommands: econ-parse-amount, econ-fmt-amount, market-cfg, revert-map, kelly,
// simplex-project, best-asset, treasury-pass, econ-run.
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "command.h"
#include "core/atomic_file.h"
#include "core/endpoints.h"
#include "core/json.h"
#include "econ/amount.h"
#include "econ/ctx.h"
#include "econ/error.h"
#include "econ/kelly.h"
#include "econ/market_cfg.h"
#include "econ/treasury.h"
#include "rhc/address.h"
#include "rhc/send.h"

namespace {
using namespace ombrix;
using namespace ombrix::econ;
using nlohmann::json;
using dev::UsageError;

const json& member(const json& o, const char* key) {
  if (!o.is_object() || !o.contains(key)) throw UsageError(std::string("missing \"") + key + "\"");
  return o.at(key);
}

std::string text_of(const json& o, const char* key) {
  const json& v = member(o, key);
  if (!v.is_string()) throw UsageError(std::string("\"") + key + "\" must be a text");
  return v.get<std::string>();
}

std::vector<Window> windows_of(const json& v) {
  if (!v.is_array()) throw UsageError("windows must be an array of arrays of numbers");
  std::vector<Window> out;
  for (auto& w : v) {
    if (!w.is_array()) throw UsageError("windows must be an array of arrays of numbers");
    Window x;
    for (auto& n : w) {
      if (!n.is_number()) throw UsageError("windows must be an array of arrays of numbers");
      x.push_back(n.get<double>());
    }
    out.push_back(std::move(x));
  }
  return out;
}

json floats_json(const std::vector<double>& v) {
  json a = json::array();
  for (double d : v) a.push_back(std::isfinite(d) ? json(d) : json(nullptr));
  return a;
}

json cfg_json(const MarketCfg& c) { return json::parse(market_cfg_text(c)); }

dev::Register parse_amount_cmd("econ-parse-amount", "TEXT: {\"ok\":true,\"units\":\"...\"} or {\"ok\":false,\"error\":...}",
                               [](const auto& args) {
                                 if (args.empty()) throw UsageError("missing TEXT");
                                 auto v = econ_parse_amount(args[0]);
                                 if (!v) return json{{"ok", false}, {"error", econ_error_text(v.error())}};
                                 return json{{"ok", true}, {"units", core::u128_to_string(*v)}};
                               });

dev::Register fmt_amount_cmd("econ-fmt-amount", "UNITS: the display text of an amount in 10^-18 units",
                             [](const auto& args) {
                               if (args.empty()) throw UsageError("missing UNITS");
                               auto v = core::u128_from_string(args[0]);
                               if (!v) throw UsageError("UNITS must be a decimal 128-bit number");
                               return json(fmt_amount18(*v));
                             });

dev::Register market_cfg_cmd(
    "market-cfg", "{\"file\":TEXT|null,\"net\":..}: the configuration the loader makes of a file, whether it writes, and what",
    [](const auto& args) {
      json in = dev::json_arg(args, 0);
      const json& file = member(in, "file");
      std::optional<MarketCfg> read;
      bool unreadable = false;
      if (file.is_string()) {
        read = parse_market_cfg(file.get<std::string>());
        unreadable = !read;
      } else if (!file.is_null()) {
        throw UsageError("\"file\" must be a text or null");
      }
      MarketLoad m = market_cfg_migrate(std::move(read));
      json out{{"config", cfg_json(m.cfg)}, {"writes", m.write}, {"unreadable", unreadable}};
      out["text"] = m.write ? json(market_cfg_text(m.cfg)) : json(nullptr);
      return out;
    });

dev::Register revert_map_cmd("revert-map",
                             "{\"kind\":\"transport\"|\"decode\"|\"rpc\",\"message\":TEXT}: the economy error's text",
                             [](const auto& args) {
                               json in = dev::json_arg(args, 0);
                               std::string kind = text_of(in, "kind");
                               rhc::RpcError e;
                               if (kind == "transport") e.kind = rhc::RpcErrorKind::Transport;
                               else if (kind == "decode") e.kind = rhc::RpcErrorKind::Decode;
                               else if (kind == "rpc") e = {rhc::RpcErrorKind::Rpc, text_of(in, "message")};
                               else throw UsageError("\"kind\" must be transport, decode or rpc");
                               return json(econ_error_text(revert_to_econ_error(e)));
                             });

dev::Register kelly_cmd("kelly", "{\"windows\":[[..]..],\"iterations\":N}: the Kelly weights", [](const auto& args) {
  json in = dev::json_arg(args, 0);
  const json& it = member(in, "iterations");
  if (!it.is_number_unsigned() || it.get<uint64_t>() > 0xffffffffULL) throw UsageError("\"iterations\" must be a u32");
  return floats_json(kelly_weights(windows_of(member(in, "windows")), static_cast<uint32_t>(it.get<uint64_t>())));
});

dev::Register simplex_cmd("simplex-project", "[numbers]: the vector projected on the simplex", [](const auto& args) {
  json in = dev::json_arg(args, 0);
  auto w = windows_of(json::array({in}));
  simplex_project(w[0]);
  return floats_json(w[0]);
});

dev::Register best_asset_cmd("best-asset", "[[..]..]: the one-hot best-average weights", [](const auto& args) {
  return floats_json(best_asset(windows_of(dev::json_arg(args, 0))));
});

dev::Register treasury_cmd(
    "treasury-pass", "{\"book\":TEXT|null,\"snapshot\":OBJECT|null}: {summary, writes, book (the text written)}",
    [](const auto& args) {
      json in = dev::json_arg(args, 0);
      TreasuryBook book;
      const json& text = member(in, "book");
      if (text.is_string()) {
        if (auto b = parse_treasury(text.get<std::string>())) book = std::move(*b);
      } else if (!text.is_null()) {
        throw UsageError("\"book\" must be a text or null");
      }
      std::optional<json> snap;
      if (const json& s = member(in, "snapshot"); !s.is_null()) snap = s;
      TreasuryStep step = treasury_step(book, snap);
      return json{{"summary", step.summary}, {"writes", step.write}, {"book", treasury_text(book)}};
    });

EconRequest request_of(const json& r) {
  std::string op = text_of(r, "op");
  auto t = [&](const char* k) { return r.contains(k) ? text_of(r, k) : std::string(); };
  if (op == "snap") return req::Snap{};
  if (op == "mint") return req::Mint{t("amt")};
  if (op == "redeem") return req::Redeem{t("amt")};
  if (op == "deploy") return req::Deploy{};
  if (op == "seed") return req::Seed{t("usdg"), t("ombrix")};
  throw UsageError("\"op\" must be snap, mint, redeem, deploy or seed");
}

dev::Register run_cmd(
    "econ-run",
    "RPC_URL DEV_KEY {\"op\":..,\"amt\":..}: the answer of econ_handle signed with DEV_KEY (data folder: LOCALAPPDATA)",
    [](const auto& args) {
      if (args.size() < 3) throw UsageError("needs RPC_URL DEV_KEY REQUEST");
      auto key = rhc::parse_hex_bytes(args[1]);
      if (!key || key->size() != 32) throw UsageError("DEV_KEY must be 32 bytes of hex");
      std::array<uint8_t, 32> k{};
      std::copy(key->begin(), key->end(), k.begin());
      auto signer = rhc::DeviceSigner::from_secret(k);
      if (!signer) throw UsageError("DEV_KEY is not a valid key");
      json request = dev::json_arg(args, 2);
      // The endpoint table, pointed at RPC_URL for both chains.
      auto dir = std::filesystem::temp_directory_path() / ("ombrix-dev-econ-" + std::to_string(::getpid()));
      std::filesystem::create_directories(dir);
      auto f = dir / "endpoints.json";
      json over = json::object();
      if (const char* prev = std::getenv("OMBRIX_ENDPOINTS")) {
        if (auto t = core::read_file(prev); t && *t) over = core::parse_lenient(**t).value_or(json::object());
      }
      over["rpc.46630"] = args[0];
      over["rpc.4663"] = args[0];
      (void)core::write_atomic(f, over.dump());
      ::setenv("OMBRIX_ENDPOINTS", f.c_str(), 1);
      core::reset_endpoints_for_tests();
      rhc::set_wallet_unlocked(true);
      auto s = std::make_shared<rhc::DeviceSigner>(*signer);
      EconCtx ctx = econ_context_init([s]() -> std::expected<std::optional<rhc::DeviceSigner>, std::string> {
        return std::optional<rhc::DeviceSigner>(*s);
      });
      auto v = econ_handle(ctx, request_of(request));
      std::filesystem::remove_all(dir);
      if (!v) return json{{"ok", false}, {"op", v.error().first}, {"error", v.error().second}};
      return json{{"ok", true}, {"answer", *v}};
    });

}  // namespace
