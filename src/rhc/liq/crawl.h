// Pool discovery and the pool index: the shared chain readers (eth_getLogs that halves ranges and
// retries rate limits, batched eth_call, block times, ABI word decoders), the three discovery
// stages (hub lookups, the newest v2 pairs, factory creation events), the pool index file
// "liq-pools.json" with its crawl frontier, and one refresh pass, liq_refresh.
#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rhc/liq/common.h"
#include "rhc/rpc.h"

namespace ombrix::rhc::liq {

struct PoolRow {
  std::string address, token0, token1;
  uint32_t fee = 0;
  std::string dex;
  bool operator==(const PoolRow&) const = default;
};

struct PoolIdx {
  uint64_t last_block = 0;
  uint64_t first_block = 0;
  std::vector<PoolRow> pools;
  bool operator==(const PoolIdx&) const = default;
};

// The index as written to the file: compact, keys in field order.
std::string pool_index_text(const PoolIdx& idx);
// The strict reader: every field exactly once with its type (records also as arrays of their
// fields), other keys ignored, nothing but white space after the value. The error says why.
std::expected<PoolIdx, std::string> parse_pool_index(std::string_view text);
// "liq-pools.json" beside "liq-cache.json".
std::filesystem::path pool_index_path();

// Adds a row, or replaces the row with the same (byte-equal, lower-cased) address where it stands.
// Tokens and address are lower-cased and the tokens ordered first.
void upsert_pool(std::vector<PoolRow>& list, PoolRow row);
// 2 for the House row, 1 for a row with a hub token (USDG, WETH, USDE), else 0.
int pool_class(const PoolRow& row);

// eth_getLogs over from..to for one address or an array of addresses and one topic. Rate-limit,
// "too many" and timeout errors get one retry after 0.4 s; a range that still fails is halved
// down to single blocks, and the first failing block's error text is the answer.
std::expected<std::vector<json>, std::string> get_logs_split(const RpcClient& c, const json& address_filter,
                                                             std::string_view topic, uint64_t from, uint64_t to);
// Requests in batches of at most 20; a failed batch is sent call by call; a failed call is null.
// One value per request, in request order.
std::vector<json> batch_calls(const RpcClient& c, const std::vector<json>& requests);
// The block's timestamp, 0 when unreadable.
uint64_t block_timestamp(const RpcClient& c, uint64_t number);

// ABI readers; none for a text that is too short or not ASCII.
std::optional<std::string> topic_address(std::string_view topic);
std::optional<std::string> data_word_address(std::string_view data, size_t k);
// An eth_call result's first word as an address; none for the zero address.
std::optional<std::string> result_address(const json& v);
std::string abi_address_word(std::string_view address);
std::string number_word(uint64_t v);
std::string balance_of_calldata(std::string_view holder);
// {"id":n,"jsonrpc":"2.0","method":"eth_call","params":[{"data":...,"to":...},"latest"]}
json eth_call_request(uint64_t id, std::string_view to, std::string data);

// One block window of the factory crawl and whether all three factories read it.
struct CrawlWindow {
  uint64_t from = 0, to = 0;
  bool ok = false;
  bool operator==(const CrawlWindow&) const = default;
};
// PoolCreated / PairCreated events of the three factories over from..to in windows of 20,001
// blocks; failed reads are logged to stderr and reported in the windows.
std::vector<CrawlWindow> crawl_factories(const RpcClient& c, std::vector<PoolRow>& list, uint64_t from, uint64_t to);
// The 27 getPair / getPool lookups between the hub tokens.
void find_hub_pools(const RpcClient& c, std::vector<PoolRow>& list);
// The newest 32 pairs of the v2 factory.
void enumerate_v2_pairs(const RpcClient& c, std::vector<PoolRow>& list);

// The frontier after a pass's crawls: `last_block` moves to the end of the unbroken run of fully
// read forward windows, `first_block` down to the start of the unbroken run of fully read backfill
// windows ending just below it. A window that failed is read again next pass.
uint64_t advance_last_block(uint64_t old_last, const std::vector<CrawlWindow>& forward);
uint64_t advance_first_block(uint64_t old_first, const std::vector<CrawlWindow>& backfill);

// One refresh pass against the chain's mainnet endpoint; the snapshot, a placeholder, or the head
// query's error text.
std::expected<json, std::string> liq_refresh();

}  // namespace ombrix::rhc::liq
