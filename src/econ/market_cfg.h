// The economy's configuration, market.json in the data folder: the network, the generation, the
// savings switch and the addresses of the contracts and tokens the economy works with. Loaded
// before every request; saved by the operations that deploy. Every write is an atomic replace
// under the market lock shared with the wallet's network switch, and a save changes only the keys
// the operation set, on the file as it is at that moment.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace ombrix::econ {

struct MarketCfg {
  core::json extra = core::json::object();  // unknown top-level keys, written first in key order
  uint32_t gen = 0;
  std::string market, ombrix, qusd, outbid, quzlist, usdg, loop, house, swap, pair_config, pair_factory, wgo, bonds,
      sink, squsd, squsd_cd, savings;
  bool savings_enabled = false;
  std::string o_eth_seed, eeth, exo_registry, envda, eamd, eamzn, etsla, enflx, epltr, o_nvda_seed, o_amd_seed,
      o_amzn_seed, o_tsla_seed, o_nflx_seed, o_pltr_seed, legacy_market, legacy_ombrix, legacy_qusd, cutover_factory,
      o_converter, qusd_migrator, rebase_policy, go;
  std::string net = "testnet";
  bool operator==(const MarketCfg&) const = default;
};

// The 43 keys in file order.
const std::vector<std::string_view>& market_cfg_keys();
// The text field of a text key (nullptr for gen, savings_enabled and unknown names).
std::string* cfg_text(MarketCfg& c, std::string_view key);
const std::string* cfg_text(const MarketCfg& c, std::string_view key);

// The fresh configuration: every address empty, gen 0, net "testnet".
MarketCfg fresh_market_cfg();

// The file format. Parsing refuses what the format refuses (a known key twice or of the wrong
// type, gen outside 0..2^32-1 or not a plain integer, text after the object); a leading
// byte-order mark is skipped.
std::optional<MarketCfg> parse_market_cfg(std::string_view text);
std::string market_cfg_text(const MarketCfg& c);

// The loader's rules on a configuration read (or fresh): the generation reset, mainnet left
// alone, defaults, retired addresses, the savings rule. `write` says whether the result is to be
// written back.
struct MarketLoad {
  MarketCfg cfg;
  bool write = false;
};
MarketLoad market_cfg_migrate(std::optional<MarketCfg> read);

std::filesystem::path market_cfg_path();
// Reads, migrates and (when needed) writes market.json under the market lock. An unreadable file
// is moved aside ("market.json.bad-<unix seconds>") before the fresh configuration is written.
MarketCfg market_cfg_load();
// Writes the keys whose values differ between `now` and `base` (the configuration as loaded)
// into the file as it is now; every failure is ignored.
void market_cfg_save(const MarketCfg& now, const MarketCfg& base);

// Text helpers shared by the economy.
std::string_view econ_str_trim(std::string_view text);
// The first 42 bytes equal with ASCII letters compared case-insensitively.
bool econ_addr_eq(std::string_view a, std::string_view b);

}  // namespace ombrix::econ
