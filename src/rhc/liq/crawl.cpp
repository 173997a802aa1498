#include "rhc/liq/crawl.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <thread>

#include <fmt/format.h>

#include "core/atomic_file.h"
#include "core/text.h"
#include "rhc/calls.h"
#include "rhc/liq/graph.h"
#include "rhc/liq/price.h"
#include "rhc/liq/snapshot.h"
#include "rhc/liq/swaps.h"

namespace ombrix::rhc::liq {

namespace {

struct Factory {
  const char* label;
  const char* address;
  const char* topic;
};
constexpr Factory kFactories[] = {
    {"uniswap v3", "0x1f7d7550B1b028f7571E69A784071F0205FD2EfA",
     "0x783cca1c0412dd0d695e784568c96da2e9c22ff989357a2e8b1d9b2b4e6b7118"},
    {"sushi v3", "0xE51960f1B45f1C9FB6D166E6a884F866fC70433B",
     "0x783cca1c0412dd0d695e784568c96da2e9c22ff989357a2e8b1d9b2b4e6b7118"},
    {"uniswap v2", "0x8bceaa40b9acdfaedf85adf4ff01f5ad6517937f",
     "0x0d3648bd0f6ba80134a33ba9275ac585d9d315f0ad8355cddefde31afa28d0e9"},
};
constexpr const char* kV2Factory = "0x8bceaa40b9acdfaedf85adf4ff01f5ad6517937f";

constexpr uint64_t kWindowSpan = 20000;  // a window holds 20,001 blocks
constexpr uint64_t kBackfillStep = 80000;
constexpr size_t kMaxPools = 200;

std::string hex_quantity(uint64_t v) { return fmt::format("0x{:x}", v); }

bool is_ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// ---- the index reader

using Err = std::string;

std::expected<uint64_t, Err> read_u64(const json& v, const char* what) {
  if (v.is_number_unsigned()) return v.get<uint64_t>();
  if (v.is_number_integer() && v.get<int64_t>() >= 0) return static_cast<uint64_t>(v.get<int64_t>());
  return std::unexpected(fmt::format("invalid type for {}: expected u64", what));
}

std::expected<std::string, Err> read_text(const json& v, const char* what) {
  if (v.is_string()) return v.get<std::string>();
  return std::unexpected(fmt::format("invalid type for {}: expected a string", what));
}

// The fields of a record by name (object) or by position (array), each exactly once.
std::expected<std::vector<const json*>, Err> record_fields(const json& v, const char* name,
                                                           const std::vector<const char*>& keys) {
  std::vector<const json*> out;
  if (v.is_array()) {
    if (v.size() != keys.size()) return std::unexpected(fmt::format("invalid length {}, expected struct {} with {} elements", v.size(), name, keys.size()));
    for (auto& e : v) out.push_back(&e);
    return out;
  }
  if (!v.is_object()) return std::unexpected(fmt::format("invalid type, expected struct {}", name));
  for (const char* k : keys) {
    auto it = v.find(k);
    if (it == v.end()) return std::unexpected(fmt::format("missing field `{}`", k));
    out.push_back(&*it);
  }
  return out;
}

std::expected<PoolRow, Err> read_row(const json& v) {
  auto f = record_fields(v, "PoolRow", {"address", "token0", "token1", "fee", "dex"});
  if (!f) return std::unexpected(f.error());
  PoolRow r;
  auto a = read_text(*(*f)[0], "address");
  auto t0 = read_text(*(*f)[1], "token0");
  auto t1 = read_text(*(*f)[2], "token1");
  auto fee = read_u64(*(*f)[3], "fee");
  auto dex = read_text(*(*f)[4], "dex");
  for (auto* e : {&a, &t0, &t1, &dex})
    if (!*e) return std::unexpected(e->error());
  if (!fee) return std::unexpected(fee.error());
  if (*fee > std::numeric_limits<uint32_t>::max()) return std::unexpected("invalid value for fee: expected u32");
  r.address = *a;
  r.token0 = *t0;
  r.token1 = *t1;
  r.fee = static_cast<uint32_t>(*fee);
  r.dex = *dex;
  return r;
}

// ---- frontier and cap

void cap_pools(std::vector<PoolRow>& list) {
  std::vector<PoolRow> house;
  for (auto& r : list)
    if (is_house(r.address)) house.push_back(r);
  if (list.size() > kMaxPools) {
    std::stable_sort(list.begin(), list.end(),
                     [](const PoolRow& a, const PoolRow& b) { return pool_class(a) > pool_class(b); });
    list.resize(kMaxPools);
  }
  for (auto& h : house) {
    bool present = std::any_of(list.begin(), list.end(),
                               [&](const PoolRow& r) { return core::ascii_iequal(r.address, h.address); });
    if (!present) list.insert(list.begin(), h);
  }
}

}  // namespace

// ---- index file

std::string pool_index_text(const PoolIdx& idx) {
  core::ordered_json o = core::ordered_json::object();
  o["last_block"] = idx.last_block;
  o["first_block"] = idx.first_block;
  o["pools"] = core::ordered_json::array();
  for (auto& r : idx.pools) {
    core::ordered_json row = core::ordered_json::object();
    row["address"] = r.address;
    row["token0"] = r.token0;
    row["token1"] = r.token1;
    row["fee"] = r.fee;
    row["dex"] = r.dex;
    o["pools"].push_back(std::move(row));
  }
  return core::dump_compact(o);
}

std::expected<PoolIdx, std::string> parse_pool_index(std::string_view text) {
  auto v = core::parse_strict(text);
  if (!v) return std::unexpected(v.error());
  auto f = record_fields(*v, "PoolIdx", {"last_block", "first_block", "pools"});
  if (!f) return std::unexpected(f.error());
  PoolIdx idx;
  auto last = read_u64(*(*f)[0], "last_block");
  if (!last) return std::unexpected(last.error());
  auto first = read_u64(*(*f)[1], "first_block");
  if (!first) return std::unexpected(first.error());
  const json& pools = *(*f)[2];
  if (!pools.is_array()) return std::unexpected("invalid type for pools: expected a sequence");
  idx.last_block = *last;
  idx.first_block = *first;
  for (auto& p : pools) {
    auto r = read_row(p);
    if (!r) return std::unexpected(r.error());
    idx.pools.push_back(std::move(*r));
  }
  return idx;
}

std::filesystem::path pool_index_path() { return liq_cache_path().parent_path() / "liq-pools.json"; }

void upsert_pool(std::vector<PoolRow>& list, PoolRow row) {
  row.token0 = core::ascii_lower(row.token0);
  row.token1 = core::ascii_lower(row.token1);
  if (row.token0 > row.token1) std::swap(row.token0, row.token1);
  row.address = core::ascii_lower(row.address);
  for (auto& r : list) {
    if (r.address == row.address) {
      r = std::move(row);
      return;
    }
  }
  list.push_back(std::move(row));
}

int pool_class(const PoolRow& row) {
  if (is_house(row.address)) return 2;
  for (auto* t : {&row.token0, &row.token1})
    for (auto hub : {kUsdg, kWeth, kUsde})
      if (same_address(*t, hub)) return 1;
  return 0;
}

// ---- chain readers

std::expected<std::vector<json>, std::string> get_logs_split(const RpcClient& c, const json& address_filter,
                                                             std::string_view topic, uint64_t from, uint64_t to) {
  json params = json::array({{{"address", address_filter},
                              {"fromBlock", hex_quantity(from)},
                              {"toBlock", hex_quantity(to)},
                              {"topics", json::array({std::string(topic)})}}});
  auto as_logs = [](const std::expected<json, RpcError>& r) -> std::expected<std::vector<json>, std::string> {
    if (!r) return std::unexpected(rpc_error_text(r.error()));
    if (!r->is_array()) return std::unexpected("decode");
    return r->get<std::vector<json>>();
  };
  auto first = rpc_call(c, "eth_getLogs", params);
  std::string err;
  if (first && first->is_array()) return first->get<std::vector<json>>();
  if (!first) {
    err = rpc_error_text(first.error());
    std::string low = core::ascii_lower(err);
    if (low.find("too many") != std::string::npos || low.find("rate") != std::string::npos ||
        low.find("timeout") != std::string::npos) {
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      auto again = as_logs(rpc_call(c, "eth_getLogs", params));
      if (again) return again;
      err = again.error();
    }
  } else {
    err = "decode";
  }
  if (to > from) {
    uint64_t mid = from + (to - from) / 2;
    auto left = get_logs_split(c, address_filter, topic, from, mid);
    if (!left) return left;
    auto right = get_logs_split(c, address_filter, topic, mid + 1, to);
    if (!right) return right;
    left->insert(left->end(), std::make_move_iterator(right->begin()), std::make_move_iterator(right->end()));
    return left;
  }
  return std::unexpected(err);
}

std::vector<json> batch_calls(const RpcClient& c, const std::vector<json>& requests) {
  std::vector<json> out;
  out.reserve(requests.size());
  for (size_t at = 0; at < requests.size(); at += 20) {
    std::vector<json> chunk(requests.begin() + static_cast<ptrdiff_t>(at),
                            requests.begin() + static_cast<ptrdiff_t>(std::min(requests.size(), at + 20)));
    auto r = rpc_batch(c, chunk);
    if (r) {
      for (auto& v : *r) out.push_back(std::move(v));
      continue;
    }
    for (auto& req : chunk) {
      std::string method = text_at(req, "method");
      json params = req.is_object() && req.contains("params") ? req["params"] : json::array();
      auto one = rpc_call(c, method, params);
      out.push_back(one ? std::move(*one) : json(nullptr));
    }
  }
  return out;
}

uint64_t block_timestamp(const RpcClient& c, uint64_t number) {
  auto r = rpc_call(c, "eth_getBlockByNumber", json::array({hex_quantity(number), false}));
  if (!r || !r->is_object()) return 0;
  auto it = r->find("timestamp");
  return it == r->end() ? 0 : hex_u64(*it);
}

std::optional<std::string> topic_address(std::string_view topic) {
  if (!is_ascii(topic)) return std::nullopt;
  auto s = strip_0x(topic);
  if (s.size() < 40) return std::nullopt;
  return "0x" + core::ascii_lower(s.substr(s.size() - 40));
}

std::optional<std::string> data_word_address(std::string_view data, size_t k) {
  if (!is_ascii(data)) return std::nullopt;
  auto s = strip_0x(data);
  if (s.size() < 64 * (k + 1)) return std::nullopt;
  return "0x" + core::ascii_lower(s.substr(64 * k + 24, 40));
}

std::optional<std::string> result_address(const json& v) {
  if (!v.is_string()) return std::nullopt;
  auto a = data_word_address(v.get_ref<const std::string&>(), 0);
  if (!a) return std::nullopt;
  if (a->find_first_not_of("0x") == std::string::npos) return std::nullopt;
  return a;
}

std::string abi_address_word(std::string_view address) {
  auto s = strip_0x(address);
  while (s.starts_with("0X")) s.remove_prefix(2);
  std::string low = core::ascii_lower(s);
  if (low.size() < 64) low.insert(0, 64 - low.size(), '0');
  return low;
}

std::string number_word(uint64_t v) { return fmt::format("{:064x}", v); }

std::string balance_of_calldata(std::string_view holder) {
  auto s = holder;
  while (s.starts_with("0x") || s.starts_with("0X")) s.remove_prefix(2);
  return "0x70a08231" + std::string(24, '0') + core::ascii_lower(s);
}

json eth_call_request(uint64_t id, std::string_view to, std::string data) {
  return {{"id", id},
          {"jsonrpc", "2.0"},
          {"method", "eth_call"},
          {"params", json::array({{{"data", std::move(data)}, {"to", std::string(to)}}, "latest"})}};
}

// ---- discovery

std::vector<CrawlWindow> crawl_factories(const RpcClient& c, std::vector<PoolRow>& list, uint64_t from, uint64_t to) {
  std::vector<CrawlWindow> windows;
  if (to < from) return windows;
  uint64_t a = from;
  while (true) {
    uint64_t end = std::min(to, core::sat_add_u64(a, kWindowSpan));
    bool all_ok = true;
    for (auto& f : kFactories) {
      auto logs = get_logs_split(c, json(f.address), f.topic, a, end);
      if (!logs) {
        std::fprintf(stderr, "liq logs %s %llu-%llu: %s\n", f.label, static_cast<unsigned long long>(a),
                     static_cast<unsigned long long>(end), logs.error().c_str());
        all_ok = false;
        continue;
      }
      for (auto& log : *logs) {
        if (!log.is_object()) continue;
        auto t = log.find("topics");
        if (t == log.end() || !t->is_array() || t->size() < 3) continue;
        if (!(*t)[1].is_string() || !(*t)[2].is_string()) continue;
        auto token0 = topic_address((*t)[1].get_ref<const std::string&>());
        auto token1 = topic_address((*t)[2].get_ref<const std::string&>());
        if (!token0 || !token1) continue;
        std::string data = text_at(log, "data", "0x");
        uint32_t fee = 3000;
        std::optional<std::string> pool;
        if (t->size() < 4) {
          pool = data_word_address(data, 0);
        } else {
          if (!(*t)[3].is_string()) continue;
          std::string_view ft = (*t)[3].get_ref<const std::string&>();
          if (ft.starts_with("0x")) ft.remove_prefix(2);
          if (ft.size() > 8) ft = ft.substr(ft.size() - 8);
          fee = 0;
          if (!ft.empty() && ft.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos)
            fee = static_cast<uint32_t>(std::stoul(std::string(ft), nullptr, 16));
          pool = data_word_address(data, 1);
        }
        if (pool) upsert_pool(list, {*pool, *token0, *token1, fee, f.label});
      }
    }
    windows.push_back({a, end, all_ok});
    if (end >= to) break;
    a = end + 1;
  }
  return windows;
}

void find_hub_pools(const RpcClient& c, std::vector<PoolRow>& list) {
  struct Entry {
    std::string_view a, b;
    const char* dex;
    uint32_t fee;
  };
  static constexpr std::pair<std::string_view, std::string_view> kPairs[] = {
      {kUsdg, kWeth}, {kUsdg, kUsde}, {kWeth, kUsde}};
  std::vector<json> requests;
  std::vector<Entry> entries;
  for (auto [a, b] : kPairs) {
    requests.push_back(eth_call_request(requests.size() + 1, kV2Factory,
                                        "0xe6a43905" + abi_address_word(a) + abi_address_word(b)));
    entries.push_back({a, b, "uniswap v2", 3000});
    for (uint32_t fee : {100u, 500u, 3000u, 10000u}) {
      for (int f = 0; f < 2; ++f) {
        requests.push_back(eth_call_request(requests.size() + 1, kFactories[f].address,
                                            "0x1698ee82" + abi_address_word(a) + abi_address_word(b) +
                                                number_word(fee)));
        entries.push_back({a, b, kFactories[f].label, fee});
      }
    }
  }
  auto results = batch_calls(c, requests);
  for (size_t i = 0; i < requests.size(); ++i) {
    auto address = result_address(i < results.size() ? results[i] : json(nullptr));
    if (!address) {
      std::string method = text_at(requests[i], "method", "eth_call");
      auto one = rpc_call(c, method, requests[i].value("params", json::array()));
      if (one) address = result_address(*one);
    }
    if (address)
      upsert_pool(list, {*address, std::string(entries[i].a), std::string(entries[i].b), entries[i].fee, entries[i].dex});
  }
}

void enumerate_v2_pairs(const RpcClient& c, std::vector<PoolRow>& list) {
  auto len = rpc_call(c, "eth_call", json::array({{{"data", "0x574f2ba3"}, {"to", kV2Factory}}, "latest"}));
  if (!len) {
    std::fprintf(stderr, "liq v2 length: %s\n", rpc_error_text(len.error()).c_str());
    return;
  }
  core::u128 n128 = hex_u128_tail(*len);
  uint64_t n = n128 > std::numeric_limits<uint64_t>::max() ? std::numeric_limits<uint64_t>::max()
                                                            : static_cast<uint64_t>(n128);
  if (n == 0) return;
  uint64_t k = std::min<uint64_t>(n, 32);
  std::vector<json> requests;
  for (uint64_t i = n - k; i < n; ++i)
    requests.push_back(eth_call_request(i - (n - k) + 1, kV2Factory, "0x1e3dd18b" + number_word(i)));
  auto results = batch_calls(c, requests);
  std::vector<std::string> pairs;
  for (auto& r : results) {
    if (!r.is_string()) continue;
    if (auto p = data_word_address(r.get_ref<const std::string&>(), 0)) pairs.push_back(*p);
  }
  if (pairs.empty()) return;
  std::vector<json> token_reqs;
  for (size_t q = 0; q < pairs.size(); ++q) {
    token_reqs.push_back(eth_call_request(2 * q + 1, pairs[q], "0x0dfe1681"));
    token_reqs.push_back(eth_call_request(2 * q + 2, pairs[q], "0xd21220a7"));
  }
  auto tokens = batch_calls(c, token_reqs);
  auto addr_of = [&](size_t i) -> std::optional<std::string> {
    if (i >= tokens.size() || !tokens[i].is_string()) return std::nullopt;
    return data_word_address(tokens[i].get_ref<const std::string&>(), 0);
  };
  for (size_t q = 0; q < pairs.size(); ++q) {
    auto t0 = addr_of(2 * q), t1 = addr_of(2 * q + 1);
    if (t0 && t1) upsert_pool(list, {pairs[q], *t0, *t1, 3000, "uniswap v2"});
  }
}

uint64_t advance_last_block(uint64_t old_last, const std::vector<CrawlWindow>& forward) {
  std::optional<uint64_t> end;
  for (auto& w : forward) {
    if (!w.ok) break;
    end = w.to;
  }
  return end.value_or(old_last);
}

uint64_t advance_first_block(uint64_t old_first, const std::vector<CrawlWindow>& backfill) {
  std::optional<uint64_t> start;
  for (auto it = backfill.rbegin(); it != backfill.rend(); ++it) {
    if (!it->ok) break;
    start = it->from;
  }
  return start.value_or(old_first);
}

// ---- the pass

std::expected<json, std::string> liq_refresh() {
  RpcClient client = rpc_client_new(mainnet_rpc(), 30);
  auto head_r = rpc_call(client, "eth_blockNumber", json::array());
  if (!head_r) return std::unexpected(rpc_error_text(head_r.error()));
  uint64_t head = hex_u64(*head_r);
  if (head == 0) return liq_status_snapshot("rpc wait");

  // The index; a file that exists but cannot be read or is refused is kept aside before the
  // rewrite below.
  const auto path = pool_index_path();
  PoolIdx idx;
  bool set_aside = false;
  if (auto text = core::read_user_file(path, "limit.file.cache"); !text) {
    set_aside = true;
  } else if (*text) {
    if (auto parsed = parse_pool_index(**text)) idx = std::move(*parsed);
    else set_aside = true;
  }
  auto& list = idx.pools;

  const std::string ombrix = ombrix_token();
  for (auto& s : exo_seeds())
    if (!ombrix.empty() && !s.token.empty() && !s.pool.empty()) upsert_pool(list, {s.pool, ombrix, s.token, 0, "exo seed " + s.ticker});
  const std::string house = house_address();
  const std::string qusd = house_qusd_token();
  if (!house.empty() && !ombrix.empty() && !qusd.empty()) upsert_pool(list, {house, ombrix, qusd, 3000, "uniswap v4 house"});
  const std::string weth(kWeth), usdg(kUsdg);
  upsert_pool(list, {"0x52e65b17fb6e5ba00ed806f37afcd2daa50271ca", weth, usdg, 100, "uniswap v3"});
  upsert_pool(list, {"0x8803c117ccae7b5146297876c2a25df135141c4d", weth, usdg, 3000, "uniswap v2"});
  upsert_pool(list, {"0x69bfaf19c9f377bb306a89aed9f6b07e2c1a8d9a", weth, usdg, 500, "uniswap v3"});
  upsert_pool(list, {"0xa9188730fe85be88ad499d7d52b099e800fb0334", weth, usdg, 3000, "uniswap v3"});

  find_hub_pools(client, list);
  enumerate_v2_pairs(client, list);

  if (idx.last_block != 0) {
    auto forward = crawl_factories(client, list, std::min(head, core::sat_add_u64(idx.last_block, 1)), head);
    idx.last_block = advance_last_block(idx.last_block, forward);
    if (idx.first_block >= 2) {
      uint64_t b = idx.first_block < kBackfillStep ? 0 : idx.first_block - kBackfillStep;
      if (b == 0) b = 1;
      auto back = crawl_factories(client, list, b, idx.first_block - 1);
      idx.first_block = advance_first_block(idx.first_block, back);
    }
  } else {
    idx.last_block = head;
    if (idx.first_block == 0) idx.first_block = head;
  }

  cap_pools(list);

  if (set_aside) (void)core::move_aside(path);
  (void)core::write_atomic(path, pool_index_text(idx));

  if (list.empty()) return liq_status_snapshot("empty");
  auto rows = price_pools(client, list);
  if (rows.empty()) return liq_status_snapshot("empty");
  auto span = volume_stage(client, head, rows);
  json snap = liq_graph(std::move(rows));
  if (auto st = snap.find("stats"); st != snap.end() && st->is_object()) {
    (*st)["vol_window_sec"] = span.head_ts > span.from_ts ? span.head_ts - span.from_ts : 0;
    auto v = st->find("vol24_usd");
    (*st)["tape"] = v != st->end() && v->is_number() && num(*v) > 0 ? "vol" : "tvl";
  }
  return snap;
}

}  // namespace ombrix::rhc::liq
