// Content-id shape and the fixed texts of the mail errors. (Names and recipients are one table in
// names_oracle.test.mjs; ids are compared with multiformats in cid_oracle.test.mjs.)
#include <gtest/gtest.h>

#include "qxmail/cid.h"
#include "qxmail/error.h"

namespace ombrix::qxmail {
namespace {

TEST(Cid, EveryIdIs59CharactersWithTheFixedHead) {
  std::string a = compute_cid(std::string_view("")), b = compute_cid(std::string_view("hello"));
  EXPECT_EQ(a.size(), 59u);
  EXPECT_EQ(b.size(), 59u);
  EXPECT_EQ(a.substr(0, 7), b.substr(0, 7));
  EXPECT_EQ(a.substr(0, 7), "bafkrei");
  EXPECT_TRUE(looks_like_cid(a));
}

TEST(Cid, ShapeTable) {
  std::string good = compute_cid(std::string_view("x"));
  struct Case {
    std::string text;
    bool ok;
  } cases[] = {
      {good, true},
      {"  " + good + "\n", true},
      {"b" + std::string(49, 'a'), true},
      {"b" + std::string(79, 'a'), true},
      {"b" + std::string(48, 'a'), false},
      {"b" + std::string(80, 'a'), false},
      {"B" + good.substr(1), false},
      {"c" + good.substr(1), false},
      {good.substr(0, 58) + "A", false},
      {good.substr(0, 58) + "0", false},
      {good.substr(0, 58) + "1", false},
      {good.substr(0, 58) + "8", false},
      {good.substr(0, 58) + "9", false},
      {good.substr(0, 30) + "/" + good.substr(31), false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(looks_like_cid(c.text), c.ok) << c.text;
}

TEST(MailErrors, FixedTexts) {
  struct Case {
    MailError e;
    std::string text;
  } cases[] = {
      {MailErrorKind::NeedKyc, "verify with Tallyx first"},
      {MailErrorKind::NeedCard, "need their mailcard \u2014 they open qoxmail once"},
      {MailErrorKind::NeedName, "unknown .hood name"},
      {MailErrorKind::BadName, "bad .hood name"},
      {MailErrorKind::NameTaken, "that .hood is taken"},
      {MailErrorKind::ReservedName, "that .hood is reserved"},
      {MailError(MailErrorKind::AlreadyNamed, "primary"), "already have primary"},
      {MailError(MailErrorKind::AlreadyNamed, ""), "already have "},
      {MailErrorKind::BadHandle, "bad handle"},
      {MailErrorKind::BadAddress, "bad 0x address"},
      {MailErrorKind::BadCard, "bad mailcard"},
      {MailErrorKind::BadCid, "bad cid"},
      {MailErrorKind::Crypto, "crypto"},
      {MailErrorKind::Io, "io"},
      {MailErrorKind::Missing, "missing"},
      {MailErrorKind::OverCap, "postage plus gas is over a cent"},
      {MailErrorKind::NeedGas, "need testnet ETH for QNS \u2014 faucet.testnet.chain.robinhood.com"},
      {MailErrorKind::Rpc, "rpc quiet"},
  };
  for (const auto& c : cases) EXPECT_EQ(mail_error_text(c.e), c.text);
}

}  // namespace
}  // namespace ombrix::qxmail
