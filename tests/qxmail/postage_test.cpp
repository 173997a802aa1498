// Postage: the asset reading, the two quotes, and voucher deadlines at the edge of 64 bits.
#include <limits>

#include <gtest/gtest.h>

#include "qxmail/postage.h"

namespace ombrix::qxmail {
namespace {

TEST(Postage, AssetReading) {
  for (const char* t : {"OMBRIX", "ombrix", "$OmBrIx", " ombrix\n"}) EXPECT_TRUE(is_ombrix_asset(t)) << t;
  for (const char* t : {"QUSD", "ombrix$", "ombrix coin", "", "0mbrix"}) EXPECT_FALSE(is_ombrix_asset(t)) << t;
}

TEST(Postage, QuotesDifferOnlyInAssetAndLabel) {
  auto q = quote_json(mail_quote("QUSD")), o = quote_json(mail_quote("$ombrix"));
  EXPECT_EQ(q["label"], "0.25\u00a2 $QUSD");
  EXPECT_EQ(o["label"], "0.25\u00a2 $OMBRIX");
  EXPECT_EQ(o["asset"], "OMBRIX");
  EXPECT_EQ(std::string(q["note"]).size(), 39u);
  q.erase("label"), q.erase("asset"), o.erase("label"), o.erase("asset");
  EXPECT_EQ(q, o);
  EXPECT_EQ(q.dump(), R"({"amount":"2500000000000000","gas_wei":0,"gasless":true,"note":"voucher · 0 ETH · body is an IPFS CID","usd_micros":2500})");
}

TEST(Postage, VoucherDeadlines) {
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  struct Case {
    uint64_t issued, deadline;
  } cases[] = {{0, 86400}, {kMax - 86401, kMax - 1}, {kMax - 86400, kMax}, {kMax, kMax}};
  for (const auto& c : cases) EXPECT_EQ(make_voucher("a", "b", "", PostageAsset::Qusd, 0, c.issued).deadline, c.deadline);
  auto j = voucher_json(make_voucher("0xa", "@b", "bafy", PostageAsset::Qusd, 3, 10));
  EXPECT_EQ(j.dump(), R"({"amount":"2500000000000000","asset":"QUSD","chain_id":4663,"cid":"bafy","deadline":86410,"from":"0xa","nonce":3,"scheme":"voucher","sig":"","to":"@b"})");
}

}  // namespace
}  // namespace ombrix::qxmail
