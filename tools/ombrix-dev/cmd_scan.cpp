// Explorer subcommands: scan-request, scan-classify, units-text, amount-text, scan-map,
// scan-decode, scan-api, scan-merge.
#include <chrono>
#include <thread>

#include "command.h"
#include "core/u128.h"
#include "rhc/index/read.h"
#include "rhc/index/rows.h"
#include "rhc/scan/decode.h"
#include "rhc/scan/mod.h"
#include "rhc/scan/search.h"
#include "rhc/scan/tx.h"

namespace {
using namespace ombrix;
using nlohmann::json;
using dev::UsageError;

// Returns a reference into args, so the result must not outlive that vector. `what` names the
// argument in the error text.
const std::string& arg(const std::vector<std::string>& args, size_t i, const char* what) {
  if (i >= args.size()) throw UsageError(std::string("missing ") + what);
  return args[i];
}

// The range is tested on the 64-bit value before it is narrowed: "255" passes, while "256" and
// text that is not a number are refused.
unsigned decimals_arg(const std::vector<std::string>& args, size_t i) {
  auto d = rhc::index::decimal_u64(arg(args, i, "DECIMALS"));
  if (!d || *d > 255) throw UsageError("DECIMALS must be 0 to 255");
  return unsigned(*d);
}

dev::Register scan_request("scan-request", "PATH [QUERY]  (kind and query text of an explorer request)",
                           [](const std::vector<std::string>& args) {
                             // The query is optional, and leaving it out is the same as passing an
                             // empty one.
                             auto r = rhc::scan::scan_request(arg(args, 0, "PATH"), args.size() > 1 ? args[1] : "");
                             return json{{"kind", r.kind}, {"query", r.query}};
                           });

dev::Register scan_classify("scan-classify", "TEXT  (search classification and the address bar's test)",
                            [](const std::vector<std::string>& args) {
                              const std::string& text = arg(args, 0, "TEXT");
                              auto q = rhc::scan::classify_query(text);
                              using K = rhc::scan::SearchQuery::Kind;
                              // The two tests are separate calls on the same text, so the output
                              // shows whether the address bar's answer and the search
                              // classification agree.
                              json out = {{"is_scan_query", rhc::scan::is_scan_query(text)}};
                              switch (q.kind) {
                                case K::Block: out["kind"] = "block", out["value"] = q.block; break;
                                case K::Hash: out["kind"] = "hash", out["value"] = q.text; break;
                                case K::Addr: out["kind"] = "addr", out["value"] = q.text; break;
                                // Plain text has no parsed value, but the key is still written as
                                // null, so the four kinds handled here share one output shape.
                                case K::Text: out["kind"] = "text", out["value"] = nullptr; break;
                              }
                              return out;
                            });

dev::Register units("units-text", "RAW DECIMALS [UNIT]  (a decimal base-unit text as whole units)",
                    [](const std::vector<std::string>& args) {
                      // RAW is handed over as text and not parsed here, so this command sets no
                      // 128-bit limit of its own, unlike amount-text.
                      return json(rhc::index::units_text(arg(args, 0, "RAW"), decimals_arg(args, 1),
                                                         args.size() > 2 ? args[2] : ""));
                    });

dev::Register amount("amount-text", "AMOUNT DECIMALS [UNIT]  (a 128-bit decimal amount in base units)",
                     [](const std::vector<std::string>& args) {
                       auto v = core::u128_from_string(arg(args, 0, "AMOUNT"));
                       if (!v) throw UsageError("AMOUNT must be a decimal number below 2^128");
                       return json(rhc::scan::amount_text(*v, decimals_arg(args, 1), args.size() > 2 ? args[2] : ""));
                     });

dev::Register scan_map(
    "scan-map", "MAPPER [ITEM]  (tx, internal, block, token, log, transfer, balance, search; item JSON or stdin)",
    [](const std::vector<std::string>& args) {
      using Mapper = std::optional<json> (*)(const json&);
      // The table is built on the first call and kept. The mappers share one signature, so a new
      // one needs just a row here and its name in the help text.
      static const std::map<std::string, Mapper> kMappers = {
          {"tx", rhc::index::map_index_tx},           {"internal", rhc::index::map_index_internal_tx},
          {"block", rhc::index::map_index_block},     {"token", rhc::index::map_index_token},
          {"log", rhc::index::map_index_log},         {"transfer", rhc::index::map_index_transfer},
          {"balance", rhc::index::map_index_balance}, {"search", rhc::index::map_search_item},
      };
      auto it = kMappers.find(arg(args, 0, "MAPPER"));
      if (it == kMappers.end()) throw UsageError("unknown mapper");
      auto row = it->second(dev::json_arg(args, 1));
      // An item the mapper turns down is an ordinary result, not an error. The separate "rejected"
      // key keeps it distinct from any row.
      return row ? json{{"row", *row}} : json{{"rejected", true}};
    });

dev::Register scan_decode(
    "scan-decode",
    "[JSON]  ({\"log\": receipt log, \"meta\": {address: {decimals, symbol}}} or {\"input\": call data, \"to\": target})",
    [](const std::vector<std::string>& args) {
      json in = dev::json_arg(args, 0);
      if (!in.is_object()) throw UsageError("input must be an object");
      // "log" takes precedence: when both are given, "input" and "to" are not looked at.
      if (in.contains("log")) {
        rhc::scan::MetaMap meta;
        // Decimals are capped at 18 before being narrowed to 8 bits. An entry of 300 is stored as
        // 18, where a bare cast would give 44. Missing decimals count as 0, and a "meta" that is
        // absent or not an object leaves the map empty.
        if (in.contains("meta") && in["meta"].is_object())
          for (auto& [a, m] : in["meta"].items())
            meta[a] = rhc::scan::TokenMeta{static_cast<uint8_t>(std::min<uint64_t>(m.value("decimals", 0), 18)),
                                           m.value("symbol", "")};
        return rhc::scan::decode_logs(in["log"], meta);
      }
      if (!in.contains("input") || !in["input"].is_string()) throw UsageError("need \"log\" or \"input\"");
      const std::string to = in.value("to", "");
      const std::string input = in["input"].get<std::string>();
      // Decoding comes first and the amounts are then formatted on its result, with the same
      // target given to both steps. The method name below is read from the raw call data, so it
      // does not depend on what the decoder made of it.
      json call = rhc::scan::format_decoded_amounts(rhc::scan::decode_calldata(input, to), to);
      return json{{"decoded", call}, {"method", rhc::scan::selector_name(input, 0)}};
    });

dev::Register scan_api("scan-api",
                       "[JSON]  (a list of {\"path\", \"query\"} calls and {\"pause_ms\"} pauses, run in one process)",
                       [](const std::vector<std::string>& args) {
                         json calls = dev::json_arg(args, 0);
                         if (!calls.is_array()) throw UsageError("input must be a list");
                         json out = json::array();
                         // Calls run in list order within one process, so state that one call
                         // leaves behind is there for the next, and a pause lets time pass between
                         // them.
                         for (const auto& c : calls) {
                           if (c.contains("pause_ms")) {
                             // A pause adds nothing to the output, so positions can shift: a call,
                             // a pause and a call give two answers, the second at index 1. An
                             // entry with "pause_ms" is only a pause, even if it also has a path.
                             std::this_thread::sleep_for(std::chrono::milliseconds(c["pause_ms"].get<uint64_t>()));
                             continue;
                           }
                           std::string text = rhc::scan::scan_api(c.value("path", ""), c.value("query", ""));
                           out.push_back(json::parse(text));
                         }
                         return out;
                       });

dev::Register scan_merge(
    "scan-merge",
    "[JSON]  ({\"view\": a transaction view built from RPC, \"detail\": a tx detail object or null}; the merged view)",
    [](const std::vector<std::string>& args) {
      json in = dev::json_arg(args, 0);
      if (!in.is_object() || !in.contains("view") || !in["view"].is_object())
        throw UsageError("input must be an object with a \"view\" object");
      std::optional<json> detail;
      // A null detail and an absent one both leave the optional empty, so the merge sees them as
      // the same case.
      if (in.contains("detail") && !in["detail"].is_null()) detail = in["detail"];
      // The one detail fills both of the last two parameters, so this command cannot show a merge
      // in which they differ.
      return rhc::scan::merge_tx_view(in["view"], detail, detail);
    });

}  // namespace
