#include "qxmail/keys.h"

#include "core/digest.h"
#include "core/text.h"
#include "qxmail/qns.h"

namespace ombrix::qxmail {

namespace {
bool all_zero(const Key32& k) {
  for (uint8_t b : k)
    if (b) return false;
  return true;
}

// The card on file for an account, only when the card itself names that account: a file under the
// address that names none was taken from a letter's word.
std::optional<Mailcard> account_card(const MailStore& s, const Recipient& r) {
  auto card = read_card(s.cards, r);
  if (!card || card->learned) return std::nullopt;
  auto named = device_address(card->address);
  if (!named || *named != core::ascii_lower(r.text)) return std::nullopt;
  return card;
}

MailResult<Key32> resolve_direct(const MailStore& s, const Recipient& r) {
  if (is_own_recipient(s, r)) return s.id.public_key;
  switch (r.kind) {
    case RecipientKind::Hood:
      if (auto k = hood_key(s, r.text)) return *k;
      return fail(MailErrorKind::NeedName);
    case RecipientKind::Handle: {
      auto card = read_card(s.cards, r);
      if (!card) return fail(MailErrorKind::NeedCard);
      return card_public_key(*card);
    }
    case RecipientKind::Account: return fail(MailErrorKind::NeedCard);
  }
  return fail(MailErrorKind::NeedCard);
}
}  // namespace

std::optional<Key32> hood_key(const MailStore& s, std::string_view name) {
  if (auto it = s.names.find(std::string(name)); it != s.names.end())
    if (auto k = parse_x25519_hex(it->second.x25519)) return k;
  auto answer = qns_resolve_name(name);
  if (!answer || !answer->is_object()) return std::nullopt;
  auto rec = answer->find("record");
  if (rec == answer->end() || !rec->is_object()) return std::nullopt;
  auto x = rec->find("x25519");
  if (x == rec->end() || !x->is_string()) return std::nullopt;
  return parse_x25519_hex(x->get_ref<const std::string&>());
}

MailResult<Mailcard> card_from_letter(const SealedLetter& l) {
  if (all_zero(l.from_pk)) return fail(MailErrorKind::BadCard);
  auto r = read_recipient(l.from);
  if (!r) return std::unexpected(r.error());
  return Mailcard{r->text, "", core::hex_lower(l.from_pk), r->kind == RecipientKind::Hood ? r->text : ""};
}

// Only a handle is learned on first sight: an address or a `.hood` name has its key from the name
// service or a card the user keeps, never from the word of a letter that claims it.
MailResult<void> learn_card(const MailStore& s, const SealedLetter& l) {
  auto card = card_from_letter(l);
  if (!card) return std::unexpected(card.error());
  auto r = read_recipient(l.from);
  if (!r || r->kind != RecipientKind::Handle || is_own_recipient(s, *r)) return {};
  if (read_card(s.cards, *r)) return {};
  card->learned = true;
  return save_card(s.cards, *card);
}

MailResult<Key32> resolve_recipient_key(const MailStore& s, const Recipient& r) {
  if (r.kind != RecipientKind::Account || is_own_recipient(s, r)) return resolve_direct(s, r);
  if (auto card = account_card(s, r)) return card_public_key(*card);
  std::string name;
  if (auto onchain = qns_reverse(r.text); onchain && onchain->ends_with(".hood")) name = *onchain;
  else if (auto local = registry_reverse_get(s, r.text)) name = *local;
  else return fail(MailErrorKind::NeedCard);
  auto named = read_recipient(name);
  if (!named) return std::unexpected(named.error());
  return resolve_direct(s, *named);
}

bool sender_verified(const MailStore& s, const SealedLetter& l) {
  if (all_zero(l.from_pk)) return false;
  auto r = read_recipient(l.from);
  if (!r) return false;
  if (is_own_recipient(s, *r)) return l.from_pk == s.id.public_key;
  if (r->kind == RecipientKind::Hood) {
    auto k = hood_key(s, r->text);
    return k && *k == l.from_pk;
  }
  auto card = r->kind == RecipientKind::Account ? account_card(s, *r) : read_card(s.cards, *r);
  if (!card || card->learned) return false;
  auto k = card_public_key(*card);
  return k && *k == l.from_pk;
}

bool sender_key_changed(const MailStore& s, const SealedLetter& l) {
  auto r = read_recipient(l.from);
  if (!r || r->kind != RecipientKind::Handle || is_own_recipient(s, *r)) return false;
  auto card = read_card(s.cards, *r);
  if (!card) return false;
  auto k = card_public_key(*card);
  return !k || *k != l.from_pk;
}

}  // namespace ombrix::qxmail
