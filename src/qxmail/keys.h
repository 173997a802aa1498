// Recipient keys and card learning: the X25519 key to seal a letter for, the card a letter tells
// about its sender, and whether a letter's sender key is the one the name service or a card
// already on file gives.
#pragma once
#include <optional>

#include "qxmail/letter.h"
#include "qxmail/store.h"

namespace ombrix::qxmail {

// Errors: BadCard (sender key all zero) or those of read_recipient.
MailResult<Mailcard> card_from_letter(const SealedLetter& letter);
// Writes a handle sender's card, marked learned, unless a readable card is already on file under
// that handle; a letter from an address or a `.hood` name teaches nothing.
MailResult<void> learn_card(const MailStore& store, const SealedLetter& letter);
// Errors: NeedCard, NeedName, BadCard, or those of read_recipient.
MailResult<Key32> resolve_recipient_key(const MailStore& store, const Recipient& r);
// The key the name service gives a `.hood` name: the local registry, then the on-chain registry.
std::optional<Key32> hood_key(const MailStore& store, std::string_view name);
// True when the letter's `from_pk` is the sender's key: this device's own, the name service's for
// a `.hood` sender, or that of a card on file that was not learned from a letter.
bool sender_verified(const MailStore& store, const SealedLetter& letter);
// True when a handle sender's card on file holds another key than the letter's `from_pk`.
bool sender_key_changed(const MailStore& store, const SealedLetter& letter);

}  // namespace ombrix::qxmail
