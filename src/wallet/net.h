// The wallet's network view: mainnet (4663) or testnet (46630) and the system's token and vault
// addresses, from the economy's `market.json`; everything else about a network is built in (the
// endpoint table). market.json has two writers (this wallet's network switch and the economy):
// both go through update_market_file, which serialises them under one process-wide lock and
// replaces the file atomically, so no reader ever sees a torn file.
#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace ombrix::wallet {

inline constexpr uint64_t kMainnetChainId = 4663;
inline constexpr uint64_t kTestnetChainId = 46630;

struct WalletNet {
  std::string rpc;
  std::string explorer;
  std::string usdg, qusd, ombrix, loop;  // address texts as found (not checked here)
  std::string faucet;                    // empty on the mainnet
  uint64_t chain_id = kTestnetChainId;
  bool testnet = true;
};

std::filesystem::path market_path();

// The network view; never fails (every problem with the file means the testnet defaults).
WalletNet load_wallet_market();
// The view for a parsed market.json value (anything that is not an object counts as none).
WalletNet wallet_net_of(const core::json& market);

// The parsed file under the market lock: none when it is missing, unreadable or not JSON (a
// leading UTF-8 byte-order mark is skipped).
std::optional<core::json> read_market();

// Read, change and write market.json as one step under the market lock: a missing file starts as
// {}; a file that is not a JSON object is moved aside ("market.json.bad-<secs>") first, never
// written over; a file that cannot be read at all is an error and stays untouched. The result is
// pretty-printed with keys in ascending order and replaces the file atomically.
[[nodiscard]] std::expected<void, std::string> update_market_file(const std::function<void(core::json& market)>& change);

// The network a switch request names: "mainnet" when the trimmed text equals it ignoring ASCII
// case, else "testnet".
// The process-wide lock of market.json, for the economy's own reads and writes of the file.
std::mutex& market_file_mutex();
std::string requested_net(std::string_view text);

}  // namespace ombrix::wallet
