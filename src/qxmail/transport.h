// Blob transport: the block folder, publishing through the `ipfs` tool or the mail relay, and
// fetching from the block folder, the relay or three public IPFS gateways, every fetched body
// checked against its content id.
#pragma once
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "qxmail/error.h"

namespace ombrix::qxmail {

enum class Pin : uint8_t { Local, Ipfs, Relay };
std::string_view pin_text(Pin p);  // "local", "ipfs", "relay"

inline constexpr uint64_t kRelayTimeoutMs = 8000;
inline constexpr size_t kMaxRelayBody = 4 << 20;  // larger relay and gateway bodies are refused
inline constexpr int kIpfsToolLimitMs = 3000;

// OMBRIX_MAIL_RELAY trimmed, trailing "/" removed; nothing when unset, not UTF-8 or blank.
std::optional<std::string> relay_base();

MailResult<std::string> fetch_blob(const std::filesystem::path& blocks, std::string_view id);
struct Published {
  std::string cid;
  Pin pin;
};
MailResult<Published> publish_blob(const std::filesystem::path& blocks, std::string_view bytes);
std::vector<std::string> list_block_cids(const std::filesystem::path& blocks);

// A fresh client per request, 8 seconds, no user agent; only 2xx bodies of at most 4 MiB.
std::optional<std::string> relay_get(const std::string& url);
std::optional<std::string> relay_post_json(const std::string& url, const core::json& body);

// The well-shaped string ids of an inbox listing body ({"cids": [...]}), as they stand; nothing
// when the body is not such a listing.
std::optional<std::vector<std::string>> inbox_listing_ids(std::string_view body);

}  // namespace ombrix::qxmail
