// The name service's pieces: the registry client's call data and failure mapping, a `.hood`
// record with its blob bytes and content id, the postage voucher's signed message, and one
// request through the host's real router (with the data folder of LOCALAPPDATA, an optional dev
// key as the device wallet, and the Authorize dialog answered as given).
#include "command.h"
#include "core/digest.h"
#include "core/json.h"
#include "core/keccak.h"
#include "host/links.h"
#include "host/qoxmail_api.h"
#include "host/routes.h"
#include "qxmail/cid.h"
#include "qxmail/names.h"
#include "qxmail/post.h"
#include "qxmail/qns.h"
#include "qxmail/store.h"
#include "rhc/send.h"
#include "shell/startup.h"
#include "wallet/signer.h"

namespace {
using namespace ombrix;
using namespace ombrix::qxmail;
using nlohmann::json;

// Reads exactly 32 bytes, which is 64 hex digits. The length test must stay ahead of the copy,
// because std::copy writes as many bytes as were parsed and does not look at the size of the
// target.
rhc::Word word_of(const json& c, const char* key) {
  auto b = rhc::parse_hex_bytes(dev::text_member(c, key));
  if (!b || b->size() != 32) throw dev::UsageError(std::string("\"") + key + "\" must be 32 bytes of hex");
  rhc::Word w;
  std::copy(b->begin(), b->end(), w.begin());
  return w;
}

// Gives the canonical form of "name", or a usage error with the mail library's own wording.
// Commands that derive a node from a name go through here, because another spelling would hash to
// another node.
std::string normalised(const json& c) {
  auto n = hood_normalize(dev::text_member(c, "name"));
  if (!n) throw dev::UsageError(mail_error_text(n.error()));
  return *n;
}

// Looked up by the numeric value of MailErrorKind in qns-map-error, so the order here has to
// follow that enum: value 0 prints "NeedKyc" and value 16 prints "Rpc". A kind added to the enum
// needs its name added at the same position, or the later names shift and the last index runs past
// the array.
const std::string kErrorNames[] = {"NeedKyc", "NeedCard", "NeedName", "BadName", "NameTaken", "ReservedName",
                                   "AlreadyNamed", "BadHandle", "BadAddress", "BadCard", "BadCid", "Crypto",
                                   "Io", "Missing", "OverCap", "NeedGas", "Rpc"};

dev::Register calldata("qns-calldata",
                       "qns-calldata JSON: {\"call\": register|setAddr|setName|resolveName|reverse|owner, \"name\", \"key\", \"addr\", \"node\"} -> {\"data\"}",
                       [](const std::vector<std::string>& args) {
                         json in = dev::json_arg(args, 0);
                         std::string call = dev::text_member(in, "call");
                         rhc::Bytes d;
                         // The name is passed on as typed here, and likewise for resolveName,
                         // whereas setAddr and setName normalise it first. The bytes are copied
                         // because Word and Key32 are handled as separate types.
                         if (call == "register") {
                           auto w = word_of(in, "key");
                           Key32 k;
                           std::copy(w.begin(), w.end(), k.begin());
                           d = qns_register_calldata(dev::text_member(in, "name"), k);
                         } else if (call == "setAddr") {
                           // The record is addressed by the hash of the name, not by the name
                           // itself, so normalising has to come before hood_namehash.
                           auto node = hood_namehash(normalised(in));
                           rhc::Word w;
                           std::copy(node.begin(), node.end(), w.begin());
                           d = qns_set_addr_calldata(w, dev::address_member(in, "addr"));
                         } else if (call == "setName") {
                           d = qns_set_name_calldata(normalised(in));
                         } else if (call == "resolveName") {
                           d = qns_resolve_calldata(dev::text_member(in, "name"));
                         } else if (call == "reverse") {
                           d = qns_reverse_calldata(dev::address_member(in, "addr"));
                         } else if (call == "owner") {
                           // Takes the node directly as 32 bytes, so a caller holding only a name
                           // must hash it first.
                           d = qns_owner_calldata(word_of(in, "node"));
                         } else {
                           throw dev::UsageError("unknown call " + call);
                         }
                         return json{{"data", rhc::hex_0x(d)}};
                       });

dev::Register map_error("qns-map-error",
                        "qns-map-error JSON: {\"kind\": rpc|transport|decode, \"message\"} or {\"receipt\": reason} -> {\"error\", \"text\"}",
                        [](const std::vector<std::string>& args) {
                          json in = dev::json_arg(args, 0);
                          // The starting value is only a filler, as each path below either assigns
                          // m or throws.
                          MailError m(MailErrorKind::Rpc);
                          // A receipt reason takes precedence: when it is present, "kind" and
                          // "message" are not read at all.
                          if (in.contains("receipt")) {
                            m = qns_receipt_error(dev::text_member(in, "receipt"));
                          } else {
                            std::string kind = dev::text_member(in, "kind");
                            rhc::RpcError e;
                            // Only the rpc kind needs "message", since the other two build their
                            // error with an empty text.
                            if (kind == "rpc") e = rhc::RpcError{rhc::RpcErrorKind::Rpc, dev::text_member(in, "message")};
                            else if (kind == "transport") e = rhc::RpcError{rhc::RpcErrorKind::Transport, ""};
                            else if (kind == "decode") e = rhc::RpcError{rhc::RpcErrorKind::Decode, ""};
                            else throw dev::UsageError("kind must be rpc, transport or decode");
                            m = qns_map_rpc_error(e);
                          }
                          // Pairs the enum's name with the text shown to the user, so a test can
                          // compare the exact kind without depending on the wording.
                          return json{{"error", kErrorNames[static_cast<size_t>(m.kind)]}, {"text", mail_error_text(m)}};
                        });

dev::Register hood_record("hood-record",
                          "hood-record JSON: {\"name\", \"owner\", \"key\", \"ts\"?, \"reverse\"?} -> {\"record\", \"bytes\", \"cid\"}",
                          [](const std::vector<std::string>& args) {
                            json in = dev::json_arg(args, 0);
                            HoodRecord r;
                            // The name is settled first because the node text is derived from it,
                            // and both end up in the same record.
                            r.name = normalised(in);
                            r.node = hood_node_text(r.name);
                            auto owner = device_address(dev::text_member(in, "owner"));
                            if (!owner) throw dev::UsageError("\"owner\" must be an address");
                            // The command has one address input, so the record's owner and its
                            // target address are made equal.
                            r.owner = r.addr = *owner;
                            auto key = parse_x25519_hex(dev::text_member(in, "key"));
                            if (!key) throw dev::UsageError("\"key\" must be 32 bytes of hex");
                            // The key is parsed and written again in lower-case hex. The record's
                            // text therefore does not change with the letter case of the input,
                            // which matters because the content id is computed from that text.
                            r.x25519 = core::hex_lower(*key);
                            // Without "ts" the time is 0 instead of the current clock, so the same
                            // input gives the same record on each run.
                            r.ts = in.value("ts", uint64_t{0});
                            r.reverse = in.value("reverse", true);
                            // The order matters: the text is made while r.cid is still unset, the
                            // id is computed over exactly those bytes, and only then is it stored
                            // in r. The JSON form is built last so that it can carry the id.
                            std::string bytes = hood_record_text(r);
                            json out{{"bytes", bytes}, {"cid", compute_cid(bytes)}};
                            r.cid = out["cid"];
                            out["record"] = hood_record_json(r);
                            return out;
                          });

dev::Register voucher_msg("voucher-message",
                          "voucher-message JSON: {\"from\", \"to\", \"cid\", \"asset\", \"nonce\", \"issued\" or \"deadline\", \"amount\"?} -> {\"message\", \"digest\", \"voucher\"}",
                          [](const std::vector<std::string>& args) {
                            json in = dev::json_arg(args, 0);
                            // Whatever is_ombrix_asset does not accept is taken as Qusd, so an
                            // unknown asset name is not reported as an error.
                            PostageAsset asset = is_ombrix_asset(in.value("asset", "QUSD")) ? PostageAsset::Ombrix : PostageAsset::Qusd;
                            // Missing nonce and issued become 0, which keeps the message
                            // reproducible. The deadline and amount that make_voucher sets can
                            // then be replaced by the ones given.
                            auto v = make_voucher(dev::text_member(in, "from"), dev::text_member(in, "to"), in.value("cid", ""), asset,
                                                  in.value("nonce", uint64_t{0}), in.value("issued", uint64_t{0}));
                            // A voucher object as answered: its own deadline and amount.
                            if (in.contains("deadline")) v.deadline = in["deadline"].get<uint64_t>();
                            // An amount that u128_of cannot read is passed over and the one from
                            // make_voucher stays. Both replacements have to happen before the
                            // message is built.
                            if (in.contains("amount"))
                              if (auto a = core::u128_of(in["amount"])) v.amount = *a;
                            // Built after the replacements, so the message, its digest and the
                            // voucher in the answer all describe the same values.
                            std::string m = host::voucher_message(v);
                            return json{{"message", m},
                                        {"digest", rhc::hex_0x(core::keccak256(m))},
                                        {"voucher", voucher_json(v)}};
                          });

dev::Register host_request(
    "host-request",
    "host-request METHOD PATH [BODY] [--key HEX] [--answer yes|no] -> {\"status\", \"body\", \"asked\"}",
    [](const std::vector<std::string>& args) {
      std::vector<std::string> pos;
      std::string key, answer = "yes";
      // Flags may stand before, between or after the positional arguments. A flag counts as one
      // only if another argument follows it, and ++i then skips that value so it is not also
      // collected as a positional.
      for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--key" && i + 1 < args.size()) key = args[++i];
        else if (args[i] == "--answer" && i + 1 < args.size()) answer = args[++i];
        else pos.push_back(args[i]);
      }
      if (pos.size() < 2) throw dev::UsageError("METHOD and PATH are required");
      if (!key.empty()) {
        auto b = rhc::parse_hex_bytes(key);
        if (!b || b->size() != 32) throw dev::UsageError("--key must be 32 bytes of hex");
        auto signer = wallet::signer_from_secret(*b);
        if (!signer) throw dev::UsageError("--key is not a valid key");
        // The key is saved only if no signer could be loaded, none is stored, or the stored one
        // has another address. Repeating a request with the same key leaves the stored key alone,
        // while a different key replaces it in the data folder, so use a scratch folder for tests.
        auto current = wallet::load_device_signer();
        if (!current || !*current || (*current)->address() != signer->address())
          if (auto saved = wallet::save_device_key(*signer, std::nullopt); !saved)
            throw dev::UsageError("device key: " + saved.error());
      }
      rhc::set_wallet_unlocked(true);
      // Shared ownership lets the authorize callback write the prompt while this handler reads it
      // after routing. It stays null if no dialog was raised, and if there were several, the last
      // prompt is the one reported.
      auto asked = std::make_shared<json>(nullptr);
      // Stands in for the browser's shell and is installed before the request is routed. The first
      // two links answer true to every call, so what is left to vary from the command line is the
      // answer to the dialog.
      host::set_shell_links(host::ShellLinks{
          .request_trusted = [](const host::ApiRequest&) { return true; },
          .wallet_unlocked = [] { return true; },
          .authorize = [asked, answer](const std::string& prompt) {
            *asked = prompt;
            // Only the exact text "yes" approves; "no", "Yes" or any other text declines.
            return answer == "yes";
          }});
      // The same API handlers the browser installs at start-up (explorer, liquidity, routes, ...).
      host::set_api_handlers(shell::api_handlers());
      host::ApiRequest req;
      req.method = pos[0];
      req.uri = pos[1];
      req.body = pos.size() > 2 ? pos[2] : "";
      auto resp = host::route_request(req);
      std::string body(resp.bytes());
      // Not every body has to be JSON. One that does not parse is returned below as a plain
      // string, so "body" still shows what the route sent.
      auto parsed = json::parse(body, nullptr, false);
      return json{{"status", resp.status}, {"body", parsed.is_discarded() ? json(body) : parsed}, {"asked", *asked}};
    });

}  // namespace
