// The companion database client's signed forms: the EIP-712 Mailcard and SessionGrant digests
// (and signatures with a given key), the EIP-191 digest of a text, and the path escape.
#include "command.h"
#include "core/u128.h"
#include "qxmail/ombrixdb.h"
#include "rhc/address.h"
#include "wallet/signer.h"

namespace {
using namespace ombrix;
using nlohmann::json;

// Accepts only what the JSON parser stored as an unsigned integer, so 0 and 1700000000 pass while
// -1, 5.0 and the text "5" are refused. An absent key gives the same message as a wrong type,
// because find is checked before the value is looked at.
uint64_t u64_of(const json& c, const char* key) {
  auto it = c.find(key);
  if (it == c.end() || !it->is_number_unsigned()) throw dev::UsageError(std::string("\"") + key + "\" must be a whole number");
  return it->get<uint64_t>();
}

// {"digest"} and, with "key" (32 bytes of hex), {"sig"} over it.
json digest_answer(const json& in, const core::Hash32& digest) {
  // The digest is placed first, but a bad key below throws, so the caller gets either a complete
  // answer or a usage error, not a digest without its requested signature.
  json out{{"digest", rhc::hex_0x(digest)}};
  if (in.contains("key")) {
    auto b = rhc::parse_hex_bytes(dev::text_member(in, "key"));
    // s stays empty both when the text is not hex and when the bytes are refused as a secret, so
    // the one test that follows covers the two cases.
    std::optional<rhc::DeviceSigner> s;
    if (b) s = wallet::signer_from_secret(*b);
    if (!s) throw dev::UsageError("\"key\" must be a valid secret key");
    // Signs the 32 bytes as they stand. Any domain or prefix hashing has to be done by the caller
    // that built the digest.
    auto sig = qxmail::db_sign(*s, digest);
    if (!sig) throw dev::UsageError("signing failed");
    out["sig"] = *sig;
  }
  return out;
}

dev::Register mailcard("eip712-mailcard",
                       "eip712-mailcard JSON: {\"handle\", \"address\", \"x25519PublicKey\", \"updatedAt\", \"key\"?} -> {\"digest\", \"sig\"?}",
                       [](const std::vector<std::string>& args) {
                         json in = dev::json_arg(args, 0);
                         return digest_answer(in, qxmail::mailcard_digest(dev::text_member(in, "handle"), dev::address_member(in, "address"),
                                                                   dev::text_member(in, "x25519PublicKey"), u64_of(in, "updatedAt")));
                       });

dev::Register session("eip712-session",
                      "eip712-session JSON: {\"owner\", \"origin\", \"capUsdg\" (decimal text), \"expiresAt\", \"timestamp\", \"key\"?} -> {\"digest\", \"sig\"?}",
                      [](const std::vector<std::string>& args) {
                        json in = dev::json_arg(args, 0);
                        // The cap travels as text because the JSON library holds integers in 64
                        // bits at most, while this value may reach 2^128 - 1.
                        auto cap = core::u128_from_string(dev::text_member(in, "capUsdg"));
                        if (!cap) throw dev::UsageError("\"capUsdg\" must be decimal digits below 2^128");
                        return digest_answer(in, qxmail::session_grant_digest(dev::address_member(in, "owner"), dev::text_member(in, "origin"), *cap,
                                                                       u64_of(in, "expiresAt"), u64_of(in, "timestamp")));
                      });

dev::Register personal("eip191-digest", "eip191-digest JSON: {\"text\", \"key\"?} -> {\"digest\", \"sig\"?}",
                       [](const std::vector<std::string>& args) {
                         json in = dev::json_arg(args, 0);
                         // Only the text enters the digest; "key" is read afterwards by
                         // digest_answer and decides just whether "sig" is added.
                         return digest_answer(in, qxmail::eip191_digest(dev::text_member(in, "text")));
                       });

dev::Register escape("db-path-escape", "db-path-escape JSON: {\"text\"} -> {\"escaped\"}",
                     [](const std::vector<std::string>& args) {
                       json in = dev::json_arg(args, 0);
                       return json{{"escaped", qxmail::db_path_escape(dev::text_member(in, "text"))}};
                     });

}  // namespace
