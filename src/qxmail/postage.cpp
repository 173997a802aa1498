#include "qxmail/postage.h"

#include <limits>

#include "core/text.h"

namespace ombrix::qxmail {

namespace {
constexpr core::u128 kAmount = 2500000000000000;
}

std::string_view asset_text(PostageAsset a) { return a == PostageAsset::Ombrix ? "OMBRIX" : "QUSD"; }

bool is_ombrix_asset(std::string_view text) {
  std::string t = core::ascii_lower(core::trim_space(text));
  return t == "ombrix" || t == "$ombrix";
}

std::optional<PostageQuote> postage_quote(PostageAsset asset) {
  PostageQuote q;
  q.asset = asset;
  q.amount = kAmount;
  q.usd_micros = kPostageUsdMicros;
  q.gas_wei = 0;
  q.gasless = true;
  q.label = "0.25\u00a2 $" + std::string(asset_text(asset));
  q.note = "voucher \u00b7 0 ETH \u00b7 body is an IPFS CID";
  // Gas is always zero here, so only the postage counts against the cap.
  if (q.usd_micros > kPostageCapUsdMicros) return std::nullopt;
  return q;
}

PostageQuote mail_quote(std::string_view text) {
  return *postage_quote(is_ombrix_asset(text) ? PostageAsset::Ombrix : PostageAsset::Qusd);
}

core::json quote_json(const PostageQuote& q) {
  return core::json{{"asset", asset_text(q.asset)},
                    {"amount", core::u128_to_string(q.amount)},
                    {"usd_micros", q.usd_micros},
                    {"gas_wei", static_cast<uint64_t>(q.gas_wei)},
                    {"gasless", q.gasless},
                    {"label", q.label},
                    {"note", q.note}};
}

PostageVoucher make_voucher(std::string from, std::string to, std::string cid, PostageAsset asset, uint64_t nonce,
                            uint64_t issued) {
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  PostageVoucher v{std::move(from), std::move(to), std::move(cid), asset, kAmount, nonce, 0};
  v.deadline = issued < kMax - kVoucherLifetime ? issued + kVoucherLifetime : kMax;
  return v;
}

core::json voucher_json(const PostageVoucher& v) {
  return core::json{{"scheme", "voucher"},
                    {"chain_id", kVoucherChainId},
                    {"from", v.from},
                    {"to", v.to},
                    {"cid", v.cid},
                    {"asset", asset_text(v.asset)},
                    {"amount", core::u128_to_string(v.amount)},
                    {"nonce", v.nonce},
                    {"deadline", v.deadline},
                    {"sig", ""}};
}

}  // namespace ombrix::qxmail
