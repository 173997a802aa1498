// The House route book: the system's own deployment read from market.json, the House quote
// (deployment check on chain, simulated output, funding and approval), and the view-call helpers
// the quote service uses for balances and allowances.
#pragma once
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "rhc/route/types.h"
#include "rhc/rpc.h"

namespace ombrix::rhc::route {

// data_dir()/market.json's object when the file names a deployment on `chain` (4663 for "mainnet",
// 46630 for "testnet"), re-read on every call; none when it is missing, unreadable or of the other
// chain.
std::optional<json> load_market_file(uint64_t chain);
// The deployment of `chain` from market.json; none when the file does not name a valid deployment.
std::optional<HouseBook> load_house_book(uint64_t chain);
// The key's text when `v` is an object and it holds a non-zero address.
std::optional<std::string> json_address_at(const json& v, const char* key);

// Proves that the book's swap contract reports the book's tokens; its fee in parts per million.
std::expected<u128, std::string> verify_house_deployment(const RpcClient& client, const HouseBook& book);
// The finished House route card, or the error that ends the quote.
std::expected<json, std::string> house_quote(const QuoteRequest& q, const HouseBook& book);

// eth_call from the placeholder sender, read by word_u128; none on an error.
std::optional<u128> view_u128(const RpcClient& client, const std::string& contract, const std::string& data);
// A 66-character "0x" word whose value fits 128 bits.
std::optional<u128> word_u128(std::string_view text);
// The address's bytes right-aligned in a zero word (all zero when it does not decode).
std::array<uint8_t, 32> address_word(std::string_view text);

}  // namespace ombrix::rhc::route
