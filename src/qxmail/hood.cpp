#include "qxmail/hood.h"

#include "core/clock.h"
#include "core/digest.h"
#include "core/text.h"
#include "qxmail/names.h"
#include "qxmail/post.h"
#include "qxmail/qns.h"
#include "qxmail/transport.h"

namespace ombrix::qxmail {

namespace {

using core::json;

HoodClaim claim_answer(const MailStore& s, const std::string& name, std::string tx, bool already) {
  HoodClaim c;
  c.name = name;
  c.node = hood_node_text(name);
  c.owner = s.address;
  c.postage = mail_quote("QUSD");
  c.voucher = make_voucher(s.address, "@" + name, "", PostageAsset::Qusd, 0, 0);
  c.tx_url = qns_tx_url(tx);
  c.tx = std::move(tx);
  if (auto reg = qns_registry_address()) c.registry = rhc::hex_0x(*reg);
  c.already = already;
  return c;
}

std::string lower_hex_key(std::string_view text) {
  std::string_view t = core::trim_space(text);
  while (t.starts_with("0x")) t.remove_prefix(2);
  return core::ascii_lower(t);
}

}  // namespace

json hood_claim_json(const HoodClaim& c, const json& voucher) {
  json o = json::object();
  o["already"] = c.already;
  o["chain_id"] = kQnsChainId;
  o["cid"] = "";
  o["kind"] = "hood";
  o["name"] = c.name;
  o["need_gas"] = false;
  o["node"] = c.node;
  o["ok"] = true;
  o["onchain"] = true;
  o["owner"] = c.owner;
  o["postage"] = quote_json(c.postage);
  o["qns"] = true;
  o["registry"] = c.registry;
  o["tx"] = c.tx;
  o["tx_url"] = c.tx_url;
  o["voucher"] = voucher;
  return o;
}

void hood_record_local(MailStore& s, const std::string& name, std::string_view x25519_hex) {
  [&] {
    std::string addr = core::ascii_lower(core::trim_space(s.address));
    if (addr.size() != 42 || !addr.starts_with("0x")) return;
    if (auto it = s.names.find(name); it != s.names.end())
      if (it->second.owner.size() != 42 || !core::ascii_iequal(it->second.owner, addr)) return;
    HoodRecord r;
    r.name = name;
    r.node = hood_node_text(name);
    r.owner = addr;
    r.addr = addr;
    r.x25519 = lower_hex_key(x25519_hex);
    r.ts = core::unix_secs();
    r.reverse = !s.reverse.contains(addr);
    auto published = publish_blob(s.blocks, hood_record_text(r));
    if (!published) return;
    r.cid = published->cid;
    s.names[name] = r;
    if (!s.reverse.contains(addr)) s.reverse[addr] = name;
    (void)registry_save(s);
  }();
  s.id.hood = name;
  (void)mail_save_identity(s.id, s.folder / "identity.json");
  (void)mail_save_own_card(s);
}

MailResult<HoodClaim> hood_claim(MailStore& s, std::string_view text) {
  auto name = hood_normalize(text);
  if (!name) return std::unexpected(name.error());
  if (s.address.size() != 42) return fail(MailErrorKind::BadAddress);
  const std::string key_hex = core::hex_lower(s.id.public_key);
  auto tx = qns_register(*name, s.id.public_key);
  if (tx) {
    hood_record_local(s, *name, key_hex);
    return claim_answer(s, *name, *tx, false);
  }
  if (tx.error().kind != MailErrorKind::NameTaken && tx.error().kind != MailErrorKind::AlreadyNamed)
    return std::unexpected(tx.error());
  auto found = qns_resolve_name(*name);
  if (found && found->is_object()) {
    auto rec = found->find("record");
    if (rec != found->end() && rec->is_object()) {
      auto owner = rec->find("owner");
      if (owner != rec->end() && owner->is_string() && core::ascii_iequal(owner->get<std::string>(), s.address)) {
        hood_record_local(s, *name, key_hex);
        return claim_answer(s, *name, "", true);
      }
    }
  }
  return fail(MailErrorKind::NameTaken);
}

std::optional<json> hood_resolve(const MailStore& s, std::string_view text) {
  std::string t(drop_ats(core::trim_space(text)));
  if (t.size() == 42 && (t.starts_with("0x") || t.starts_with("0X"))) {
    auto n = registry_reverse_get(s, t);
    if (!n) return std::nullopt;
    t = *n;
  }
  auto name = hood_normalize(t);
  if (!name) return std::nullopt;
  auto it = s.names.find(*name);
  if (it == s.names.end()) return std::nullopt;
  json o = json::object();
  o["kind"] = "hood";
  o["ok"] = true;
  o["onchain"] = false;
  o["qns"] = true;
  o["record"] = hood_record_json(it->second);
  o["service"] = "QNS";
  return o;
}

std::optional<std::string> hood_reverse_lookup(const MailStore& s, std::string_view text) {
  return registry_reverse_get(s, text);
}

std::optional<std::string> hood_primary_name(const MailStore& s, std::string_view address) {
  auto n = registry_reverse_get(s, address);
  if (!n) return std::nullopt;
  auto norm = hood_normalize(*n);
  if (!norm) return std::nullopt;
  return *norm;
}

}  // namespace ombrix::qxmail
