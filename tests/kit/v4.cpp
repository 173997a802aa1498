/*
 * Puts working copies of three contracts at addresses of the caller's choice on a development
 * node. Two are first deployed normally at a scratch address, so that their constructors run; the
 * runtime code and the storage written are then read back, patched where the code holds its own
 * address, and installed at the target address. The third has its runtime code taken from a source
 * file and needs no deployment. Requests share one Rpc object, and a failed step throws through
 * fail(), which leaves the steps already done in place on the node.
 */
#include "kit/v4.h"

#include <algorithm>
#include <cctype>
#include <regex>
#include <stdexcept>

#include "core/digest.h"
#include "core/http.h"
#include "core/json.h"
#include "core/keccak.h"
#include "core/text.h"
#include "kit/receipt.h"
#include "kit/temp_dir.h"

namespace ombrix::testkit {
namespace {

using core::json;

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error("place_v4: " + what); }

std::string bare(const std::string& hex) { return hex.rfind("0x", 0) == 0 ? hex.substr(2) : hex; }

std::vector<uint8_t> bytes_of(const std::string& hex) {
  std::vector<uint8_t> b;
  // Two digits make one byte, and an odd last digit is dropped: "abc" gives the single byte 0xab.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) b.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return b;
}

// An address or a number as one 32-byte ABI word, 64 lower-case hex digits.
std::string word(const std::string& hex) {
  std::string h = core::ascii_lower(bare(hex));
  // A 40-digit address gets 24 zeros in front. The min keeps the subtraction from wrapping around
  // when the input is longer than 64 digits; such input comes back at its full length.
  return std::string(64 - std::min<size_t>(64, h.size()), '0') + h;
}

// A call's selector is the first four bytes of the signature's hash, which are 8 hex digits.
std::string selector(std::string_view signature) { return core::hex_lower(core::keccak256(signature)).substr(0, 8); }

class Rpc {
 public:
  explicit Rpc(std::string url) : url_(std::move(url)) {}
  json call(const std::string& method, json params) {
    json body = {{"jsonrpc", "2.0"}, {"id", ++id_}, {"method", method}, {"params", std::move(params)}};
    auto r = http_.post(url_, body.dump(), {{"Content-Type", "application/json"}});
    if (!r || r->status != 200) fail(method + ": no answer");
    // With exceptions turned off, malformed text parses to a discarded value. That is not an
    // object, so the next line reports it together with the node's own errors.
    json a = json::parse(r->body, nullptr, false);
    if (!a.is_object() || a.contains("error")) fail(method + ": " + (a.is_object() ? a["error"].dump() : r->body));
    // A null result is passed on as an answer, not treated as a failure: create() relies on this
    // while a receipt is still pending.
    return a["result"];
  }

 private:
  std::string url_;
  int id_ = 0;
  core::HttpClient http_;
};

json artifact(const std::string& rel) {
  json j = json::parse(slurp(source_dir() / "node_modules" / rel), nullptr, false);
  // slurp gives "" for a missing file, which does not parse to an object, so a package that is not
  // installed ends here too.
  if (!j.is_object() || !j.contains("bytecode")) fail("no artifact " + rel);
  return j;
}

struct Created {
  std::string address;  // lower case, 0x…
  std::string code;     // runtime code, bare hex
  json storage;         // slot → value, as the constructor left it
};

// Deploys init (bare hex of the creation code followed by the encoded constructor arguments) from
// an account the node signs for, and collects what is needed to repeat the result elsewhere. The
// gas limit 0x1c9c380 is 30,000,000.
Created create(Rpc& rpc, const std::string& from, const std::string& init) {
  json hash = rpc.call("eth_sendTransaction", json::array({{{"from", from}, {"data", "0x" + init}, {"gas", "0x1c9c380"}}}));
  json rc = await_receipt([&](const json& h) { return rpc.call("eth_getTransactionReceipt", json::array({h})); }, hash);
  // A receipt that is still null when the wait runs out fails here as well, with "null" in the
  // message.
  if (!rc.is_object() || rc.value("status", "") != "0x1") fail("creation reverted: " + rc.dump().substr(0, 300));
  Created c{.address = core::ascii_lower(rc.value("contractAddress", "")), .code = {}, .storage = json::object()};
  c.code = bare(rpc.call("eth_getCode", json::array({c.address, "latest"})).get<std::string>());
  // In diff mode the tracer's "post" part holds the state the transaction changed, so it lists the
  // slots the constructor wrote without the contract's storage layout being known.
  json trace = rpc.call("debug_traceTransaction",
                        json::array({hash, {{"tracer", "prestateTracer"}, {"tracerConfig", {{"diffMode", true}}}}}));
  const json& post = trace["post"];
  // The trace can also hold other accounts, such as the sender, so only the new contract's entry
  // is taken. A constructor that wrote nothing leaves storage as the empty object.
  for (auto it = post.begin(); it != post.end(); ++it)
    if (core::ascii_lower(it.key()) == c.address && it->contains("storage")) c.storage = (*it)["storage"];
  return c;
}

// Replaces the immutable words equal to `from` (64 hex digits) with `to`; how many it replaced.
int rewrite(std::string& code, const json& refs, const std::string& from, const std::string& to) {
  int n = 0;
  for (auto& [id, places] : refs.items())
    for (auto& p : places) {
      // The words compared are 64 digits long, so only references of 32 bytes can match.
      if (p.value("length", 0) != 32) continue;
      // The artifact counts in bytes and the code is hex text, so a reference starting at byte 100
      // is found at digit 200.
      const size_t at = p.value("start", size_t{0}) * 2;
      // The length check must come first, since compare throws when the start lies past the end of
      // the string. Matching is by value because the references carry only compiler ids;
      // immutables with other values stay as they are.
      if (at + 64 <= code.size() && code.compare(at, 64, from) == 0) {
        code.replace(at, 64, to);
        ++n;
      }
    }
  return n;
}

void put(Rpc& rpc, const std::string& at, const std::string& code, const json& storage) {
  rpc.call("anvil_setCode", json::array({at, "0x" + code}));
  // Writes only the slots listed, one request each. An empty object, as for Permit2, sets the code
  // alone.
  for (auto& [slot, value] : storage.items()) rpc.call("anvil_setStorageAt", json::array({at, slot, value}));
}

// EIP-712's domain separator of a contract with only a name: keccak(type, keccak(name), chain, address).
std::string domain_separator(const std::string& name, const std::string& chain_hex, const std::string& address) {
  // Grows to four 32-byte words, 128 bytes, in the order the standard fixes: type hash, name hash,
  // chain id, address. Another order gives another hash.
  std::vector<uint8_t> b;
  for (auto* part : {"EIP712Domain(string name,uint256 chainId,address verifyingContract)", name.c_str()}) {
    auto h = core::keccak256(std::string_view(part));
    b.insert(b.end(), h.begin(), h.end());
  }
  for (auto& w : {word(chain_hex), word(address)}) {
    auto x = bytes_of(w);
    b.insert(b.end(), x.begin(), x.end());
  }
  return core::hex_lower(core::keccak256(b));
}

std::string permit2_runtime() {
  const std::string src = slurp(source_dir() / "node_modules/@uniswap/v4-periphery/lib/permit2/test/utils/DeployPermit2.sol");
  // Captures the digits of the first hex"..." literal in the file, without the quotes, so the
  // result is bare hex as put() expects.
  static const std::regex code(R"re(hex"([0-9a-fA-F]+)")re");
  std::smatch m;
  if (!std::regex_search(src, m, code)) fail("no Permit2 runtime code");
  return m[1].str();
}

// Calls a function that takes no arguments. The result is bare hex, so a single returned word can
// be compared directly with word() or a domain separator.
std::string eth_call(Rpc& rpc, const std::string& to, std::string_view signature) {
  return bare(rpc.call("eth_call", json::array({{{"to", to}, {"data", "0x" + selector(signature)}}, "latest"}))
                  .get<std::string>());
}

}  // namespace

void place_v4(const std::string& rpc_url, const V4Addresses& at) {
  Rpc rpc(rpc_url);
  const json accounts = rpc.call("eth_accounts", json::array());
  if (!accounts.is_array() || accounts.empty()) fail("no dev accounts");
  const std::string from = accounts.back();
  const std::string chain = rpc.call("eth_chainId", json::array());

  put(rpc, at.permit2, permit2_runtime(), json::object());

  // The pool manager refuses delegate calls by comparing itself with the address it was made at.
  const json pm = artifact("@uniswap/v4-core/out/PoolManager.sol/PoolManager.json");
  // Constructor arguments follow the creation code as ABI words. The single one here is the
  // deploying account, which the last check of this function expects to read back as the owner.
  Created m = create(rpc, from, bare(pm["bytecode"]["object"]) + word(from));
  if (rewrite(m.code, pm["deployedBytecode"]["immutableReferences"], word(m.address), word(at.pool_manager)) == 0)
    fail("pool manager: no self-address immutable");
  put(rpc, at.pool_manager, m.code, m.storage);

  const json posm = artifact("@uniswap/v4-periphery/foundry-out/PositionManager.sol/PositionManager.json");
  // These arguments already name the final addresses, not the scratch one, so the immutables made
  // from them need no rewriting. 0x493e0 is 300,000.
  const std::string args = word(at.pool_manager) + word(at.permit2) + word("0x493e0") + word("0") + word("0");
  Created p = create(rpc, from, bare(posm["bytecode"]["object"]) + args);
  const std::string name = "Uniswap v4 Positions NFT";
  const std::string old_domain = domain_separator(name, chain, p.address);
  // Compares the locally computed separator with the one the contract reports before anything is
  // patched. If the name or the formula were wrong, the search below would look for a value the
  // code does not hold.
  if (eth_call(rpc, p.address, "DOMAIN_SEPARATOR()") != old_domain) fail("position manager: unexpected domain separator");
  // Exactly one place must change: none would leave signatures bound to the scratch address, and
  // more than one would mean the value is used in a way not expected here.
  if (rewrite(p.code, posm["deployedBytecode"]["immutableReferences"], old_domain,
              domain_separator(name, chain, at.position_manager)) != 1)
    fail("position manager: domain separator not found once");
  put(rpc, at.position_manager, p.code, p.storage);

  // Reads both contracts at their final addresses. Code without its storage would answer zero to
  // these calls, so they show that the constructors' slots were copied.
  if (eth_call(rpc, at.position_manager, "nextTokenId()") != word("1")) fail("position manager: next token id is not 1");
  if (eth_call(rpc, at.pool_manager, "owner()") != word(from)) fail("pool manager: owner not copied");
}

}  // namespace ombrix::testkit
