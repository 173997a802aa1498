// The partner token feed: one process-wide DeskFeed (trending tokens, recent trade alerts, the
// chain's endpoint links and the local video block), rebuilt every 8 s by the thread "dwex-desk"
// and handed to readers as copies.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "dwex/quzflix.h"
#include "rhc/liq/common.h"

namespace ombrix::dwex {

using core::json;

struct TrendingRow {
  std::string symbol, name, chain, address, price_usd, mcap, vol24, change24, url;
  uint32_t rank = 0;
  uint32_t hits = 0;
};

struct FeedRow {
  std::string who, verb, token, usd, chain, href;
};

struct DeskFeed {
  bool ok = false;
  std::string source = "idle";
  std::string chain = "Robinhood Chain";
  std::string rpc, explorer, family;
  std::vector<TrendingRow> trending;
  std::vector<FeedRow> feed;
  QuzflixBlock quzflix;
};

inline constexpr const char* kUsdgAddress = rhc::liq::kUsdg.data();  // literals: their texts end in NUL
inline constexpr const char* kWethAddress = rhc::liq::kWeth.data();
inline constexpr size_t kTrendingCap = 28;
inline constexpr size_t kFeedCap = 32;

// The three partner requests of a refresh, in order (the third only with an API key).
inline constexpr const char* kAlertsRobinhoodPath = "/v2/alerts?limit=100&chain=robinhood";
inline constexpr const char* kAlertsPath = "/v2/alerts?limit=50";
inline constexpr const char* kTrendingPath = "/v2/leaderboard/tokens/trending?limit=40";

// A chain text and an optional chain id as a label ("robinhood", "eth", "unknown", ...).
std::string chain_label(std::string_view chain, std::optional<uint64_t> chain_id);
// 0 for "robinhood", 1 for "bsc", "eth", "base" and "ethereum", 2 otherwise.
int chain_rank(std::string_view label);
// 1.2K, -2.5M, 12.50, 0.0001; "—" for a value that is not finite.
std::string compact_number(double x);
// A whole text that is a decimal floating-point literal (or inf, infinity, nan), else nothing.
std::optional<double> parse_number(std::string_view text);
// Display texts of a partner value: compact number, the text itself, or "—".
std::string value_text(const json* v);
// "+3.1%" style, or "—".
std::string change_text(const json* v);
// Stable sort by chain class, rank (0 last) and hits (most first); then numbered from 1, and an
// empty url filled with the family token link.
void rank_trending(std::vector<TrendingRow>& rows, const std::string& family);

// What one refresh got: the three partner answers (nothing for a failed request or one not sent),
// whether an API key was set, and the liquidity snapshot.
struct DeskInputs {
  std::optional<json> alerts_robinhood, alerts_all, trending;
  bool keyed = false;
  json liq;
};
// A refresh's snapshot from its inputs (the video block is counted afresh).
DeskFeed desk_feed_from(const DeskInputs& in);

DeskFeed default_desk_feed();
// One refresh: the partner requests, the liquidity snapshot, the fallbacks. Never fails.
DeskFeed build_desk_feed();
// The trimmed DWEX_API_KEY, "" when unset or blank.
std::string desk_api_key();

void spawn_dwex_desk();
// The published snapshot (a copy), or the default one before the first refresh.
DeskFeed current_desk_feed();
// The snapshot as compact JSON in declaration order; "{}" when it cannot be written.
std::string dwex_desk_api();
core::ordered_json desk_feed_json(const DeskFeed& f);
// Publishes a snapshot as the poller does.
void publish_desk_feed(DeskFeed f);

// How many poller threads were started.
int desk_threads_started();

}  // namespace ombrix::dwex
