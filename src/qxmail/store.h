// The mail store: the mail folder with the device's mail identity, its wallet address as the mail
// knows it, mailcards, the mailbox and the local copy of the `.hood` name registry. Files are
// pretty JSON written by atomic replace; an existing file that cannot be read or fails validation
// is moved aside ("NAME.bad-<unix seconds>", logged) before anything takes its place.
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "qxmail/error.h"
#include "qxmail/identity.h"
#include "qxmail/names.h"

namespace ombrix::qxmail {

namespace fs = std::filesystem;

struct HoodRecord {
  std::string name, node, owner, addr, x25519, cid;
  uint64_t ts = 0;
  bool reverse = false;
  bool operator==(const HoodRecord&) const = default;
};

struct Mailcard {
  std::string handle, address, x25519, hood;
  // Taken on first sight from a letter's own sender text and key: it lets replies be sealed, but a
  // letter matching it is not verified.
  bool learned = false;
  bool operator==(const Mailcard&) const = default;
};
core::json card_json(const Mailcard& c);  // sorted members, as JSON answers carry it

struct InboxItem {
  std::string cid, from, to, body;
  int64_t ts = 0;
  bool me = false;
  std::string pin;
  std::string postage;
  bool gasless = true;
  bool verified = false;  // the sender's key matched the name service or a card already on file
  // A card on file under the sender's handle holds another key: this letter is from someone else
  // using that handle.
  bool key_changed = false;
  std::string from_key;  // the sender's X25519 key as 64 lower-case hex digits ("" for own letters)
  bool operator==(const InboxItem&) const = default;
};
core::json inbox_item_json(const InboxItem& i);  // sorted members

struct Log {
  uint64_t nonce = 0;
  std::vector<InboxItem> letters;  // newest first
};

struct MailStore {
  fs::path folder;
  StoredId id;
  std::string address;  // "" or "0x" and 40 lower-case hex digits
  fs::path blocks, cards, registry_path;
  std::map<std::string, HoodRecord> names;
  std::map<std::string, std::string> reverse;
  Log mailbox;
};

fs::path mail_folder();
MailResult<MailStore> mail_open(const fs::path& folder);
MailResult<StoredId> mail_load_identity(const fs::path& path);
MailResult<void> mail_save_identity(const StoredId& id, const fs::path& path);
MailResult<void> mail_set_address(MailStore& store, std::string_view text);
MailResult<void> mail_save_own_card(MailStore& store);
Mailcard mail_my_card(const MailStore& store);

std::optional<Mailcard> read_card(const fs::path& card_folder, const Recipient& r);
MailResult<void> save_card(const fs::path& card_folder, const Mailcard& card);
std::optional<Key32> parse_x25519_hex(std::string_view text);
MailResult<Key32> card_public_key(const Mailcard& card);
bool is_own_recipient(const MailStore& store, const Recipient& r);

Log mailbox_read(const fs::path& path);
MailResult<void> mailbox_save(const MailStore& store);
std::string mailbox_text(const Log& log);

std::optional<std::string> registry_reverse_get(const MailStore& store, std::string_view address);
// The registry file text (the `Store` record: "names" then "reverse").
std::string registry_text(const MailStore& store);
// Rewrites the registry file whole (atomic replace); a file there that does not read as a
// registry is moved aside first.
MailResult<void> registry_save(const MailStore& store);
// A record as compact JSON with its eight members in record order (the bytes its blob holds).
std::string hood_record_text(const HoodRecord& r);

// "0x" and 40 lower-case hex digits when the trimmed text is "0x"/"0X" and 40 hex digits.
std::optional<std::string> device_address(std::string_view text);
// The card file text (members handle, address, x25519, hood).
std::string card_text(const Mailcard& c);
std::optional<Mailcard> parse_card(std::string_view text);

}  // namespace ombrix::qxmail
