#include "qxmail/qns.h"

#include "core/atomic_file.h"
#include "core/data_dir.h"
#include "core/digest.h"
#include "core/endpoints.h"
#include "core/keccak.h"
#include "core/text.h"
#include "econ/error.h"
#include "econ/send.h"
#include "qxmail/names.h"
#include "rhc/calls.h"
#include "rhc/journal.h"
#include "rhc/send.h"
#include "wallet/signer.h"

namespace ombrix::qxmail {

namespace {

using rhc::Address;
using rhc::Bytes;
using rhc::Word;

Word to_word(const std::array<uint8_t, 32>& a) {
  Word w;
  std::copy(a.begin(), a.end(), w.begin());
  return w;
}

std::span<const uint8_t> text_bytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// eth_call from the zero address; the result decoded, or none on any failure.
std::optional<Bytes> read_call(const rhc::RpcClient& c, const Address& registry, const Bytes& data) {
  rhc::CallArgs call{std::string(kZeroAddressText), rhc::hex_0x(registry), rhc::hex_0x(data), std::nullopt};
  auto r = rhc::eth_call(c, call);
  if (!r) return std::nullopt;
  auto bytes = rhc::parse_hex_bytes(*r);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

// A registry that is known and has code, with the client used to probe it.
std::optional<Address> live_registry(const rhc::RpcClient& c) {
  auto reg = qns_registry_address();
  if (!reg || !qns_has_code(c, *reg)) return std::nullopt;
  return reg;
}

std::optional<MailError> reason_error(std::string_view reason, bool estimate) {
  if (reason.find("TAKEN") != std::string_view::npos) return MailError(MailErrorKind::NameTaken);
  if (reason.find("PRIMARY") != std::string_view::npos) return MailError(MailErrorKind::AlreadyNamed, "primary");
  if (reason.find("NAME") != std::string_view::npos) return MailError(MailErrorKind::BadName);
  if (!estimate) return std::nullopt;
  if (reason.find("OWNER") != std::string_view::npos) return MailError(MailErrorKind::NeedName);
  if (reason.find("TLD") != std::string_view::npos) return MailError(MailErrorKind::Rpc);
  return std::nullopt;
}

std::optional<Address> registry_setting() {
  std::string s = core::endpoint("qns.registry.46630");
  if (core::trim_space(s).empty()) return std::nullopt;
  return rhc::parse_address(s);
}

}  // namespace

Word qns_root_node() { return Word{}; }
Word qns_hood_node() { return to_word(hood_namehash("hood")); }

Bytes qns_register_calldata(std::string_view name, const Key32& x25519) {
  std::string_view label = name;
  if (label.size() > 4 && label.ends_with(".hood")) label.remove_suffix(5);
  Word key;
  std::copy(x25519.begin(), x25519.end(), key.begin());
  return rhc::calldata_string_bytes32("register(string,bytes32)", text_bytes(label), key);
}
Bytes qns_set_addr_calldata(const Word& node, const Address& addr) {
  return rhc::calldata_bytes32_address("setAddr(bytes32,address)", node, addr);
}
Bytes qns_set_name_calldata(std::string_view name) { return rhc::calldata_bytes("setName(string)", text_bytes(name)); }
Bytes qns_resolve_calldata(std::string_view name) {
  return rhc::calldata_bytes("resolveName(string)", text_bytes(name));
}
Bytes qns_reverse_calldata(const Address& addr) { return rhc::calldata_address("reverse(address)", addr); }
Bytes qns_owner_calldata(const Word& node) { return rhc::calldata_bytes32("owner(bytes32)", node); }

std::filesystem::path qns_settings_path() { return core::data_dir() / "qns.json"; }

std::string qns_settings_text(const Address& registry, std::string_view tx) {
  core::json o = core::json::object();
  o["chain_id"] = kQnsChainId;
  o["ens"] = true;
  o["qns"] = true;
  o["service"] = "QNS";
  o["testnet"] = rhc::checksum_address(registry);
  o["tld"] = ".hood";
  o["tx"] = std::string(tx);
  return core::dump_compact(o);
}

std::optional<Address> qns_settings_parse(std::string_view text) {
  auto v = core::parse_lenient(text);
  if (!v || !v->is_object()) return std::nullopt;
  auto ens = v->find("ens");
  if (ens == v->end() || !ens->is_boolean() || !ens->get<bool>()) return std::nullopt;
  auto t = v->find("testnet");
  if (t == v->end() || !t->is_string()) return std::nullopt;
  return rhc::parse_address(t->get<std::string>());
}

void qns_save_settings(const Address& registry, std::string_view tx) {
  (void)core::write_atomic(qns_settings_path(), qns_settings_text(registry, tx) + "\n", 0600);
}

namespace {
// The registry this device deployed, as qns.json records it.
std::optional<Address> deployed_registry() {
  auto text = core::read_user_file(qns_settings_path(), "limit.file.qns");
  if (!text || !*text) return std::nullopt;
  return qns_settings_parse(**text);
}
}  // namespace

std::optional<Address> qns_registry_address() {
  if (auto d = deployed_registry()) return d;
  return registry_setting();
}

std::string qns_explorer() {
  std::string e = core::endpoint("explorer.46630");
  while (e.ends_with('/')) e.pop_back();
  return e;
}
std::string qns_faucet() { return core::endpoint("faucet.46630"); }
std::string qns_tx_url(std::string_view hash) {
  if (hash.empty()) return {};
  return qns_explorer() + "/tx/" + std::string(hash);
}

rhc::RpcClient qns_rpc() { return rhc::rpc_client_new(core::chain_rpc(kQnsChainId), kQnsRpcTimeoutSecs); }

bool qns_has_code(const rhc::RpcClient& c, const Address& a) {
  auto code = rhc::eth_getCode(c, rhc::hex_0x(a));
  if (!code) return false;
  std::string_view t = core::trim_space(rhc::strip_0x(*code));
  return t.size() >= 3;
}

std::optional<Address> qns_owner(const rhc::RpcClient& c, const Address& registry, const Word& node) {
  auto r = read_call(c, registry, qns_owner_calldata(node));
  if (!r || r->size() < 32) return std::nullopt;
  return rhc::abi_word_address(*r, 0);
}

std::optional<core::json> qns_resolve_answer(std::string_view name, std::span<const uint8_t> r,
                                             const Address& registry) {
  if (r.size() < 128) return std::nullopt;
  auto owner = rhc::abi_word_address(r, 0);
  if (!owner || *owner == Address{}) return std::nullopt;
  auto target = rhc::abi_word_address(r, 1);
  std::string shown;
  if (name.ends_with(".hood")) shown = core::ascii_lower(name);
  else shown = core::ascii_lower(drop_ats(core::trim_space(name))) + ".hood";
  core::json rec = core::json::object();
  rec["addr"] = rhc::hex_0x(*target);
  rec["name"] = shown;
  rec["owner"] = rhc::hex_0x(*owner);
  rec["x25519"] = core::hex_lower(r.subspan(64, 32));
  core::json o = core::json::object();
  o["chain_id"] = kQnsChainId;
  o["kind"] = "hood";
  o["ok"] = true;
  o["onchain"] = true;
  o["qns"] = true;
  o["record"] = std::move(rec);
  o["registry"] = rhc::checksum_address(registry);
  o["service"] = "QNS";
  return o;
}

std::optional<core::json> qns_resolve_name(std::string_view name) {
  auto c = qns_rpc();
  auto reg = live_registry(c);
  if (!reg) return std::nullopt;
  auto r = read_call(c, *reg, qns_resolve_calldata(name));
  if (!r) return std::nullopt;
  return qns_resolve_answer(name, *r, *reg);
}

std::optional<std::string> qns_reverse(std::string_view address) {
  auto a = rhc::parse_address(address);
  if (!a) return std::nullopt;
  auto c = qns_rpc();
  auto reg = live_registry(c);
  if (!reg) return std::nullopt;
  auto r = read_call(c, *reg, qns_reverse_calldata(*a));
  if (!r) return std::nullopt;
  auto s = rhc::abi_decode_string(*r);
  if (!s) return std::nullopt;
  std::string name = core::ascii_lower(core::trim_space(*s));
  if (name.size() < 5 || !name.ends_with(".hood")) return std::nullopt;
  return name;
}

MailResult<rhc::DeviceSigner> qns_device_signer() {
  auto loaded = wallet::load_device_signer();
  if (!loaded) return fail(MailErrorKind::Io);
  if (*loaded) return std::move(**loaded);
  rhc::DeviceSigner fresh = rhc::random_signer();
  if (!wallet::save_device_key(fresh, std::nullopt)) return fail(MailErrorKind::Io);
  return fresh;
}

std::optional<core::json> qns_wait_receipt(const rhc::RpcClient& c, const std::string& hash) {
  for (uint32_t i = 0; i < kQnsReceiptTries; ++i) {
    auto r = rhc::eth_getTransactionReceipt(c, hash);
    if (r && *r) return std::move(**r);
    econ::econ_pause_ms(kQnsReceiptIntervalMs);
  }
  return std::nullopt;
}

MailError qns_map_rpc_error(const rhc::RpcError& e) {
  std::string text = rhc::rpc_error_text(e);
  if (auto reason = econ::node_revert_reason(text))
    if (auto m = reason_error(*reason, true)) return *m;
  if (text.find("insufficient funds") != std::string::npos) return MailError(MailErrorKind::NeedGas);
  return MailError(MailErrorKind::Rpc);
}

MailError qns_receipt_error(std::string_view text) {
  std::string reason(text);
  if (auto r = econ::node_revert_reason(text)) reason = *r;
  if (auto m = reason_error(reason, false)) return *m;
  return MailError(MailErrorKind::Rpc);
}

MailResult<std::string> qns_send_tx(const rhc::DeviceSigner& signer, const rhc::RpcClient& c,
                                    const std::optional<Address>& to, const Bytes& data) {
  auto guard = rhc::begin_send();
  if (!guard) return fail(MailErrorKind::Crypto);

  auto balance = rhc::eth_getBalance(c, rhc::hex_0x(signer.address()));
  if (!balance || *balance < kQnsMinBalanceWei) return fail(MailErrorKind::NeedGas);

  rhc::SendRequest req{.chain_id = kQnsChainId, .to = to, .value = 0, .data = data};
  rhc::SendSettings settings{.fallback_estimate = to ? kQnsCallGasFallback : kQnsCreateGasFallback,
                             .receipt_attempts = kQnsReceiptTries,
                             .receipt_interval_ms = kQnsReceiptIntervalMs,
                             .refuse_reverting_estimate = true};
  auto out = rhc::send_sequence(*guard, c, signer, req, settings);
  if (!out) {
    const rhc::SendFailure& f = out.error();
    if (f.node) return std::unexpected(qns_map_rpc_error(*f.node));
    if (f.step == rhc::SendStep::Sign) return fail(MailErrorKind::Crypto);
    if (f.step == rhc::SendStep::Record) return fail(MailErrorKind::Io);
    return fail(MailErrorKind::Rpc);
  }
  if (out->status == "confirmed") return out->hash;
  if (!out->receipt) return fail(MailErrorKind::Rpc);  // no receipt in time: the journal keeps it pending
  auto rr = out->receipt->find("revertReason");
  std::string reason = rr != out->receipt->end() && rr->is_string() ? rr->get<std::string>() : std::string();
  return std::unexpected(qns_receipt_error(reason));
}

MailResult<std::string> qns_register(std::string_view name, const Key32& x25519) {
  auto signer = qns_device_signer();
  if (!signer) return std::unexpected(signer.error());
  auto c = qns_rpc();
  auto reg = qns_registry_address();
  if (!reg || !qns_has_code(c, *reg)) return fail(MailErrorKind::Rpc);
  return qns_send_tx(*signer, c, *reg, qns_register_calldata(name, x25519));
}

MailResult<std::string> qns_set_addr(std::string_view name, std::string_view address) {
  auto n = hood_normalize(name);
  if (!n) return std::unexpected(n.error());
  auto target = rhc::parse_address(address);
  if (!target) return fail(MailErrorKind::BadAddress);
  auto signer = qns_device_signer();
  if (!signer) return std::unexpected(signer.error());
  auto c = qns_rpc();
  auto reg = qns_registry_address();
  if (!reg) return fail(MailErrorKind::Rpc);
  return qns_send_tx(*signer, c, *reg, qns_set_addr_calldata(to_word(hood_namehash(*n)), *target));
}

MailResult<std::string> qns_set_name(std::string_view name) {
  auto n = hood_normalize(name);
  if (!n) return std::unexpected(n.error());
  auto signer = qns_device_signer();
  if (!signer) return std::unexpected(signer.error());
  auto c = qns_rpc();
  auto reg = qns_registry_address();
  if (!reg) return fail(MailErrorKind::Rpc);
  return qns_send_tx(*signer, c, *reg, qns_set_name_calldata(*n));
}

}  // namespace ombrix::qxmail
