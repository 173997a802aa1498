// wallet-derive, passcode-hash, parse-amount: the wallet's pure functions, for the differential
// tests against @scure/bip39 + @scure/bip32 and Node's crypto.
#include "command.h"
#include "rhc/address.h"
#include "wallet/amount.h"
#include "wallet/keys.h"
#include "wallet/passcode.h"

namespace {
using namespace ombrix;
using nlohmann::json;

// Returns a reference into the case, so the case must outlive it. A null member counts as present
// here and is then refused by the type checks in text and number.
const json& field(const json& o, const char* key) {
  if (!o.is_object()) throw dev::UsageError("each case must be a JSON object");
  auto it = o.find(key);
  if (it == o.end()) throw dev::UsageError(std::string("missing \"") + key + "\"");
  return *it;
}
std::string text(const json& o, const char* key) {
  const json& v = field(o, key);
  if (!v.is_string()) throw dev::UsageError(std::string("\"") + key + "\" must be a text");
  return v.get<std::string>();
}
// The type test comes first, so -1 and 5.0 are refused before the value is read as unsigned.
// Callers pass the limit of the type they narrow to: with 0xffffffff, an "iters" of 4294967296 is
// an error and does not wrap to 0.
uint64_t number(const json& o, const char* key, uint64_t max) {
  const json& v = field(o, key);
  if (!v.is_number_unsigned() || v.get<uint64_t>() > max)
    throw dev::UsageError(std::string("\"") + key + "\" must be a whole number up to " + std::to_string(max));
  return v.get<uint64_t>();
}

// {"salt": hex, "code": text, "iters": n} -> {"hash": hex}
dev::Register passcode_hash_cmd(
    "passcode-hash", "'{\"salt\":HEX,\"code\":TEXT,\"iters\":N}' (or an array of them): the passcode hash",
    [](const std::vector<std::string>& args) {
      return dev::each_case(dev::json_arg(args, 0), [](const json& c) {
        auto salt = dev::hex_member_bytes(field(c, "salt"), "salt");
        auto h = wallet::passcode_hash(salt, text(c, "code"), static_cast<uint32_t>(number(c, "iters", 0xffffffffu)));
        // Drops the leading "0x" so the hash is printed as bare hex digits.
        return json{{"hash", rhc::hex_0x(h).substr(2)}};
      });
    });

// {"text": text, "decimals": 0-255} -> {"amount": digits} or {"error": text}
dev::Register parse_amount_cmd(
    "parse-amount", "'{\"text\":TEXT,\"decimals\":N}' (or an array): the amount in base units, or the error text",
    [](const std::vector<std::string>& args) {
      return dev::each_case(dev::json_arg(args, 0), [](const json& c) {
        auto r = wallet::parse_amount(text(c, "text"), static_cast<unsigned>(number(c, "decimals", 255)));
        if (!r) return json{{"error", r.error()}};
        // The amount is written as a decimal text because a 128-bit value can exceed what a JSON
        // integer holds here.
        return json{{"amount", core::u128_to_string(*r)}};
      });
    });

// {"secret": text} -> {"key": "0x..", "address": checksum, "seed": phrase or null} or {"error": text}
dev::Register wallet_derive_cmd(
    "wallet-derive", "'{\"secret\":TEXT}' (or an array): the key and address of a phrase or hex key, or the error",
    [](const std::vector<std::string>& args) {
      return dev::each_case(dev::json_arg(args, 0), [](const json& c) {
        auto r = wallet::parse_import_secret(text(c, "secret"));
        if (!r) return json{{"error", r.error()}};
        // The span only views the 32 key bytes inside r, which therefore has to stay alive during
        // the call. A secret can pass the parser and still give no signer, hence the second error
        // below.
        auto signer = wallet::signer_from_secret(std::span<const uint8_t>(r->key.data(), 32));
        if (!signer) return json{{"error", "bad key"}};
        // The answer carries the private key in clear text, and the phrase too when the parser
        // returned one; otherwise "seed" is null.
        return json{{"key", rhc::hex_0x(std::span<const uint8_t>(r->key.data(), 32))},
                    {"address", rhc::checksum_address(signer->address())},
                    {"seed", r->phrase ? json(*r->phrase) : json(nullptr)}};
      });
    });

}  // namespace
