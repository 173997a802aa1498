// Chain-access subcommands: keccak, checksum-address, rlp, rlp-decode, abi-encode, abi-decode,
// sign-1559, rpc.
#include <sstream>

#include "command.h"
#include "core/keccak.h"
#include "core/secret.h"
#include "core/text.h"
#include "core/u128.h"
#include "rhc/abi.h"
#include "rhc/address.h"
#include "rhc/calls.h"
#include "rhc/rlp.h"
#include "rhc/rpc.h"
#include "rhc/signer.h"

namespace {
using namespace ombrix;
using nlohmann::json;
using dev::UsageError;

// Only a JSON string is accepted, so a bare number such as 10 is refused instead of being guessed
// as decimal or hex. The bytes are moved out because b is about to go away.
rhc::Bytes hex_arg(const json& v, const char* what) {
  if (!v.is_string()) throw UsageError(std::string(what) + " must be a hex text");
  auto b = rhc::parse_hex_bytes(v.get<std::string>());
  if (!b) throw UsageError(std::string(what) + " is not hex");
  return std::move(*b);
}

rhc::Address address_arg(const json& v, const char* what) {
  if (!v.is_string()) throw UsageError(std::string(what) + " must be an address text");
  auto a = rhc::parse_address(v.get<std::string>());
  if (!a) throw UsageError(std::string(what) + " is not an address");
  return *a;
}

// A 128-bit amount: a JSON integer, a decimal text or a "0x" hex text.
core::u128 u128_arg(const json& v, const char* what) {
  // The parser stores a non-negative integer literal as unsigned, which this line takes. A literal
  // above 2^64 - 1 becomes a floating-point value and is refused, so larger amounts have to come
  // as text.
  if (v.is_number_unsigned()) return v.get<uint64_t>();
  // Needed for values made in code: json(0) and json(12), the defaults used further down, are
  // built from an int and count as signed. Without this line those defaults would be rejected.
  // Negative numbers fall through to the error.
  if (v.is_number_integer() && v.get<int64_t>() >= 0) return static_cast<uint64_t>(v.get<int64_t>());
  if (v.is_string()) {
    auto s = v.get<std::string>();
    // The prefix alone picks the base: "0x10" is 16 and "10" is 10. The test is for a lower-case
    // x, so a text starting with "0X" goes to the decimal reader.
    auto r = s.starts_with("0x") ? core::u128_from_hex(s) : core::u128_from_string(s);
    if (r) return *r;
  }
  throw UsageError(std::string(what) + " must be an unsigned integer below 2^128");
}

uint64_t u64_arg(const json& v, const char* what) {
  core::u128 x = u128_arg(v, what);
  // ~uint64_t{0} is 2^64 - 1, the largest value let through. Checking in 128 bits first keeps the
  // cast below from silently dropping high bits.
  if (x > ~uint64_t{0}) throw UsageError(std::string(what) + " must fit in 64 bits");
  return static_cast<uint64_t>(x);
}

rhc::Word word_arg(const json& v, const char* what) {
  auto b = hex_arg(v, what);
  // A short value is refused, not padded, so the caller decides on which side zeros belong. The
  // check also bounds the copy into w.
  if (b.size() != 32) throw UsageError(std::string(what) + " must be 32 bytes");
  rhc::Word w;
  std::copy(b.begin(), b.end(), w.begin());
  return w;
}

std::string text_arg(const json& v, const char* what) {
  if (!v.is_string()) throw UsageError(std::string(what) + " must be a text");
  return v.get<std::string>();
}

// Input of keccak: nothing (the empty input), a hex text, {"utf8": text}, or an array of those.
json keccak_one(const json& v) {
  rhc::Bytes data;
  // The "utf8" form hashes the bytes of the text itself. For example, {"utf8":"0x00"} hashes four
  // characters, while the plain text "0x00" hashes one zero byte. An object without that member
  // reaches hex_arg and is refused.
  if (v.is_object() && v.contains("utf8")) {
    auto t = text_arg(v["utf8"], "utf8");
    data.assign(t.begin(), t.end());
  } else {
    data = hex_arg(v, "input");
  }
  return rhc::hex_0x(core::keccak256(data));
}

dev::Register keccak_cmd("keccak", "[HEX | {\"utf8\":TEXT} | [..]]: Keccak-256 digest", [](const auto& args) {
  std::string text = args.empty() ? dev::read_stdin() : args[0];
  // Blank input means the digest of zero bytes. It is handled before parsing because an empty text
  // is not valid JSON and would otherwise be reported as an error.
  if (core::trim_space(text).empty()) return json{{"keccak256", rhc::hex_0x(core::keccak256(std::string_view{}))}};
  auto v = json::parse(text, nullptr, false);
  if (v.is_discarded()) throw UsageError("input is not JSON");
  // An array gives an array of digests in the same order. Elements are hashed one by one, not
  // joined, and a single bad element fails the whole call.
  if (v.is_array()) {
    json out = json::array();
    for (auto& e : v) out.push_back(keccak_one(e));
    return json{{"keccak256", out}};
  }
  return json{{"keccak256", keccak_one(v)}};
});

dev::Register checksum_cmd("checksum-address", "ADDRESS: EIP-55 and lower-case forms", [](const auto& args) {
  auto a = address_arg(dev::json_arg(args, 0), "address");
  return json{{"checksum", rhc::checksum_address(a)}, {"lower", rhc::hex_0x(a)}};
});

// A JSON tree of hex byte strings and arrays.
rhc::RlpItem tree_of(const json& v, int depth) {
  // Bounds the recursion so that deeply nested input ends in an error and not in an exhausted
  // stack. The root is at depth 0, so an item at depth 256 is still accepted and one at 257 is
  // refused.
  if (depth > 256) throw UsageError("nesting too deep");
  rhc::RlpItem it;
  if (v.is_array()) {
    // Set even when the array is empty, because RLP tells an empty list (0xc0) from an empty byte
    // string (0x80), and the items alone could not show which was meant.
    it.is_list = true;
    for (auto& e : v) it.items.push_back(tree_of(e, depth + 1));
  } else {
    it.bytes = hex_arg(v, "leaf");
  }
  return it;
}

json json_of(const rhc::RlpItem& it) {
  // Mirrors tree_of: a byte string becomes hex text and a list becomes an array, so the output of
  // rlp-decode can be fed back to rlp.
  if (!it.is_list) return rhc::hex_0x(it.bytes);
  json a = json::array();
  for (auto& c : it.items) a.push_back(json_of(c));
  return a;
}

dev::Register rlp_cmd("rlp", "TREE: RLP of a JSON tree of hex byte strings and lists", [](const auto& args) {
  return json{{"rlp", rhc::hex_0x(rhc::rlp_encode(tree_of(dev::json_arg(args, 0), 0)))}};
});

dev::Register rlp_decode_cmd("rlp-decode", "HEX: the tree of a canonical RLP item", [](const auto& args) {
  auto bytes = hex_arg(dev::json_arg(args, 0), "rlp");
  auto it = rhc::rlp_decode(bytes);
  if (!it) throw UsageError("not canonical RLP");
  return json{{"tree", json_of(*it)}};
});

// The argument types of a signature text: "f(address,uint256)" -> {"address","uint256"}.
std::vector<std::string> arg_types(const std::string& sig) {
  // Takes the first opening and the last closing bracket. In "f(address,uint256)" these are at 1
  // and 17, so the inner text is the 15 characters from position 2.
  auto open = sig.find('('), close = sig.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open)
    throw UsageError("signature needs a parameter list");
  std::vector<std::string> out;
  std::string inner = sig.substr(open + 1, close - open - 1);
  if (inner.empty()) return out;
  std::stringstream ss(inner);
  // Splits at each comma and trims nothing, so "f(address, uint256)" yields " uint256" with its
  // space and matches no supported shape. Tuple types are cut at their inner commas too and are
  // likewise unsupported.
  for (std::string t; std::getline(ss, t, ',');) out.push_back(t);
  return out;
}

// Chooses the encoder by the parameter list alone; the function's name matters only for the
// selector, which is why the full signature is passed along to each encoder. Supporting another
// shape means adding a branch to the chain below.
json abi_encode_one(const json& in) {
      std::string sig = text_arg(dev::member(in, "sig"), "sig");
      json a = in.value("args", json::array());
      if (!a.is_array()) throw UsageError("args must be an array");
      auto types = arg_types(sig);
      // The chain below indexes a[0] up to a[5] without further checks. It relies on this test,
      // since a matching shape then guarantees that as many arguments exist.
      if (types.size() != a.size()) throw UsageError("args do not match the signature");
      std::string shape;
      for (auto& t : types) shape += (shape.empty() ? "" : ",") + t;
      // Both types end up as raw bytes for the same encoder, but they are read differently: a
      // string argument supplies its own characters, a bytes argument is hex to be decoded.
      auto str_or_bytes = [&](size_t i) {
        if (types[i] == "string") {
          auto t = text_arg(a[i], "string");
          return rhc::Bytes(t.begin(), t.end());
        }
        return hex_arg(a[i], "bytes");
      };
      rhc::Bytes out;
      // A function without parameters has call data made of its four-byte selector and nothing
      // more.
      if (shape.empty()) {
        auto s = rhc::abi_selector(sig);
        out.assign(s.begin(), s.end());
      } else if (shape == "address") out = rhc::calldata_address(sig, address_arg(a[0], "address"));
      else if (shape == "uint256") out = rhc::calldata_uint(sig, u128_arg(a[0], "uint256"));
      else if (shape == "bytes32") out = rhc::calldata_bytes32(sig, word_arg(a[0], "bytes32"));
      else if (shape == "bytes" || shape == "string") out = rhc::calldata_bytes(sig, str_or_bytes(0));
      else if (shape == "uint256,uint256")
        out = rhc::calldata_uint_uint(sig, u128_arg(a[0], "uint256"), u128_arg(a[1], "uint256"));
      else if (shape == "address,address")
        out = rhc::calldata_address_address(sig, address_arg(a[0], "address"), address_arg(a[1], "address"));
      else if (shape == "address,uint256")
        out = rhc::calldata_address_uint(sig, address_arg(a[0], "address"), u128_arg(a[1], "uint256"));
      else if (shape == "bytes32,address")
        out = rhc::calldata_bytes32_address(sig, word_arg(a[0], "bytes32"), address_arg(a[1], "address"));
      else if (shape == "string,bytes32" || shape == "bytes,bytes32")
        out = rhc::calldata_string_bytes32(sig, str_or_bytes(0), word_arg(a[1], "bytes32"));
      else if (shape == "string,string,uint256")
        out = rhc::calldata_string_string_uint(sig, text_arg(a[0], "string"), text_arg(a[1], "string"),
                                               u128_arg(a[2], "uint256"));
      else if (shape == "address,address,string,string,string,uint256")
        out = rhc::calldata_listing(sig, address_arg(a[0], "address"), address_arg(a[1], "address"),
                                    text_arg(a[2], "string"), text_arg(a[3], "string"), text_arg(a[4], "string"),
                                    u128_arg(a[5], "uint256"));
      else throw UsageError("unsupported argument shape (" + shape + ")");
      return json{{"data", rhc::hex_0x(out)}};
}

dev::Register abi_encode_cmd("abi-encode", "{\"sig\":SIG,\"args\":[..]} or [..]: call data of the supported shapes",
                             [](const auto& args) {
                               json in = dev::json_arg(args, 0);
                               // A single object gives a single answer and an array gives an array
                               // in the same order, so a batch can be matched to its input by
                               // position.
                               if (!in.is_array()) return abi_encode_one(in);
                               json out = json::array();
                               for (auto& e : in) out.push_back(abi_encode_one(e));
                               return out;
                             });

dev::Register abi_decode_cmd(
    "abi-decode",
    "{\"kind\":\"u128\"|\"address\"|\"string\"|\"string_at\"|\"revert\",\"data\":HEX,\"index\"|\"offset\":N}",
    [](const auto& args) {
      json in = dev::json_arg(args, 0);
      std::string kind = text_arg(dev::member(in, "kind"), "kind");
      // Handled ahead of the others because revert_reason is given the text as written, while the
      // remaining kinds work on decoded bytes.
      if (kind == "revert") {
        auto r = rhc::revert_reason(text_arg(dev::member(in, "data"), "data"));
        return json{{"value", r ? json(*r) : json(nullptr)}};
      }
      auto data = hex_arg(dev::member(in, "data"), "data");
      // Stays null when the decoder finds no value, so data that cannot be decoded is an answer
      // here. Data that is not hex, or an unknown kind, is a usage error instead.
      json value = nullptr;
      if (kind == "u128") {
        // The number goes out as decimal text, as it may need more than the 64 bits a JSON integer
        // holds.
        if (auto v = rhc::abi_word_u128(data, u64_arg(dev::member(in, "index"), "index"))) value = core::u128_to_string(*v);
      } else if (kind == "address") {
        if (auto v = rhc::abi_word_address(data, u64_arg(dev::member(in, "index"), "index"))) value = rhc::hex_0x(*v);
      } else if (kind == "string") {
        if (auto v = rhc::abi_decode_string(data)) value = *v;
      } else if (kind == "string_at") {
        if (auto v = rhc::abi_string_at(data, u64_arg(dev::member(in, "offset"), "offset"))) value = *v;
      } else {
        throw UsageError("unknown kind " + kind);
      }
      return json{{"value", value}};
    });

json sign_one(const json& in) {
  if (!in.is_object()) throw UsageError("request must be an object");
  auto key = hex_arg(dev::member(in, "key"), "key");
  // The fixed-size span below requires exactly 32 bytes, so the length must be settled first. The
  // buffer is wiped before the throw because this path leaves without reaching the later wipe.
  if (key.size() != 32) {
    core::wipe(key);
    throw UsageError("key must be 32 bytes");
  }
  auto signer = rhc::DeviceSigner::from_secret(std::span<const uint8_t, 32>(key.data(), 32));
  // Wiped straight after the signer is made and before its result is tested, so the buffer is
  // cleared whether or not the secret was accepted.
  core::wipe(key);
  if (!signer) throw UsageError("key is not a valid secp256k1 secret");
  rhc::Eip1559Request r;
  // The chain id has no default and its absence is an error, because it is part of what gets
  // signed. The figures below fall back to 0 when left out.
  r.chain_id = u64_arg(dev::member(in, "chain_id"), "chain_id");
  r.nonce = u64_arg(in.value("nonce", json(0)), "nonce");
  r.max_priority_fee_per_gas = u128_arg(in.value("max_priority_fee_per_gas", json(0)), "max_priority_fee_per_gas");
  r.max_fee_per_gas = u128_arg(in.value("max_fee_per_gas", json(0)), "max_fee_per_gas");
  r.gas_limit = u64_arg(in.value("gas_limit", json(0)), "gas_limit");
  // A missing or null "to" leaves the recipient untouched; on Ethereum-style chains a transaction
  // without one creates a contract.
  if (in.contains("to") && !in["to"].is_null()) r.to = address_arg(in["to"], "to");
  r.value = u128_arg(in.value("value", json(0)), "value");
  if (in.contains("data")) r.data = hex_arg(in["data"], "data");
  auto raw = rhc::sign_eip1559(*signer, r);
  if (!raw) throw UsageError("signing failed");
  // The hash is taken over the complete signed bytes, which is how a transaction's identifier is
  // defined. The sender comes from the signer, so it shows which account the key belongs to.
  return json{{"raw", rhc::hex_0x(*raw)}, {"hash", rhc::hex_0x(core::keccak256(*raw))},
              {"from", rhc::hex_0x(signer->address())}};
}

dev::Register sign_cmd("sign-1559",
                       "{\"key\":HEX32,\"chain_id\":N,\"nonce\":N,\"max_priority_fee_per_gas\":N,"
                       "\"max_fee_per_gas\":N,\"gas_limit\":N,\"to\":ADDR|null,\"value\":N,\"data\":HEX} or [..]",
                       [](const auto& args) {
                         json in = dev::json_arg(args, 0);
                         if (!in.is_array()) return sign_one(in);
                         json out = json::array();
                         // The requests are independent and no nonce is advanced between them, so
                         // a batch from one account must carry its own rising nonces. One bad
                         // request throws and no results are returned for the others.
                         for (auto& r : in) out.push_back(sign_one(r));
                         return out;
                       });

dev::Register rpc_cmd("rpc", "{\"url\":URL,\"method\":M,\"params\":[..],\"timeout\":SECS}: one JSON-RPC call",
                      [](const auto& args) {
                        json in = dev::json_arg(args, 0);
                        // The timeout is 12 when none is given, in seconds going by the help text,
                        // and must fit in 64 bits like the other integers.
                        auto c = rhc::rpc_client_new(text_arg(dev::member(in, "url"), "url"),
                                                     u64_arg(in.value("timeout", json(12)), "timeout"));
                        auto r = rhc::rpc_call(c, text_arg(dev::member(in, "method"), "method"),
                                               in.value("params", json::array()));
                        // A failed call is raised as an error, so an answer with "result" means
                        // the call succeeded, even when the result itself is null.
                        if (!r) throw UsageError("rpc error: " + rhc::rpc_error_text(r.error()));
                        return json{{"result", *r}};
                      });

}  // namespace
