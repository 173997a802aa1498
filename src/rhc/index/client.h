// The block explorer's REST client (paths under "/api/v2" of the endpoints table's mainnet
// explorer): one shared HTTP/1.1 client, a process-wide failure latch that answers every call at
// once for 2.5 s after a failure, the time-limited list slots, the keyed result caches and
// in-flight sets of the one-shot fetch threads, and the paging cursor's query text.
#pragma once
#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/json.h"

namespace ombrix::rhc::index {

using core::json;

// "index wait" or "index offline" on failure.
[[nodiscard]] std::expected<json, std::string> index_get(std::string_view path);
// What a page shows when the explorer's reads failed with `code` ("index wait": not reached or
// unreadable; "index offline": an error status); any other text is returned as it is.
std::string index_failure_text(std::string_view code);
void set_index_latch(std::string message);

// A list slot: the whole decoded answer of one request and its monotonic fetch time. The time
// limit belongs to the caller; an entry is fresh while its age in whole seconds is below it.
struct IndexSlot {
  mutable std::mutex mu;
  std::optional<uint64_t> fetched_ms;
  json value;
  // A copy of the value when fresh for `ttl_secs`.
  std::optional<json> fresh(uint64_t ttl_secs) const;
  // A copy of the value of any age.
  std::optional<json> any() const;
  void put(json v);
};

// The mapped rows of one list answer and its "next_page_params" (absent when missing, not an
// object, or empty).
struct IndexPage {
  std::vector<json> rows;
  std::optional<json> next;
};

using RowMapper = std::optional<json> (*)(const json& item);

std::vector<json> index_page_rows(const json& value, RowMapper mapper);
IndexPage index_page_of(const json& value, RowMapper mapper);
std::string cursor_query(std::optional<std::string_view> cursor);
std::string index_cursor_path(std::string_view path, std::optional<std::string_view> cursor);
[[nodiscard]] std::expected<IndexPage, std::string> index_cached_list(std::string_view path,
                                                                      std::optional<std::string_view> cursor,
                                                                      IndexSlot* slot, uint64_t ttl_secs,
                                                                      RowMapper mapper);
std::optional<IndexPage> peek_index_list(const IndexSlot& slot, RowMapper mapper);

// A keyed cache of fetch results, emptied whole when an insert finds more than 64 entries.
struct ResultCache {
  struct Entry {
    uint64_t stored_ms = 0;
    json value;
  };
  mutable std::mutex mu;
  std::unordered_map<std::string, Entry> map;
};
// The keys whose fetch thread is running.
struct InflightSet {
  std::mutex mu;
  std::unordered_set<std::string> keys;
};

std::string index_cache_key(std::string_view address, std::optional<std::string_view> first,
                            std::optional<std::string_view> second);
std::optional<json> index_cache_get(const ResultCache& cache, const std::string& key);
void index_cache_put(ResultCache& cache, std::string key, json value);
bool index_cache_fresh(const ResultCache& cache, const std::string& key);
size_t index_cache_size(const ResultCache& cache);
bool inflight_insert(InflightSet& set, const std::string& key);
void clear_inflight(InflightSet& set, const std::string& key);

// The process-wide caches of the detail fetches.
ResultCache& tx_cache();
ResultCache& address_cache();
ResultCache& contract_cache();
ResultCache& token_cache();
std::optional<json> read_tx_cache(std::string_view hash);
std::optional<json> read_contract_cache(std::string_view address);
std::optional<json> read_token_cache(std::string_view address, std::optional<std::string_view> transfers,
                                     std::optional<std::string_view> holders);
void write_token_cache(std::string_view address, std::optional<std::string_view> transfers,
                       std::optional<std::string_view> holders, const json& value);

}  // namespace ombrix::rhc::index
