// The route token catalog (the tokens quotes may name, per chain), its local API answer, and the
// identity rules every routing stage shares.
#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rhc/route/types.h"

namespace ombrix::rhc::route {

// "0x" (lower case) and 40 hex digits of either case, not all zero. No trimming, no checksum.
bool is_nonzero_address(std::string_view text);
// "eth" or "avax" (any case), or the zero address (any case).
bool is_native_token(std::string_view text);
// Same length and equal after folding A-Z to a-z.
bool eq_ignore_case(std::string_view a, std::string_view b);
// Trimmed; leading "0x" repetitions stripped; hexadecimal when the text began with "0x", else
// decimal; one optional "+"; 64 bits.
std::optional<uint64_t> parse_chain_id(std::string_view text);
// One optional "+" and one or more ASCII digits fitting the width.
std::optional<uint64_t> parse_dec_u64(std::string_view text);
std::optional<u128> parse_dec_u128(std::string_view text);
// The same with hex digits of either case (no "0x").
std::optional<u128> parse_hex_u128(std::string_view text);

// A non-negative JSON integer (read as written or as built).
std::optional<uint64_t> json_uint(const json& v);

// The placeholder sender of quotes that name none (a setting); such quotes never become payable.
std::string default_quote_sender();

// Appends a row (nothing for an empty address); `native` is computed here.
void push_route_token(std::vector<json>& list, uint64_t chain_id, const std::string& address, const std::string& symbol,
                      const std::string& name, uint32_t decimals);
// The built-in rows, with the House book's OMBRIX, wgO and QUSD in place of the built-in system
// token rows of a network whose market.json deployment is valid.
std::vector<json> build_route_catalog();
// The tokens answer, filtered to one chain when `chain` parses as a chain number.
json route_tokens_json(const std::optional<std::string>& chain);
// The tokens answer as compact text, for the query text of "route/api/tokens".
std::string route_tokens_api(std::string_view query);
// The symbol of the first row with this chain and address, or the catalog's error text.
std::expected<std::string, std::string> check_catalog_token(const std::vector<json>& catalog, uint64_t chain,
                                                            std::string_view address, uint32_t decimals);

// The chain's name as the pages write it ("network <id>" for one the catalogue has no row on).
std::string chain_name(uint64_t chain);

// The symbol of the chain's native row ("" when it has none).
std::string native_symbol(const std::vector<json>& catalog, uint64_t chain);

}  // namespace ombrix::rhc::route
