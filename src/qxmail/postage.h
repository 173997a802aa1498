// The fixed postage of a letter (a quarter of a US cent, no gas) and its unsigned voucher.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/u128.h"

namespace ombrix::qxmail {

enum class PostageAsset : uint8_t { Qusd, Ombrix };
std::string_view asset_text(PostageAsset a);  // "QUSD", "OMBRIX"
// True for "ombrix" or "$ombrix" in any ASCII case, white space around allowed.
bool is_ombrix_asset(std::string_view text);

inline constexpr uint64_t kPostageUsdMicros = 2500;
inline constexpr uint64_t kPostageCapUsdMicros = 10000;
inline constexpr uint64_t kVoucherChainId = 4663;
inline constexpr uint64_t kVoucherLifetime = 86400;

struct PostageQuote {
  PostageAsset asset = PostageAsset::Qusd;
  core::u128 amount = 0;
  uint64_t usd_micros = 0;
  core::u128 gas_wei = 0;
  bool gasless = true;
  std::string label, note;
};
// Nothing when postage plus gas would be more than a cent (never with the fixed postage).
std::optional<PostageQuote> postage_quote(PostageAsset asset);
PostageQuote mail_quote(std::string_view asset_text);
core::json quote_json(const PostageQuote& q);

struct PostageVoucher {
  std::string from, to, cid;
  PostageAsset asset = PostageAsset::Qusd;
  core::u128 amount = 0;
  uint64_t nonce = 0;
  uint64_t deadline = 0;
};
PostageVoucher make_voucher(std::string from, std::string to, std::string cid, PostageAsset asset, uint64_t nonce,
                            uint64_t issued);
core::json voucher_json(const PostageVoucher& v);

}  // namespace ombrix::qxmail
