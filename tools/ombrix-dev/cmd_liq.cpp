// Liquidity subcommands: liq-price, liq-graph, liq-swap, liq-house-slot, liq-index, liq-pass.
#include <fmt/format.h>

#include "command.h"
#include "core/clock.h"
#include "core/fresh_state.h"
#include "core/text.h"
#include "rhc/liq/crawl.h"
#include "rhc/liq/graph.h"
#include "rhc/liq/house.h"
#include "rhc/liq/price.h"
#include "rhc/liq/snapshot.h"
#include "rhc/liq/swaps.h"
#include "rhc/liq/tape.h"

namespace {
using namespace ombrix;
using namespace ombrix::rhc::liq;
using nlohmann::json;
using dev::UsageError;

// The row is filled by position, so the order here has to follow the fields of PoolRow: address,
// both tokens, fee, dex. A swap of two texts would still compile. The fee is checked against the
// 32-bit limit before the cast, which would otherwise wrap a larger one.
PoolRow pool_row(const json& v) {
  if (!v.is_object()) throw UsageError("a pool row must be an object");
  const json& fee = dev::member(v, "fee");
  if (!fee.is_number_unsigned() || fee.get<uint64_t>() > 0xffffffffu) throw UsageError("\"fee\" must be a u32");
  return {dev::text_member(v, "address"), dev::text_member(v, "token0"), dev::text_member(v, "token1"), static_cast<uint32_t>(fee.get<uint64_t>()),
          dev::text_member(v, "dex")};
}

// A missing member means 18, the usual count for ERC-20 tokens. The upper limit of 255 is that of
// the uint8 which the standard's decimals() returns.
int decimals_of(const json& o, const char* key) {
  if (!o.contains(key)) return 18;
  const json& v = o.at(key);
  if (!v.is_number_unsigned() || v.get<uint64_t>() > 255) throw UsageError(std::string("\"") + key + "\" must be 0 to 255");
  return static_cast<int>(v.get<uint64_t>());
}

// A missing member means 0, so a price that is left out is passed on as zero and not reported.
double number_of(const json& o, const char* key) {
  if (!o.contains(key)) return 0;
  if (!o.at(key).is_number()) throw UsageError(std::string("\"") + key + "\" must be a number");
  return o.at(key).get<double>();
}

// Meant for two calls: the first, without "answers", gives the requests to send; the second takes
// the same pools with the answers in the order of those requests. The pools are picked afresh each
// time, so the input rows must not change between the calls or the positions no longer match.
dev::Register price_cmd(
    "liq-price",
    "{\"pools\":[POOL_ROW..],\"answers\":[..]}: the picked pools' batch requests and, with answers by "
    "position, the priced rows (House row not refreshed)",
    [](const auto& args) {
      json in = dev::json_arg(args, 0);
      const json& pools = dev::member(in, "pools");
      if (!pools.is_array()) throw UsageError("\"pools\" must be an array");
      std::vector<PoolRow> rows;
      for (auto& p : pools) rows.push_back(pool_row(p));
      auto picked = pick_pools(rows);
      json out = {{"requests", price_requests(picked)}};
      if (in.contains("answers")) {
        if (!in["answers"].is_array()) throw UsageError("\"answers\" must be an array");
        auto priced = priced_rows(picked, in["answers"].get<std::vector<json>>());
        // A stable sort: rows that pool_row_before does not tell apart keep their order from
        // priced_rows, so the output is the same on each run.
        std::stable_sort(priced.begin(), priced.end(), pool_row_before);
        out["rows"] = priced;
      }
      return out;
    });

dev::Register graph_cmd("liq-graph", "{\"rows\":[LIQ_POOL..],\"time\":UNIX_SECS}: the snapshot of priced rows",
                        [](const auto& args) {
                          json in = dev::json_arg(args, 0);
                          const json& rows = dev::member(in, "rows");
                          if (!rows.is_array()) throw UsageError("\"rows\" must be an array");
                          const json& t = dev::member(in, "time");
                          if (!t.is_number_unsigned()) throw UsageError("\"time\" must be unsigned seconds");
                          // The snapshot reads the time from the clock, so the clock is fixed for
                          // this one call and released after it. The clock counts milliseconds:
                          // 1700000000 seconds are set as 1700000000000.
                          core::set_test_clock_ms(t.get<uint64_t>() * 1000);
                          json s = liq_graph(rows.get<std::vector<json>>());
                          core::clear_test_clock();
                          return s;
                        });

// Decodes one Swap log from made-up surroundings. A house swap gets all three results from a
// single decoder. For v2 and v3 the log passes through two functions, add_swap_volume for volume
// and direction and decode_pool_swap for the tape row, so the output shows both readings of the
// same data.
dev::Register swap_cmd(
    "liq-swap",
    "{\"kind\":\"v3\"|\"v2\"|\"house\",\"data\":HEX,\"block\":N,\"base_decimals\":D,\"quote_decimals\":D,"
    "\"base_price\":P,\"quote_price\":P}: volume, direction and the tape row of one Swap log",
    [](const auto& args) {
      json in = dev::json_arg(args, 0);
      std::string kind = dev::text_member(in, "kind");
      if (kind != "v3" && kind != "v2" && kind != "house") throw UsageError("\"kind\" must be v3, v2 or house");
      std::string data = dev::text_member(in, "data");
      // A block that is missing or is not an unsigned number becomes 1; it is not an error.
      uint64_t block = in.contains("block") && in["block"].is_number_unsigned() ? in["block"].get<uint64_t>() : 1;
      // The log's own block is also the head, so the swap lies zero blocks behind it, and with the
      // fixed head_ts the result does not depend on when the command runs.
      SwapContext ctx{.base_decimals = decimals_of(in, "base_decimals"),
                      .quote_decimals = decimals_of(in, "quote_decimals"),
                      .base_price = number_of(in, "base_price"),
                      .quote_price = number_of(in, "quote_price"),
                      .v3 = kind == "v3",
                      .head_ts = 0,
                      .head = block,
                      .spb = 2.0};
      // The address here is the same as in the pool row and in the position map below. All three
      // have to agree for the log to be matched to its row.
      json log = {{"address", "0x0000000000000000000000000000000000000001"},
                  {"data", data},
                  {"blockNumber", fmt::format("0x{:x}", block)},
                  {"transactionHash", "0x01"}};
      json out;
      if (kind == "house") {
        auto row = decode_house_swap(log, ctx);
        // When the decoder gives no row, all three members are null, so a refused log still has
        // the full shape.
        out = {{"volume", row ? (*row)["vol"] : json(nullptr)},
               {"buy", row ? (*row)["buy"] : json(nullptr)},
               {"row", row ? *row : json(nullptr)}};
        return out;
      }
      // The only pool the volume count knows. Its decimals and prices are taken from `ctx`, so
      // both functions work with the same numbers.
      std::vector<json> rows = {{{"address", "0x0000000000000000000000000000000000000001"},
                                 {"dex", kind == "v3" ? "uniswap v3" : "uniswap v2"},
                                 {"base", {{"decimals", ctx.base_decimals}, {"price_usd", ctx.base_price}}},
                                 {"quote", {{"decimals", ctx.quote_decimals}, {"price_usd", ctx.quote_price}}}}};
      SwapBook book;
      // The book points to the local `rows` and add_swap_volume writes its result there, which is
      // why the counts are read from rows[0] afterwards.
      book.rows = &rows;
      book.position = {{"0x0000000000000000000000000000000000000001", 0}};
      add_swap_volume(book, log);
      auto row = decode_pool_swap(log, ctx);
      // The row starts without "txns24", so its presence shows that the log was counted. The
      // direction is read in the same way: after one log, "buys24" is there only if that log was a
      // buy. A log that was not counted gives null for both.
      bool counted = rows[0].contains("txns24");
      out = {{"volume", counted ? rows[0]["vol24_usd"] : json(nullptr)},
             {"buy", counted ? json(rows[0].contains("buys24")) : json(nullptr)},
             {"row", row ? *row : json(nullptr)}};
      return out;
    });

// The slot follows from the pool id alone, so the command can be used first without "slot0" to
// learn where to read, then again with the word found there.
dev::Register house_cmd(
    "liq-house-slot",
    "{\"pool_id\":HEX,\"slot0\":HEX,\"qusd_first\":BOOL}: the slot0 storage slot and the reading of a slot0 word",
    [](const auto& args) {
      json in = dev::json_arg(args, 0);
      auto id = word_hex64(dev::text_member(in, "pool_id"));
      if (!id) throw UsageError("\"pool_id\" is empty");
      json out = {{"slot", "0x" + house_pool_slot(*id)}};
      if (in.contains("slot0")) {
        auto word = word_hex64(dev::text_member(in, "slot0"));
        bool qf = in.value("qusd_first", false);
        // A word that is not readable hex and one the decoder refuses both end as no reading. With
        // a reading, "ok" is the decoder's own flag: it may be false while the tick and price are
        // still shown, and "mid" is then null.
        auto r = word ? decode_house_slot0(*id, *word, qf) : std::nullopt;
        if (!r) {
          out["ok"] = false;
          out["reading"] = false;
        } else {
          out["reading"] = true;
          out["ok"] = r->ok;
          out["tick"] = r->tick;
          out["sqrt_price"] = r->sqrt_price_x96;
          out["price"] = r->price;
          out["mid"] = r->ok ? json(r->mid) : json(nullptr);
        }
      }
      return out;
    });

// Without an argument the text comes from standard input, which suits an index too long for a
// command line. An accepted index is parsed and written again, so comparing the output with the
// input shows whether the input was in canonical form already.
dev::Register index_cmd("liq-index", "TEXT: the pool index's canonical bytes, or the reader's refusal",
                        [](const auto& args) {
                          std::string text = args.empty() ? dev::read_stdin() : args[0];
                          auto idx = parse_pool_index(text);
                          if (!idx) return json{{"ok", false}, {"error", idx.error()}};
                          return json{{"ok", true}, {"text", pool_index_text(*idx)}};
                        });

dev::Register pass_cmd("liq-pass", "one refresh pass against the configured endpoints and data folder; publishes it",
                       [](const auto&) {
                         core::hold_service("liq");  // this pass is the only one
                         // The cached state is loaded before the pass and the answer is read after
                         // it, so the output tells what this pass left behind.
                         load_liq_cache();
                         liq_pass_once();
                         json s = liq_api();
                         // An answer without "ok" counts as false, so a state that is not ready is
                         // not taken for a success.
                         json out = {{"ok", s.value("ok", false)}, {"error", s.value("error", "")}};
                         // The figures come from the snapshot read back after the pass; with no
                         // snapshot the member is left out.
                         if (auto full = read_liq_snapshot()) out["stats"] = (*full)["stats"];
                         return out;
                       });

}  // namespace
