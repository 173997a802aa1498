/*
 * Decides whether a route can be signed by having a node run it and reading what moved in and out
 * of the wallet. prove_effect builds the simulated calls and sends them, and read_effect turns the
 * answer into a RouteEffect or into the sentence that refuses the route. Neither compares the
 * transaction's target with the known executor; check_executor does that, so its result is needed
 * beside theirs. Addresses are compared as lower-case text, and amounts are 128-bit base units.
 */
#include "rhc/route/effect.h"

#include <map>

#include "core/digest.h"
#include "core/endpoints.h"
#include "core/keccak.h"
#include "core/text.h"
#include "rhc/address.h"
#include "rhc/calls.h"
#include "rhc/route/card.h"
#include "rhc/route/catalog.h"
#include "rhc/route/quote.h"
#include "rhc/route/sim.h"

namespace ombrix::rhc::route {

namespace {

// The pseudo-token the node's transfer tracing books native value under.
constexpr std::string_view kNativeAsset = "0xeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee";
// keccak256("Transfer(address,address,uint256)") and keccak256("Approval(address,address,uint256)").
constexpr std::string_view kTransferTopic = "0xddf252ad1be2c89b69c2b068fc378daa952ba7f163c4a11628f55a4df523b3ef";
constexpr std::string_view kApprovalTopic = "0x8c5be1e5ebec7d5bd14f71427d1e84f3dd0314c0f7b2291e5b200ac8c7c3b925";
// TransferSingle(address,address,address,uint256,uint256), TransferBatch(address,address,address,
// uint256[],uint256[]) and ApprovalForAll(address,address,bool).
constexpr std::string_view kTransferSingleTopic = "0xc3d58168c5ae7397731d063d5bbf3d657854427343f4c083240f7aacaa2d0f62";
constexpr std::string_view kTransferBatchTopic = "0x4a39dc06d4c0dbc64b70af90fd698a233a518aa5d07e595d983b8c0526c8f7fb";
constexpr std::string_view kApprovalForAllTopic = "0x17307eab39ab6107e8899845ad3d59bd9653f200f220920489ca2b5937696c31";
// The executor's bridge start: LiFiTransferStarted((bytes32,string,string,address,address,address,
// uint256,uint256,bool,bool)) with the destination receiver and chain in its data.
constexpr const char* kBridgeStartSig =
    "LiFiTransferStarted((bytes32,string,string,address,address,address,uint256,uint256,bool,bool))";

constexpr const char* kUnproven = "Nothing could prove what this route does to the wallet, so it cannot be signed";

// Folds ASCII only. Map keys and == compare byte by byte, so an address in checksum case must pass
// through here before it is used in either.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The pointer refers into `o` and lasts only while `o` lives unchanged. Null stands alike for a
// non-object, a missing key and a value that is not a string.
const std::string* text_at(const json& o, const char* key) {
  if (!o.is_object()) return nullptr;
  auto it = o.find(key);
  return it != o.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

// A 32-byte topic or data word holding an address: its lower-case "0x" form.
std::optional<std::string> word_address(std::string_view w) {
  if (w.size() != 66 || !w.starts_with("0x")) return std::nullopt;
  // An address fills the low 20 bytes of its word. If the upper 12 bytes were cut off without this
  // test, a larger number could pass for the wallet.
  if (w.substr(2, 24).find_first_not_of('0') != std::string_view::npos) return std::nullopt;
  if (!core::all_hex_digits(w.substr(26))) return std::nullopt;
  return lower("0x" + std::string(w.substr(26)));
}

// A 32-byte word as an amount; none above 128 bits.
std::optional<u128> word_amount(std::string_view hex64) {
  if (hex64.size() != 64 || !core::all_hex_digits(hex64)) return std::nullopt;
  // Larger values give nothing instead of being cut to their low half. An unlimited approval of
  // 2^256 - 1 therefore has no amount, and read_effect refuses it when the wallet is the owner.
  if (hex64.substr(0, 32).find_first_not_of('0') != std::string_view::npos) return std::nullopt;
  return core::u128_from_hex(hex64.substr(32));
}

// A wrapped sum would make a huge outflow look small and slip under the card's amount, so the
// total stays at the maximum.
u128 sat_add(u128 a, u128 b) { return a > core::U128_MAX - b ? core::U128_MAX : a + b; }

std::string topic_hex(const char* sig) {
  return hex_0x(core::keccak256(std::string_view(sig)));
}

// The destination symbol is used only on a same-chain route, because the same address on another
// chain can be a different token.
std::string asset_text(const std::string& asset, const QuoteRequest& q) {
  if (asset == kNativeAsset) return native_symbol(build_route_catalog(), q.from_chain);
  if (eq_ignore_case(asset, q.from_token)) return q.from_symbol;
  if (q.from_chain == q.to_chain && eq_ignore_case(asset, q.to_token)) return q.to_symbol;
  return "the token " + address_text(asset);
}

// The call's error message is tried first, and its return data only when that yields no words.
std::string call_failure(const json& call) {
  std::string why;
  if (const json* e = core::member(call, "error"); e && e->is_object())
    if (const std::string* m = text_at(*e, "message")) why = decode_revert(*m);
  if (why.empty())
    if (const std::string* d = text_at(call, "returnData")) why = decode_revert(*d);
  return "This route fails when run on the network" + (why.empty() ? std::string() : ": " + why);
}

// The bridge start event the executor emitted: its receiver, destination chain and whether a
// destination call follows.
struct BridgeStart {
  // Lower case, as word_address returns it, so it can be compared directly with the lower-case
  // wallet.
  std::string receiver;
  u128 chain = 0;
  bool destination_call = true;
};

std::optional<BridgeStart> bridge_start(const json& log) {
  const std::string* data = text_at(log, "data");
  if (!data || !data->starts_with("0x")) return std::nullopt;
  std::string_view d = std::string_view(*data).substr(2);
  // One dynamic tuple: its offset word, then ten head words.
  auto word = [&](size_t i) -> std::string_view {
    // Counts in hex digits past the offset word: field 5, the receiver, starts at digit 64 + 5 *
    // 64 = 384.
    size_t at = 64 + i * 64;
    return at + 64 <= d.size() ? d.substr(at, 64) : std::string_view();
  };
  // The offset must be 32, meaning that the tuple starts right after it; with another offset the
  // fixed positions below would read the wrong fields. Eleven words are 704 digits, exactly enough
  // for field 9 to be complete.
  if (d.size() < 64 * 11 || word_amount(d.substr(0, 64)) != u128{32}) return std::nullopt;
  auto receiver = word_address("0x" + std::string(word(5)));
  auto chain = word_amount(word(7));
  auto call = word_amount(word(9));
  // A bool word may only be 0 or 1, so anything else means the data does not have this layout.
  if (!receiver || !chain || !call || *call > 1) return std::nullopt;
  return BridgeStart{*receiver, *chain, *call == 1};
}

// Native value a token-source route would send besides its card's amount, in words.
std::optional<std::string> unshown_value(const json& tx, const QuoteRequest& q) {
  // A missing value counts as zero, but one that is present and unreadable refuses the route. For
  // a token source any native value is extra: "0x38d7ea4c68000" is 10^15 wei, or 0.001 ETH. For a
  // native source the amount is judged later, from the traced transfers.
  const std::string* value_text = text_at(tx, "value");
  auto value = value_text ? native_value(*value_text) : std::optional<u128>(0);
  if (!value) return "This route's native value cannot be read";
  if (!is_native_token(q.from_token) && *value != 0)
    return "This route would also send " + amount_display(*value, 18) + " " + native_symbol(build_route_catalog(), q.from_chain) +
           " from the wallet, which its card does not show";
  return std::nullopt;
}

}  // namespace

std::optional<u128> native_value(std::string_view text) {
  // "0x" and hex digits, else decimal digits, after one optional "+" (the wallet signs what this
  // reads: parse_route_value).
  const bool hex = text.size() > 2 && text.starts_with("0x");
  std::string_view digits = hex ? text.substr(2) : text;
  // The sign is looked for after the prefix, so "0x+10" reads as 16 and "+10" as 10.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  if (hex) return core::all_hex_digits(digits) ? core::u128_from_hex(digits) : std::nullopt;
  return core::u128_from_string(digits);
}

std::string address_text(std::string_view text) {
  std::string_view t = core::trim_space(text);
  // Only the full 42-character form gets a checksum. Other text comes back trimmed but otherwise
  // as it was, so a refusal can still show a malformed address.
  if (auto a = parse_address(t); a && t.size() == 42) return checksum_address(*a);
  return std::string(t);
}

std::string known_executor(uint64_t chain) {
  // The chains the table has a setting for.
  if (chain != 1 && chain != 4663 && chain != 8453 && chain != 42161 && chain != 43114 && chain != 46630) return "";
  std::string a = core::endpoint("route.executor." + std::to_string(chain));
  // An unusable setting counts as no executor at all, which makes both check_executor and
  // prove_effect refuse the chain.
  return is_nonzero_address(a) ? a : "";
}

// Returns the reason to refuse, or nothing when the route passes. A null `step` skips the spender
// check.
std::optional<std::string> check_executor(const json& tx, const json* step, const QuoteRequest& q) {
  const std::string executor = known_executor(q.from_chain);
  if (executor.empty()) return "Routes on " + chain_name(q.from_chain) + " cannot be signed: no known " + kExecutorName + " contract is set for it";
  const std::string* to = text_at(tx, "to");
  if (!to || !eq_ignore_case(*to, executor))
    return "This route sends the transaction to " + (to ? address_text(*to) : std::string("no address")) + ", not to " +
           kExecutorName + "'s contract " + address_text(executor);
  // Native value needs no approval. A spender that is absent, malformed or zero is not refused
  // here, and the approval prove_effect simulates names the executor whatever the step says.
  if (!is_native_token(q.from_token) && step) {
    const json& spender = core::field(core::field(*step, "estimate"), "approvalAddress");
    if (spender.is_string() && is_nonzero_address(spender.get_ref<const std::string&>()) &&
        !eq_ignore_case(spender.get_ref<const std::string&>(), executor))
      return "This route asks to approve " + address_text(spender.get_ref<const std::string&>()) + ", not " +
             kExecutorName + "'s contract " + address_text(executor);
  }
  return std::nullopt;
}

// States the card's minimum, not the amount the simulation paid out. Each amount is scaled with
// its own token's decimals.
std::string effect_words(const QuoteRequest& q, u128 min, const std::string& contract_name, const std::string& contract) {
  std::string where = q.from_chain == q.to_chain ? std::string() : " on " + chain_name(q.to_chain);
  return "You send " + amount_display(q.from_amount, q.from_decimals) + " " + q.from_symbol + ". You receive at least " +
         amount_display(min, q.to_decimals) + " " + q.to_symbol + where + " at " + address_text(q.from_address) +
         " (this wallet). Contract: " + contract_name + " " + address_text(contract);
}

// "Exactly" rests on the approval being for q.from_amount, the figure prove_effect simulates;
// approving more would make this sentence untrue.
std::string approval_words(const QuoteRequest& q, const std::string& spender, const std::string& spender_name) {
  return "You allow " + spender_name + " " + address_text(spender) + " to take exactly " +
         amount_display(q.from_amount, q.from_decimals) + " " + q.from_symbol +
         " from this wallet, for this route only. Token: " + address_text(q.from_token);
}

// `approved` must be the flag the calls were built with: it fixes how many results are expected
// and which of them is the route. The checks run in order and the first failure supplies the
// sentence.
std::expected<RouteEffect, std::string> read_effect(const json& result, const QuoteRequest& q, u128 min,
                                                    const std::string& executor, const json& tx, bool approved) {
  using Fail = std::unexpected<std::string>;
  const json* block = result.is_array() && result.size() == 1 ? &result[0] : nullptr;
  const json* calls = block ? core::member(*block, "calls") : nullptr;
  const size_t want = approved ? 3 : 1;
  if (!calls || !calls->is_array() || calls->size() != want) return Fail(kUnproven);
  const std::string wallet = lower(q.from_address);
  // With transfer tracing on, native moves appear as Transfer logs from a pseudo-token. Native
  // sides are mapped to its address so that one pair of sums serves both native value and tokens.
  const std::string source = is_native_token(q.from_token) ? std::string(kNativeAsset) : lower(q.from_token);
  const std::string dest = is_native_token(q.to_token) ? std::string(kNativeAsset) : lower(q.to_token);
  const std::string exec = lower(executor);
  const std::string bridge_topic = topic_hex(kBridgeStartSig);

  if (auto e = unshown_value(tx, q)) return Fail(*e);
  for (const json& c : *calls) {
    const std::string* status = text_at(c, "status");
    if (!status) return Fail(kUnproven);
    // A reverted call leaves no logs, so it must be refused before the logs are read. A failing
    // approval or allowance call refuses the route as well.
    if (*status != "0x1") return Fail(call_failure(c));
  }

  // Only the route's own logs are read. The approve call before it logs an Approval to the
  // executor, which the rule against new approvals below would refuse.
  const json& route_call = (*calls)[approved ? 1 : 0];
  const json* logs = core::member(route_call, "logs");
  if (!logs || !logs->is_array()) return Fail(kUnproven);
  std::map<std::string, u128> out, in;
  std::optional<BridgeStart> start;
  for (const json& log : *logs) {
    const std::string* address = text_at(log, "address");
    const json* topics = core::member(log, "topics");
    if (!address || !topics || !topics->is_array() || topics->empty() || !(*topics)[0].is_string()) continue;
    const std::string topic0 = lower((*topics)[0].get<std::string>());
    const std::string emitter = lower(*address);
    auto topic_is_wallet = [&](size_t i) {
      return topics->size() > i && (*topics)[i].is_string() && word_address((*topics)[i].get<std::string>()) == wallet;
    };
    // Collectibles (ERC-721 transfers carry the token id as a fourth topic, ERC-1155 transfers
    // name the sender second) and approvals of all of them: none may leave or be granted.
    const bool zero_second = topics->size() > 2 && (*topics)[2].is_string() &&
                             word_address((*topics)[2].get<std::string>()) == "0x" + std::string(40, '0');
    // ERC-721 shares its topics with ERC-20, and the indexed token id is what tells them apart.
    // Approving the zero address only clears an earlier approval, so that case is let through.
    if ((topic0 == kTransferTopic && topics->size() == 4 && topic_is_wallet(1)) ||
        (topic0 == kApprovalTopic && topics->size() == 4 && topic_is_wallet(1) && !zero_second) ||
        ((topic0 == kTransferSingleTopic || topic0 == kTransferBatchTopic) && topic_is_wallet(2)))
      return Fail("This route would also take a collectible of " + address_text(emitter) + " from the wallet");
    if (topic0 == kApprovalForAllTopic && topic_is_wallet(1)) {
      const std::string* data = text_at(log, "data");
      // An all-zero word means the permission is being withdrawn. Any other data, or none, counts
      // as granting it.
      if (!data || *data != "0x" + std::string(64, '0'))
        return Fail("This route would let another contract move every collectible of " + address_text(emitter) +
                    " the wallet holds");
    }
    if (topic0 == kTransferTopic || topic0 == kApprovalTopic) {
      if (topics->size() != 3 || !(*topics)[1].is_string() || !(*topics)[2].is_string()) continue;
      const auto a = word_address((*topics)[1].get<std::string>());
      const auto b = word_address((*topics)[2].get<std::string>());
      const std::string* data = text_at(log, "data");
      std::optional<u128> amount;
      if (data && data->size() == 66 && data->starts_with("0x")) amount = word_amount(std::string_view(*data).substr(2));
      if (!a || !b || !amount) {
        // An amount that cannot be read matters when the wallet is the sender or owner, as the
        // outflow or approval would go uncounted. Otherwise the log is dropped, which at worst
        // credits the wallet with less.
        if (a == wallet) return Fail(kUnproven);
        continue;
      }
      const u128 v = *amount;
      if (topic0 == kTransferTopic) {
        // Both directions are summed per token, so refunds can be set off below and a transfer
        // from the wallet to itself cancels out.
        if (*a == wallet) out[emitter] = sat_add(out[emitter], v);
        if (*b == wallet) in[emitter] = sat_add(in[emitter], v);
      } else if (*a == wallet && v != 0 && (*b != exec || approved)) {
        // Some tokens log the remaining allowance when it is spent. After an exact approval that
        // remainder is 0 and passes, while a nonzero one refuses. Without a simulated approval, a
        // remainder for the executor is tolerated, because it can stem from an allowance the
        // wallet gave earlier.
        return Fail("This route would let " + address_text(*b) + " spend the wallet's " + asset_text(emitter, q) +
                    " after it ran");
      }
    } else if (topic0 == bridge_topic && emitter == exec) {
      // Only the executor's own event gets here. Any contract can log the same topic, so one from
      // elsewhere proves nothing.
      start = bridge_start(log);
      if (!start) return Fail(kUnproven);
    }
  }
  for (const auto& [asset, o] : out) {
    u128 back = in.contains(asset) ? in[asset] : 0;
    if (o <= back) continue;
    u128 net = o - back;
    if (asset == source) {
      // The net amount is what counts: with 100 on the card, 105 out and 5 back passes, while 105
      // out and 4 back is a net 101 and refuses.
      if (net > q.from_amount)
        return Fail("This route would take " + amount_display(net, q.from_decimals) + " " + q.from_symbol +
                    " from the wallet, more than the card's " + amount_display(q.from_amount, q.from_decimals));
      continue;
    }
    if (asset == kNativeAsset)
      return Fail("This route would also take " + amount_display(net, 18) + " " +
                  native_symbol(build_route_catalog(), q.from_chain) + " from the wallet, which its card does not show");
    return Fail("This route would also take " + asset_text(asset, q) + " from the wallet");
  }
  RouteEffect effect;
  // This is the gross outflow before refunds, so the passing case above records 105.
  effect.sent = out.contains(source) ? out[source] : 0;
  if (q.from_chain == q.to_chain) {
    u128 got = in.contains(dest) ? in[dest] : 0;
    u128 spent = out.contains(dest) ? out[dest] : 0;
    // The amounts are unsigned, so the comparison keeps the subtraction from wrapping. With 50 in
    // and 20 out the wallet has gained 30.
    got = got > spent ? got - spent : 0;
    if (got == 0) return Fail("This route pays the wallet no " + q.to_symbol + ": what it takes goes elsewhere");
    // Compared in base units with no tolerance: for a minimum of 990000, receiving 989999 is
    // refused.
    if (got < min)
      return Fail("This route pays the wallet " + amount_display(got, q.to_decimals) + " " + q.to_symbol +
                  ", less than the card's minimum of " + amount_display(min, q.to_decimals));
    effect.received = got;
  } else {
    // The simulation covers the source chain only, so arrival cannot be measured and `received` is
    // not set here. The executor's event has to show the wallet as receiver, the card's chain and
    // no further call.
    if (!start) return Fail("Nothing on the network shows where this bridge delivers, so it cannot be signed");
    if (start->receiver != wallet)
      return Fail("This bridge delivers to " + address_text(start->receiver) + " on " + chain_name(q.to_chain) +
                  ", not to this wallet");
    if (start->chain != q.to_chain) return Fail("This bridge delivers to another network than its card says");
    if (start->destination_call) return Fail("This bridge runs a further call on the destination network, which its card does not show");
  }
  if (approved) {
    // The third call read the allowance after the route ran. If 100 was approved and the route
    // took 60, the 40 left would stay spendable, so anything but zero refuses.
    const std::string* left = text_at((*calls)[2], "returnData");
    auto rest = left && left->size() == 66 ? word_amount(std::string_view(*left).substr(2)) : std::nullopt;
    if (!rest) return Fail(kUnproven);
    if (*rest != 0)
      return Fail("The approval would outlive this route: " + address_text(executor) + " could still spend " +
                  amount_display(*rest, q.from_decimals) + " " + q.from_symbol);
  }
  effect.text = effect_words(q, min, kExecutorName, executor);
  return effect;
}

// Whatever can be refused without the network is refused first, so the node is asked only about a
// route with an executor, a node address and readable fields.
std::expected<RouteEffect, std::string> prove_effect(const json& tx, const QuoteRequest& q, u128 min, bool approved) {
  const std::string executor = known_executor(q.from_chain);
  if (executor.empty()) return std::unexpected(kUnproven);
  const std::string url = route_rpc(q.from_chain);
  if (url.empty()) return std::unexpected(kUnproven);
  const std::string* to = text_at(tx, "to");
  const std::string* data = text_at(tx, "data");
  const std::string* value_text = text_at(tx, "value");
  auto value = value_text ? native_value(*value_text) : std::optional<u128>(0);
  if (!to || !data || !value) return std::unexpected(kUnproven);
  if (auto e = unshown_value(tx, q)) return std::unexpected(*e);
  json calls = json::array();
  // Calls in one simulated block build on each other's state, so the approval has to come before
  // the route that spends it and the allowance read after it. read_effect relies on these
  // positions: approval 0, route 1, allowance 2.
  if (approved)
    calls.push_back(json{{"from", q.from_address}, {"to", q.from_token}, {"data", approve_data(executor, q.from_amount)}});
  calls.push_back(json{{"from", q.from_address}, {"to", *to}, {"data", *data}, {"value", core::u128_to_hex(*value)}});
  if (approved)
    calls.push_back(json{{"from", q.from_address}, {"to", q.from_token}, {"data", allowance_data(q.from_address, executor)}});
  // Without traceTransfers native value would leave no logs and go unseen. With validation off the
  // calls run as in eth_call, so no nonce or fee has to be supplied. The result holds for the
  // latest state and can differ once that changes.
  json params = json::array({json{{"blockStateCalls", json::array({json{{"calls", calls}}})},
                                  {"traceTransfers", true},
                                  {"validation", false}},
                             "latest"});
  RpcClient node = rpc_client_new(url, 6);
  auto r = rpc_call(node, "eth_simulateV1", params);
  if (!r) {
    // The node answered but would not run the request, for instance because it lacks
    // eth_simulateV1. A route that merely reverts does not end here: it comes back as a failed
    // status, which read_effect explains.
    if (r.error().kind == RpcErrorKind::Rpc) return std::unexpected(std::string(kUnproven) + " (the network's node cannot run it)");
    return std::unexpected(rpc_error_sentence(r.error()));
  }
  return read_effect(*r, q, min, executor, tx, approved);
}

}  // namespace ombrix::rhc::route
