// Row mappers from the block explorer's records to the explorer's own rows: blocks, tokens,
// transactions and internal transactions, decoded inputs, logs, token transfers and balances,
// and search hits. Pure functions of one item; a mapper that returns nothing rejects the item.
#pragma once
#include <expected>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace ombrix::rhc::index {

using core::json;

std::optional<json> map_index_block(const json& item);
std::optional<json> map_index_token(const json& item);

std::optional<json> map_index_tx(const json& item);
std::optional<json> map_index_internal_tx(const json& item);
json index_l1_block(const json& item);
std::string index_l1_text(const json& item, std::initializer_list<std::string_view> keys);

json map_decoded_input(const json* value);
json map_decoded_arg(const json& element);
json index_revert_text(const json* value);

std::optional<json> map_index_log(const json& item);
std::optional<std::string> raw_digits(const json* value);

std::optional<json> map_index_transfer(const json& item);
std::optional<json> map_index_balance(const json& item);

std::optional<json> map_search_item(const json& item);
[[nodiscard]] std::expected<std::vector<json>, std::string> search_index(std::string_view q);

}  // namespace ombrix::rhc::index
