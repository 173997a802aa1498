#include "qxmail/post.h"

#include <algorithm>
#include <limits>
#include <unordered_set>

#include "core/atomic_file.h"
#include "core/data_dir.h"
#include "core/digest.h"
#include "core/endpoints.h"
#include "core/http.h"
#include "core/text.h"
#include "qxmail/cid.h"
#include "qxmail/keys.h"
#include "qxmail/letter.h"

namespace ombrix::qxmail {

using core::json;

json receipt_json(const SendReceipt& r) {
  return json{{"voucher", voucher_json(r.voucher)}, {"postage", quote_json(r.postage)}, {"cid", r.cid},
              {"from", r.from}, {"to", r.to}, {"body", r.body}, {"ts", r.ts}, {"ok", true},
              {"pin", pin_text(r.pin)}};
}

std::string identity_label(const StoredId& id) { return "@" + sender_text(id); }

std::string inbox_folder_name(std::string_view text) {
  std::string out(drop_ats(core::trim_space(text)));
  for (char& c : out)
    if (std::string_view("\"*/:<>?\\|").find(c) != std::string_view::npos) c = '_';
  return out;
}

std::vector<std::string> inbox_keys(const MailStore& s) {
  std::vector<std::string> keys{"@" + s.id.handle, s.id.hood ? *s.id.hood : s.id.handle};
  if (s.id.hood) {
    keys.push_back("@" + *s.id.hood);
    keys.push_back(*s.id.hood);
  }
  if (!s.address.empty()) {
    keys.push_back(s.address);
    keys.push_back("@" + s.address);
  }
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

MailResult<SendReceipt> mail_send(MailStore& s, std::string_view to, std::string_view subject, std::string_view body,
                                  std::string_view asset) {
  auto recipient = read_recipient(to);
  if (!recipient) return std::unexpected(recipient.error());
  auto key = resolve_recipient_key(s, *recipient);
  if (!key) return std::unexpected(key.error());
  auto quote = postage_quote(is_ombrix_asset(asset) ? PostageAsset::Ombrix : PostageAsset::Qusd);
  if (!quote) return fail(MailErrorKind::OverCap);

  SealedLetter letter = seal_letter(s.id, *recipient, *key, subject, body);
  std::string bytes = pack_letter(letter);
  auto published = publish_blob(s.blocks, bytes);
  if (!published) return std::unexpected(published.error());
  if (auto back = unpack_letter(bytes)) (void)learn_card(s, *back);

  if (s.mailbox.nonce < std::numeric_limits<uint64_t>::max()) ++s.mailbox.nonce;
  SendReceipt r;
  r.ts = letter.sent_at.secs;
  r.cid = published->cid;
  r.pin = published->pin;
  r.from = letter.from;
  r.to = letter.to;
  r.body = std::string(body);
  r.postage = *quote;
  r.voucher = make_voucher(s.address.empty() ? "@" + s.id.handle : s.address, letter.to, r.cid, quote->asset,
                           s.mailbox.nonce, r.ts < 0 ? 0 : uint64_t(r.ts));
  s.mailbox.letters.insert(s.mailbox.letters.begin(), InboxItem{.cid = r.cid,
                                                                .from = r.from,
                                                                .to = r.to,
                                                                .body = r.body,
                                                                .ts = r.ts,
                                                                .me = true,
                                                                .pin = std::string(pin_text(r.pin)),
                                                                .postage = quote->label,
                                                                .gasless = quote->gasless,
                                                                .verified = true,
                                                                .key_changed = false,
                                                                .from_key = ""});

  auto marker = s.folder / "inbox" / inbox_folder_name(recipient->text) / r.cid;
  if (core::create_private_dirs(marker.parent_path()) || !core::write_atomic(marker, "", 0600))
    return fail(MailErrorKind::Io);
  if (auto base = relay_base()) (void)relay_post_json(*base + "/inbox", json{{"cid", r.cid}, {"to", r.to}});
  if (auto saved = mailbox_save(s); !saved) return std::unexpected(saved.error());
  return r;
}

MailResult<InboxItem> mail_open_letter(MailStore& s, std::string_view raw_cid) {
  auto bytes = fetch_blob(s.blocks, raw_cid);
  if (!bytes) return std::unexpected(bytes.error());
  auto letter = unpack_letter(*bytes);
  if (!letter) return std::unexpected(letter.error());
  auto opened = open_letter(s.id, *letter);
  if (!opened) return std::unexpected(opened.error());
  std::string cid(core::trim_space(raw_cid));
  for (const auto& i : s.mailbox.letters)
    if (i.cid == cid) return i;
  // The verdict is taken before this letter can teach a card.
  bool verified = sender_verified(s, *letter);
  bool key_changed = sender_key_changed(s, *letter);
  (void)learn_card(s, *letter);
  InboxItem item{cid, opened->from, opened->to, opened->body, opened->sent_at.secs, false, "local", "", true, verified,
                 key_changed, core::hex_lower(letter->from_pk)};
  s.mailbox.letters.insert(s.mailbox.letters.begin(), item);
  (void)mailbox_save(s);
  return item;
}

std::vector<InboxItem> mail_sync_inbox(MailStore& s, SyncGaps* gaps) {
  std::vector<std::string> candidates;
  auto base = relay_base();
  bool failed = false;
  size_t missing = 0;
  for (const auto& key : inbox_keys(s)) {
    std::error_code ec;
    std::filesystem::directory_iterator it(s.folder / "inbox" / inbox_folder_name(key), ec), end;
    for (; !ec && it != end; it.increment(ec)) {
      std::string name = it->path().filename().string();
      if (looks_like_cid(name)) candidates.push_back(std::move(name));
    }
    if (base) {
      auto body = relay_get(*base + "/inbox/" + std::string(drop_ats(core::trim_space(key))));
      auto ids = body ? inbox_listing_ids(*body) : std::nullopt;
      if (ids)
        for (auto& id : *ids) candidates.push_back(std::move(id));
      else
        failed = true;
    }
  }

  for (auto& id : list_block_cids(s.blocks)) candidates.push_back(std::move(id));
  std::sort(candidates.begin(), candidates.end());
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());

  std::unordered_set<std::string> known;
  known.reserve(s.mailbox.letters.size() * 2);
  for (const auto& i : s.mailbox.letters) known.insert(i.cid);
  for (const auto& c : candidates) {
    if (known.contains(c)) continue;
    auto bytes = fetch_blob(s.blocks, c);
    if (!bytes) {
      missing += bytes.error().kind == MailErrorKind::Missing;
      continue;
    }
    auto letter = unpack_letter(*bytes);
    if (!letter) continue;
    auto to = read_recipient(letter->to);
    if (!to || !is_own_recipient(s, *to)) continue;
    if (auto item = mail_open_letter(s, c)) known.insert(item->cid);
  }
  if (gaps) *gaps = SyncGaps{failed, missing};
  return s.mailbox.letters;
}

json hood_record_json(const HoodRecord& r) {
  return json{{"name", r.name}, {"node", r.node}, {"owner", r.owner}, {"addr", r.addr},
              {"x25519", r.x25519}, {"cid", r.cid}, {"ts", r.ts}, {"reverse", r.reverse}};
}

json name_summary(const MailStore& s) {
  json names = json::array();
  for (const auto& [name, r] : s.names)
    if (!s.address.empty() && core::ascii_iequal(r.owner, s.address)) names.push_back(hood_record_json(r));
  json reverse = json::object();
  for (const auto& [a, n] : s.reverse) reverse[a] = n;
  auto primary = registry_reverse_get(s, s.address);
  return json{{"ok", true}, {"service", "QNS"}, {"tld", ".hood"}, {"primary", primary ? *primary : ""},
              {"names", std::move(names)}, {"reverse", std::move(reverse)}};
}

json mail_state(MailStore& s) {
  json out{{"ok", true}, {"me", card_json(mail_my_card(s))}, {"quote", quote_json(mail_quote("QUSD"))}};
  json summary = name_summary(s);
  out["hood"] = summary;
  out["qns"] = std::move(summary);
  json inbox = json::array();
  SyncGaps gaps;
  {
    // The page waits on this answer: the relay and gateway calls behind it share one budget.
    core::RequestBudget budget(std::chrono::milliseconds(core::limit("limit.view_ms")));
    for (const auto& i : mail_sync_inbox(s, &gaps)) inbox.push_back(inbox_item_json(i));
  }
  out["inbox"] = std::move(inbox);
  // What the page should say is missing: the relay's listings, letters no source gave.
  if (relay_base()) out["relay"] = json{{"online", !gaps.relay_failed}};
  out["missing"] = gaps.missing;
  return out;
}

}  // namespace ombrix::qxmail
