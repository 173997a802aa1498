// The one-shot fetches of the block explorer's detail records: "scan-tx" (a transaction's record,
// logs and internal transactions), "scan-addr" (an address's facts and its five paged tabs),
// "scan-contract" (a verified contract) and "scan-token" (a token's record, transfers and
// holders). Each start function returns at once; its thread stores one object in its cache, at
// most one thread runs per cache key, and a stored object is fresh for 20 s. Every path segment
// taken from a request is percent-encoded.
#pragma once
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "rhc/index/client.h"

namespace ombrix::rhc::index {

using core::json;

void start_scan_tx(std::string_view hash);
void run_scan_tx(std::string hash);
[[nodiscard]] std::expected<json, std::string> fetch_tx_detail(std::string_view hash);

void start_scan_addr(std::string_view address, std::optional<std::string_view> tab,
                     std::optional<std::string_view> cursor);
void run_scan_addr(std::string address, std::string key, std::optional<std::string> tab,
                   std::optional<std::string> cursor);
[[nodiscard]] std::expected<json, std::string> fetch_addr_info(std::string_view address);
[[nodiscard]] std::expected<IndexPage, std::string> fetch_token_balances(std::string_view address,
                                                                         std::optional<std::string_view> cursor);
json index_page_json(const IndexPage& page);

void start_scan_contract(std::string_view address);
void run_scan_contract(std::string address);
json index_contract(std::string_view address);

void start_scan_token(std::string_view address, std::optional<std::string_view> transfers,
                      std::optional<std::string_view> holders);
void run_scan_token(std::string address, std::optional<std::string> transfers, std::optional<std::string> holders,
                    std::string key);
[[nodiscard]] std::expected<json, std::string> fetch_token_page(std::string_view address,
                                                                std::optional<std::string_view> transfers,
                                                                std::optional<std::string_view> holders);
std::optional<json> holder_row(const json& item, unsigned decimals, std::string_view symbol,
                               std::string_view token_address);

// Whether a fetch thread for the key of that cache is running.
bool tx_fetch_running(std::string_view hash);

}  // namespace ombrix::rhc::index
