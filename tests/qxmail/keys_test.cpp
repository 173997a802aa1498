// Recipient keys: own texts, cards, the local registry, and the order of the sources.
#include <fstream>

#include <gtest/gtest.h>

#include "core/digest.h"
#include "kit/temp_dir.h"
#include "qxmail/keys.h"

namespace ombrix::qxmail {
namespace {

Key32 key_of(uint8_t b) {
  Key32 k{};
  k.fill(b);
  return k;
}

TEST(Keys, ResolutionTable) {
  testkit::TempDataDir data;
  auto opened = mail_open(data.base() / "qoxmail");
  ASSERT_TRUE(opened);
  MailStore& s = *opened;
  ASSERT_TRUE(mail_set_address(s, "0x00000000000000000000000000000000000000a0"));
  s.id.hood = "me.hood";
  const std::string carded = "0x00000000000000000000000000000000000000c1";
  const std::string named = "0x00000000000000000000000000000000000000d1";
  const std::string unnamed = "0x00000000000000000000000000000000000000e1";
  const std::string lost = "0x00000000000000000000000000000000000000f1";
  ASSERT_TRUE(save_card(s.cards, Mailcard{"bob", carded, core::hex_lower(key_of(1)), ""}));
  std::ofstream(s.cards / "short.json") << R"({"handle": "short", "x25519": ")" << std::string(62, 'a') << R"("})";
  std::ofstream(s.cards / "junk.json") << "not json";
  s.names["zed.hood"] = HoodRecord{"zed.hood", "0x", named, named, core::hex_lower(key_of(2)), "", 1, true};
  s.reverse[named] = "zed.hood";
  s.reverse[carded] = "zed.hood";  // a card on file wins over the name
  s.reverse[lost] = "gone.hood";

  struct Case {
    Recipient r;
    std::optional<Key32> key;
    MailErrorKind error = MailErrorKind::Io;
  } cases[] = {
      {{RecipientKind::Handle, s.id.handle}, s.id.public_key},
      {{RecipientKind::Hood, "me.hood"}, s.id.public_key},
      {{RecipientKind::Account, "0x00000000000000000000000000000000000000a0"}, s.id.public_key},
      {{RecipientKind::Handle, "bob"}, key_of(1)},
      {{RecipientKind::Handle, "short"}, std::nullopt, MailErrorKind::BadCard},
      {{RecipientKind::Handle, "junk"}, std::nullopt, MailErrorKind::NeedCard},
      {{RecipientKind::Handle, "zed.hood"}, std::nullopt, MailErrorKind::NeedCard},  // a handle never asks names
      {{RecipientKind::Hood, "zed.hood"}, key_of(2)},
      {{RecipientKind::Hood, "bob.hood"}, std::nullopt, MailErrorKind::NeedName},     // a name never uses cards
      {{RecipientKind::Account, carded}, key_of(1)},
      {{RecipientKind::Account, named}, key_of(2)},
      {{RecipientKind::Account, unnamed}, std::nullopt, MailErrorKind::NeedCard},
      {{RecipientKind::Account, lost}, std::nullopt, MailErrorKind::NeedName},
  };
  ASSERT_TRUE(save_card(s.cards, Mailcard{"bob.hood.x", "", core::hex_lower(key_of(3)), "bob.hood"}));
  for (const auto& c : cases) {
    auto k = resolve_recipient_key(s, c.r);
    if (c.key) {
      ASSERT_TRUE(k) << c.r.text << ": " << mail_error_text(k.error());
      EXPECT_EQ(*k, *c.key) << c.r.text;
    } else {
      ASSERT_FALSE(k) << c.r.text;
      EXPECT_EQ(k.error().kind, c.error) << c.r.text;
    }
  }
}

}  // namespace
}  // namespace ombrix::qxmail
