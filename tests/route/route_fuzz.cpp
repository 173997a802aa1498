// Fuzzes the checks of aggregator answers, which decide what may be signed. An answer the checks
// accept is held against what they were meant to make sure of, read here from the answer on its
// own: the request's chains, tokens, amount and wallet (as sender and recipient), a minimum
// receipt above zero, at most 0.50 % below the quoted output; a transaction on the source chain,
// to a contract, from the wallet when it names a sender, sending exactly the amount as native
// value when the source is the native coin. The card made from it shows that minimum and that
// transaction, and a native value sent beside an ERC-20 source.
// Input: a first byte choosing the request (bit 0: native or ERC-20 source) and the answer's form
// (bit 1: a GET /quote answer or a routes entry), then the answer's JSON text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "core/json.h"
#include "core/text.h"
#include "core/u128.h"
#include "rhc/route/card.h"
#include "rhc/route/quote.h"
#include "rhc/route/validation.h"

namespace {

using namespace ombrix;
using core::json;
using core::u128;

// A broken check says where it is (a finding's first line), then stops the run.
#define FUZZ_CHECK_FAILED() (std::fprintf(stderr, "fuzz check failed: %s:%d\n", __FILE__, __LINE__), std::abort())

constexpr std::string_view kWallet = "0x52908400098527886e0f7030069857d2e4169ee7";
constexpr std::string_view kErc20 = "0x1111111111111111111111111111111111111111";
constexpr std::string_view kTo = "0x2222222222222222222222222222222222222222";

rhc::route::QuoteRequest request(bool native) {
  rhc::route::QuoteRequest q;
  q.from_chain = q.to_chain = 4663;
  q.from_token = native ? "0x0000000000000000000000000000000000000000" : std::string(kErc20);
  q.to_token = std::string(kTo);
  q.from_symbol = native ? "OMBRIX" : "TKA";
  q.to_symbol = "TKB";
  q.from_decimals = 18;
  q.to_decimals = 6;
  q.from_amount = static_cast<u128>(1'000'000'000'000'000'000ULL);
  q.from_address = "0x52908400098527886E0F7030069857D2E4169EE7";
  return q;
}

// Decimal digits (one "+" before them taken) that fit 128 bits.
std::optional<u128> digits(const json& v) {
  if (!v.is_string()) return std::nullopt;
  std::string_view s = v.get_ref<const std::string&>();
  if (s.starts_with('+')) s.remove_prefix(1);
  return core::u128_from_string(s);
}

// A chain id as a number, or as a text (blanks at the ends) of decimal digits or of "0x" (written
// any number of times) and hex digits.
std::optional<uint64_t> chain_of(const json& v) {
  if (v.is_number_unsigned()) return v.get<uint64_t>();
  if (v.is_number_integer()) return v.get<int64_t>() < 0 ? std::nullopt : std::optional<uint64_t>(v.get<int64_t>());
  if (!v.is_string()) return std::nullopt;
  std::string_view s = core::trim_space(v.get_ref<const std::string&>());
  std::optional<u128> n;
  if (s.starts_with("0x")) {
    while (s.starts_with("0x")) s.remove_prefix(2);
    if (s.starts_with("0X")) return std::nullopt;
    n = core::u128_from_hex(s);
  } else {
    if (s.starts_with('+')) s.remove_prefix(1);
    n = core::u128_from_string(s);
  }
  if (!n || *n > UINT64_MAX) return std::nullopt;
  return static_cast<uint64_t>(*n);
}

bool lower_equal(const json& v, std::string_view want) {
  if (!v.is_string()) return false;
  const std::string& s = v.get_ref<const std::string&>();
  if (s.size() != want.size()) return false;
  for (size_t i = 0; i < s.size(); ++i)
    if ((s[i] | 0x20) != (want[i] | 0x20) || ((s[i] | 0x20) < 'a' && s[i] != want[i])) return false;
  return true;
}

bool whole_number(const json& v, uint64_t want) {
  return (v.is_number_unsigned() && v.get<uint64_t>() == want) ||
         (v.is_number_integer() && v.get<int64_t>() >= 0 && static_cast<uint64_t>(v.get<int64_t>()) == want);
}

// What an accepted step must say; returns its minimum receipt.
u128 check_step(const json& step, const rhc::route::QuoteRequest& q) {
  const json& a = core::field(step, "action");
  if (!whole_number(core::field(a, "fromChainId"), q.from_chain) || !whole_number(core::field(a, "toChainId"), q.to_chain)) FUZZ_CHECK_FAILED();
  for (auto [key, token, decimals] : {std::tuple{"fromToken", std::string_view(q.from_token), q.from_decimals},
                                      std::tuple{"toToken", std::string_view(q.to_token), q.to_decimals}}) {
    const json& t = core::field(a, key);
    if (!lower_equal(core::field(t, "address"), token) || !whole_number(core::field(t, "chainId"), q.from_chain) ||
        !whole_number(core::field(t, "decimals"), decimals))
      FUZZ_CHECK_FAILED();
  }
  auto amount = digits(core::field(a, "fromAmount"));
  if (!amount || *amount != q.from_amount) FUZZ_CHECK_FAILED();
  if (!lower_equal(core::field(a, "fromAddress"), kWallet) || !lower_equal(core::field(a, "toAddress"), kWallet)) FUZZ_CHECK_FAILED();
  const json& e = core::field(step, "estimate");
  auto out = digits(core::field(e, "toAmount"));
  auto min = digits(core::field(e, "toAmountMin"));
  // At most 0.5 % below the output, the half percent rounded up (a minimum rounded down from
  // out × 0.995 is fair).
  if (!out || !min || *min == 0 || *min > *out || (*out - *min) > *out / 200 + (*out % 200 != 0)) FUZZ_CHECK_FAILED();
  return *min;
}

// The native value of an accepted transaction.
u128 check_tx(const json& tx, const rhc::route::QuoteRequest& q) {
  const json& chain = core::field(tx, "chainId");
  if (chain_of(chain) != q.from_chain) FUZZ_CHECK_FAILED();
  const json& to = core::field(tx, "to");
  if (!to.is_string() || to.get_ref<const std::string&>().size() != 42 || lower_equal(to, "0x0000000000000000000000000000000000000000"))
    FUZZ_CHECK_FAILED();
  if (tx.contains("from") && !lower_equal(tx["from"], kWallet)) FUZZ_CHECK_FAILED();
  const json& value = core::field(tx, "value");
  if (!value.is_string()) FUZZ_CHECK_FAILED();
  const std::string& v = value.get_ref<const std::string&>();
  std::optional<u128> wei = v.starts_with("0x") ? core::u128_from_hex(v.substr(2))
                                               : core::u128_from_string(v.starts_with('+') ? v.substr(1) : v);
  if (!wei) FUZZ_CHECK_FAILED();
  if (q.from_token == "0x0000000000000000000000000000000000000000" && *wei != q.from_amount) FUZZ_CHECK_FAILED();
  return *wei;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace rhc::route;
  if (size == 0) return 0;
  const QuoteRequest q = request((data[0] & 1) != 0);
  auto answer = core::parse_strict(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  if (!answer) return 0;
  if ((data[0] & 2) == 0) {
    if (check_provider_route(*answer, q)) return 0;
    const u128 min = check_step(*answer, q);
    const json& tx = core::field(*answer, "transactionRequest");
    if (check_step_tx(tx, q)) return 0;
    const u128 wei = check_tx(tx, q);
    const RouteCandidate c = quote_candidate(*answer);
    if (c.to_min != min || c.tx != tx) FUZZ_CHECK_FAILED();
    const json card = route_card(q, {c}, &c);
    if (core::field(card, "to_min") != json(core::u128_to_string(min)) || core::field(card, "tx") != tx) FUZZ_CHECK_FAILED();
    bool shows_value = false;
    for (const json& row : core::field(card, "trace"))
      if (core::field(row, "kind") == "value") shows_value = true;
    if (shows_value != (q.from_token != "0x0000000000000000000000000000000000000000" && wei != 0)) FUZZ_CHECK_FAILED();
  } else {
    if (check_route_steps(*answer, q)) return 0;
    const u128 min = check_step(core::field(*answer, "steps")[0], q);
    if (routes_candidate(*answer).to_min != min) FUZZ_CHECK_FAILED();
  }
  return 0;
}
