#include "econ/market_cfg.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>

#include "core/atomic_file.h"
#include "core/data_dir.h"
#include "core/endpoints.h"
#include "core/json.h"
#include "core/text.h"
#include "rhc/address.h"
#include "wallet/net.h"

namespace ombrix::econ {

using core::json;

namespace {

struct TextKey {
  std::string_view name;
  std::string MarketCfg::*field;
};

// The 41 text keys in file order (gen comes first and savings_enabled after `savings`).
const std::array<TextKey, 41>& text_keys() {
  static const std::array<TextKey, 41> k = {{
      {"market", &MarketCfg::market},
      {"ombrix", &MarketCfg::ombrix},
      {"qusd", &MarketCfg::qusd},
      {"outbid", &MarketCfg::outbid},
      {"quzlist", &MarketCfg::quzlist},
      {"usdg", &MarketCfg::usdg},
      {"loop", &MarketCfg::loop},
      {"house", &MarketCfg::house},
      {"swap", &MarketCfg::swap},
      {"pair_config", &MarketCfg::pair_config},
      {"pair_factory", &MarketCfg::pair_factory},
      {"wgo", &MarketCfg::wgo},
      {"bonds", &MarketCfg::bonds},
      {"sink", &MarketCfg::sink},
      {"squsd", &MarketCfg::squsd},
      {"squsd_cd", &MarketCfg::squsd_cd},
      {"savings", &MarketCfg::savings},
      {"o_eth_seed", &MarketCfg::o_eth_seed},
      {"eeth", &MarketCfg::eeth},
      {"exo_registry", &MarketCfg::exo_registry},
      {"envda", &MarketCfg::envda},
      {"eamd", &MarketCfg::eamd},
      {"eamzn", &MarketCfg::eamzn},
      {"etsla", &MarketCfg::etsla},
      {"enflx", &MarketCfg::enflx},
      {"epltr", &MarketCfg::epltr},
      {"o_nvda_seed", &MarketCfg::o_nvda_seed},
      {"o_amd_seed", &MarketCfg::o_amd_seed},
      {"o_amzn_seed", &MarketCfg::o_amzn_seed},
      {"o_tsla_seed", &MarketCfg::o_tsla_seed},
      {"o_nflx_seed", &MarketCfg::o_nflx_seed},
      {"o_pltr_seed", &MarketCfg::o_pltr_seed},
      {"legacy_market", &MarketCfg::legacy_market},
      {"legacy_ombrix", &MarketCfg::legacy_ombrix},
      {"legacy_qusd", &MarketCfg::legacy_qusd},
      {"cutover_factory", &MarketCfg::cutover_factory},
      {"o_converter", &MarketCfg::o_converter},
      {"qusd_migrator", &MarketCfg::qusd_migrator},
      {"rebase_policy", &MarketCfg::rebase_policy},
      {"go", &MarketCfg::go},
      {"net", &MarketCfg::net},
  }};
  return k;
}

// The keys with a built-in default, in the order the loader fills them.
constexpr std::array<std::string_view, 31> kDefaulted = {
    "market",     "ombrix",    "qusd",     "usdg",         "loop",       "house",      "swap",       "pair_config",
    "pair_factory", "wgo",     "go",       "bonds",        "sink",       "squsd",      "squsd_cd",   "savings",
    "o_eth_seed", "eeth",      "exo_registry", "envda",    "eamd",       "eamzn",      "etsla",      "enflx",
    "epltr",      "o_nvda_seed", "o_amd_seed", "o_amzn_seed", "o_tsla_seed", "o_nflx_seed", "o_pltr_seed"};

std::string_view skip_bom(std::string_view t) {
  if (t.starts_with("\xEF\xBB\xBF")) t.remove_prefix(3);
  return t;
}

std::string default_of(std::string_view key) { return core::endpoint("econ.default." + std::string(key)); }

std::vector<std::string> retired_swap_prefixes() {
  std::vector<std::string> out;
  std::string all = core::endpoint("econ.retired.swap_prefixes");
  size_t start = 0;
  while (start <= all.size()) {
    size_t comma = all.find(',', start);
    std::string p = core::ascii_lower(core::trim_space(all.substr(start, comma - start)));
    if (!p.empty()) out.push_back(p);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

// "Key": value as written in the file; nested values are laid out two spaces deeper per level.
void append_entry(std::string& out, std::string_view key, const json& value) {
  std::string v = core::dump_pretty(value);
  std::string indented;
  for (char c : v) {
    indented.push_back(c);
    if (c == '\n') indented += "  ";
  }
  out += "  " + core::dump_compact(json(std::string(key))) + ": " + indented;
}

}  // namespace

const std::vector<std::string_view>& market_cfg_keys() {
  static const std::vector<std::string_view> keys = [] {
    std::vector<std::string_view> k{"gen"};
    for (const auto& t : text_keys()) {
      k.push_back(t.name);
      if (t.name == "savings") k.push_back("savings_enabled");
    }
    return k;
  }();
  return keys;
}

std::string* cfg_text(MarketCfg& c, std::string_view key) {
  for (const auto& t : text_keys())
    if (t.name == key) return &(c.*t.field);
  return nullptr;
}

const std::string* cfg_text(const MarketCfg& c, std::string_view key) {
  return cfg_text(const_cast<MarketCfg&>(c), key);
}

MarketCfg fresh_market_cfg() { return MarketCfg{}; }

std::optional<MarketCfg> parse_market_cfg(std::string_view text) {
  text = skip_bom(text);
  // Known keys may appear once; an unknown key given twice keeps its later value.
  std::set<std::string> known_seen;
  bool twice = false, deep = false;
  const auto& keys = market_cfg_keys();
  json::parser_callback_t cb = [&](int depth, json::parse_event_t ev, json& parsed) {
    if (depth >= static_cast<int>(core::kMaxJsonDepth)) {
      deep = true;  // kept out of the value, which is refused below
      return false;
    }
    if (depth == 1 && ev == json::parse_event_t::key && parsed.is_string()) {
      const auto& k = parsed.get_ref<const std::string&>();
      if (std::find(keys.begin(), keys.end(), k) != keys.end() && !known_seen.insert(k).second) twice = true;
    }
    return true;
  };
  json v = json::parse(text.begin(), text.end(), cb, false);
  if (v.is_discarded() || twice || deep || !v.is_object()) return std::nullopt;
  MarketCfg c;
  c.net.clear();
  for (auto& [k, val] : v.items()) {
    if (k == "gen") {
      if (!val.is_number_unsigned() || val.get<uint64_t>() > 0xffffffffULL) return std::nullopt;
      c.gen = static_cast<uint32_t>(val.get<uint64_t>());
    } else if (k == "savings_enabled") {
      if (!val.is_boolean()) return std::nullopt;
      c.savings_enabled = val.get<bool>();
    } else if (std::string* f = cfg_text(c, k)) {
      if (!val.is_string()) return std::nullopt;
      *f = val.get<std::string>();
    } else {
      c.extra[k] = val;
    }
  }
  return c;
}

std::string market_cfg_text(const MarketCfg& c) {
  std::string out = "{\n";
  bool first = true;
  auto sep = [&] {
    if (!first) out += ",\n";
    first = false;
  };
  for (auto& [k, v] : c.extra.items()) {
    sep();
    append_entry(out, k, v);
  }
  for (auto key : market_cfg_keys()) {
    sep();
    if (key == "gen") append_entry(out, key, json(c.gen));
    else if (key == "savings_enabled") append_entry(out, key, json(c.savings_enabled));
    else append_entry(out, key, json(*cfg_text(c, key)));
  }
  out += "\n}";
  return out;
}

std::string_view econ_str_trim(std::string_view text) { return core::trim_space(text); }

bool econ_addr_eq(std::string_view a, std::string_view b) {
  if (a.size() < 42 || b.size() < 42) return false;
  auto low = [](char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; };
  for (size_t i = 0; i < 42; ++i)
    if (low(a[i]) != low(b[i])) return false;
  return true;
}

MarketLoad market_cfg_migrate(std::optional<MarketCfg> read) {
  MarketCfg c = read ? std::move(*read) : fresh_market_cfg();
  if (c.gen <= 4) {
    MarketCfg f = fresh_market_cfg();
    if (!c.net.empty()) f.net = c.net;
    c = std::move(f);
  }
  if (c.net.size() == 7 && core::ascii_iequal(c.net, "mainnet")) return {std::move(c), false};
  bool changed = false;
  if (c.net.empty()) {
    c.net = "testnet";
    changed = true;
  }
  for (auto key : kDefaulted) {
    std::string& f = *cfg_text(c, key);
    if (key == "swap") {
      const std::string builtin = default_of("swap");
      if (f.empty()) {
        f = builtin;
        changed = !builtin.empty() || changed;
      } else {
        std::string low = core::ascii_lower(econ_str_trim(f));
        if (low.size() > 5) {
          for (const auto& p : retired_swap_prefixes()) {
            if (low.compare(0, 6, p) == 0 && f != builtin) {
              f = builtin;
              changed = true;
              break;
            }
          }
        }
      }
      if (f.size() == 42 && econ_addr_eq(f, core::endpoint("econ.retired.swap"))) {
        f.clear();
        changed = true;
      }
      if (c.house.size() == 42 && econ_addr_eq(c.house, core::endpoint("econ.retired.house"))) {
        c.house.clear();
        changed = true;
      }
      continue;
    }
    if (f.empty()) {
      f = default_of(key);
      if (!f.empty()) changed = true;
    }
  }
  if (c.savings_enabled && !c.savings.empty()) {
    c.savings_enabled = false;
    changed = true;
  }
  bool write = changed;
  if (c.gen < 5) {
    c.gen = 5;
    write = true;
  }
  return {std::move(c), write};
}

std::filesystem::path market_cfg_path() { return wallet::market_path(); }

MarketCfg market_cfg_load() {
  std::lock_guard lk(wallet::market_file_mutex());
  const auto path = market_cfg_path();
  auto text = core::read_user_file(path, "limit.file.market");
  std::optional<MarketCfg> read;
  bool unreadable = false;
  if (!text) unreadable = true;
  else if (*text) {
    read = parse_market_cfg(**text);
    if (!read) unreadable = true;
  }
  MarketLoad m = market_cfg_migrate(std::move(read));
  if (!m.write) return std::move(m.cfg);
  // A file that exists but does not read as a configuration is kept aside, never written over.
  if (unreadable && !core::move_aside(path)) return std::move(m.cfg);
  (void)core::create_private_dirs(path.parent_path());
  (void)core::write_atomic(path, market_cfg_text(m.cfg));
  return std::move(m.cfg);
}

void market_cfg_save(const MarketCfg& now, const MarketCfg& base) {
  std::lock_guard lk(wallet::market_file_mutex());
  const auto path = market_cfg_path();
  auto text = core::read_user_file(path, "limit.file.market");
  if (!text) return;  // cannot be read at all: leave it
  MarketCfg onto = base;
  if (*text) {
    if (auto cur = parse_market_cfg(**text)) onto = std::move(*cur);
    else if (!core::move_aside(path)) return;
  }
  if (now.gen != base.gen) onto.gen = now.gen;
  if (now.savings_enabled != base.savings_enabled) onto.savings_enabled = now.savings_enabled;
  for (auto key : market_cfg_keys()) {
    const std::string* a = cfg_text(now, key);
    if (a && *a != *cfg_text(base, key)) *cfg_text(onto, key) = *a;
  }
  for (auto& [k, v] : now.extra.items())
    if (!base.extra.contains(k) || base.extra[k] != v) onto.extra[k] = v;
  (void)core::create_private_dirs(path.parent_path());
  (void)core::write_atomic(path, market_cfg_text(onto));
}

}  // namespace ombrix::econ
