/*
 * Builds the list of tokens a quote may name, afresh on each call: the fixed table goes in first,
 * then chains 4663 and 46630 take rows from their House book when one loads. The JSON rows that
 * result feed the tokens answer, check_catalog_token and native_symbol. Both of those lookups scan
 * in order and stop at the first match, so row order decides between duplicates. The number
 * parsers and address tests are plain functions without state, which effect.cpp uses too.
 */
#include "rhc/route/catalog.h"

#include <array>

#include "core/digest.h"
#include "core/endpoints.h"
#include "core/text.h"
#include "rhc/liq/common.h"
#include "rhc/route/book.h"
#include "rhc/route/quote.h"

namespace ombrix::rhc::route {

namespace {

// T must be unsigned. Leading zeros are accepted, while a lone "+", a space, a sign after the
// first or a digit outside the base gives nothing, so a caller never receives a partly read
// number.
template <class T>
std::optional<T> parse_digits(std::string_view s, unsigned base) {
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  T v = 0;
  const T max = static_cast<T>(~static_cast<T>(0));
  for (char c : s) {
    unsigned d;
    if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
    else if (base == 16 && c >= 'a' && c <= 'f') d = static_cast<unsigned>(c - 'a' + 10);
    else if (base == 16 && c >= 'A' && c <= 'F') d = static_cast<unsigned>(c - 'A' + 10);
    else return std::nullopt;
    // Tested before multiplying, so v never wraps. For 64 bits in base 10, v = 1844674407370955161
    // still takes the digit 5, which reaches the maximum exactly, but with the digit 6 the limit
    // drops to 1844674407370955160 and the text is refused.
    if (v > (max - d) / base) return std::nullopt;
    v = v * base + d;
  }
  return v;
}

// A row fills either `address` or `setting`, and `setting` is read only while `address` is null.
// `decimals` is what check_catalog_token holds a caller's figure against, so a wrong number here
// refuses callers who state the right one.
struct Builtin {
  uint64_t chain;
  const char* address;  // null: the setting named by `setting`
  const char* setting;
  const char* symbol;
  const char* name;
  uint32_t decimals;
};

// The two liq constants are passed as bare pointers and later turned into std::string, so they
// must end in a NUL. A chain that gets rows here also needs an entry in kChains, or it is missing
// from the chain list and chain_name calls it "network" and its number.
constexpr Builtin kRows[] = {
    {4663, liq::kZeroAddress.data(), nullptr, "ETH", "Ether", 18},
    {4663, liq::kUsdg.data(), nullptr, "USDG", "USDG", 6},
    {4663, "0xaF3D76f1834A1d425780943C99Ea8A608f8a93f9", nullptr, "AAPL", "Apple", 18},
    {4663, "0x86923f96303D656E4aa86D9d42D1e57ad2023fdC", nullptr, "AMD", "AMD", 18},
    {4663, "0x12f190a9F9d7D37a250758b26824B97CE941bF54", nullptr, "AMZN", "Amazon", 18},
    {4663, "0x6330D8C3178a418788dF01a47479c0ce7CCF450b", nullptr, "COIN", "Coinbase", 18},
    {4663, "0x2e0847E8910a9732eB3fb1bb4b70a580ADAD4FE3", nullptr, "GOOGL", "Alphabet Class A", 18},
    {4663, "0xc72b96e0E48ecd4DC75E1e45396e26300BC39681", nullptr, "INTC", "Intel", 18},
    {4663, "0xc0D6457C16Cc70d6790Dd43521C899C87ce02f35", nullptr, "META", "Meta Platforms", 18},
    {4663, "0xe93237C50D904957Cf27E7B1133b510C669c2e74", nullptr, "MSFT", "Microsoft", 18},
    {4663, "0xd0601CE157Db5bdC3162BbaC2a2C8aF5320D9EEC", nullptr, "NVDA", "NVIDIA", 18},
    {4663, "0xb0992820E760d836549ba69BC7598b4af75dEE03", nullptr, "ORCL", "Oracle", 18},
    {4663, "0x894E1EC2D74FFE5AEF8Dc8A9e84686acCB964F2A", nullptr, "PLTR", "Palantir Technologies", 18},
    {4663, "0x322F0929c4625eD5bAd873c95208D54E1c003b2d", nullptr, "TSLA", "Tesla", 18},
    {4663, "0x117cc2133c37B721F49dE2A7a74833232B3B4C0C", nullptr, "SPY", "SPDR S&P 500 ETF", 18},
    {4663, "0xD5f3879160bc7c32ebb4dC785F8a4F505888de68", nullptr, "QQQ", "Invesco QQQ", 18},
    {46630, "0x0000000000000000000000000000000000000000", nullptr, "ETH", "Ether", 18},
    {46630, nullptr, "token.ombrix.46630", "OMBRIX", "OMBRIX", 18},
    {46630, nullptr, "token.qusd.46630", "QUSD", "QUSD", 18},
    {46630, "0x7E955252E15c84f5768B83c41a71F9eba181802F", nullptr, "USDG", "USDG", 6},
    {46630, "0x5884aD2f920c162CFBbACc88C9C51AA75eC09E02", nullptr, "AMZN", "AMZN", 18},
    {46630, "0xC9f9c86933092BbbfFF3CCb4b105A4A94bf3Bd4E", nullptr, "TSLA", "TSLA", 18},
    {46630, "0x71178BAc73cBeb415514eB542a8995b82669778d", nullptr, "AMD", "AMD", 18},
    {46630, "0x3b8262A63d25f0477c4DDE23F83cfe22Cb768C93", nullptr, "NFLX", "NFLX", 18},
    {46630, "0x1FBE1a0e43594b3455993B5dE5Fd0A7A266298d0", nullptr, "PLTR", "PLTR", 18},
    {1, "0x0000000000000000000000000000000000000000", nullptr, "ETH", "Ether", 18},
    {1, "0xA0b86991c6218b36c1d19D4a2e9Eb0cE3606eB48", nullptr, "USDC", "USD Coin", 6},
    {43114, "0x0000000000000000000000000000000000000000", nullptr, "AVAX", "Avalanche", 18},
    {43114, "0xB97EF9Ef8734C71904D8002F8b6Bc66Dd9c48a6E", nullptr, "USDC", "USD Coin", 6},
    {8453, "0x0000000000000000000000000000000000000000", nullptr, "ETH", "Ether", 18},
    {42161, "0x0000000000000000000000000000000000000000", nullptr, "ETH", "Ether", 18},
};

// Every chain the catalogue has rows on, so each can be picked as a start; the testnet last,
// where the House book of the test network is traded.
const std::array<std::array<const char*, 3>, 6> kChains = {{{"4663", "Robinhood Chain", "ETH"},
                                                            {"1", "Ethereum", "ETH"},
                                                            {"43114", "Avalanche", "AVAX"},
                                                            {"8453", "Base", "ETH"},
                                                            {"42161", "Arbitrum", "ETH"},
                                                            {"46630", "Robinhood Chain Testnet", "ETH"}}};

// The ids are kept as text for chain_name and become JSON numbers here. std::stoull throws on text
// that does not start with a number, so each id in kChains must be decimal digits.
json chain_list() {
  json out = json::array();
  for (const auto& c : kChains)
    out.push_back(json{{"id", std::stoull(c[0])}, {"name", c[1]}, {"native", c[2]}});
  return out;
}

}  // namespace

std::string chain_name(uint64_t chain) {
  for (const auto& c : kChains)
    if (std::to_string(chain) == c[0]) return c[1];
  return "network " + std::to_string(chain);
}

bool is_nonzero_address(std::string_view t) {
  if (t.size() != 42 || !t.starts_with("0x")) return false;
  bool nonzero = false;
  for (char c : t.substr(2)) {
    if (!core::is_hex_digit(c)) return false;
    if (c != '0') nonzero = true;
  }
  return nonzero;
}

// No chain is taken into account: "avax" counts as native whichever chain the caller is dealing
// with.
bool is_native_token(std::string_view t) {
  return eq_ignore_case(t, "eth") || eq_ignore_case(t, "avax") || eq_ignore_case(t, liq::kZeroAddress);
}

bool eq_ignore_case(std::string_view a, std::string_view b) { return core::ascii_iequal(a, b); }

std::optional<uint64_t> parse_dec_u64(std::string_view s) { return parse_digits<uint64_t>(s, 10); }
std::optional<u128> parse_dec_u128(std::string_view s) { return parse_digits<u128>(s, 10); }
std::optional<u128> parse_hex_u128(std::string_view s) { return parse_digits<u128>(s, 16); }

std::optional<uint64_t> parse_chain_id(std::string_view text) {
  std::string_view t = core::trim_space(text);
  // Must be noted before the prefix is stripped, since the digits alone don't tell the base:
  // "0x1237" and "4663" both give 4663, while "1237" stays 1237. An upper-case "0X" is not a
  // prefix, so its X fails as a digit.
  bool hex = t.starts_with("0x");
  while (t.starts_with("0x")) t.remove_prefix(2);
  return parse_digits<uint64_t>(t, hex ? 16 : 10);
}

std::optional<uint64_t> json_uint(const json& v) {
  if (v.is_number_unsigned()) return v.get<uint64_t>();
  // A JSON value built from a signed integer is stored as signed even when it is positive, so the
  // unsigned test above misses it. A float such as 18.0 passes neither test and gives nothing.
  if (v.is_number_integer() && v.get<int64_t>() >= 0) return static_cast<uint64_t>(v.get<int64_t>());
  return std::nullopt;
}

std::string default_quote_sender() { return core::endpoint("default_quote_sender"); }

void push_route_token(std::vector<json>& list, uint64_t chain_id, const std::string& address, const std::string& symbol,
                      const std::string& name, uint32_t decimals) {
  // A table row whose setting is empty disappears here, so the catalog never lists a token without
  // an address.
  if (address.empty()) return;
  list.push_back(json{{"chain_id", chain_id},
                      {"address", address},
                      {"symbol", symbol},
                      {"name", name},
                      {"decimals", decimals},
                      {"native", eq_ignore_case(address, liq::kZeroAddress)}});
}

std::vector<json> build_route_catalog() {
  std::vector<json> list;
  for (const Builtin& r : kRows)
    push_route_token(list, r.chain, r.address ? std::string(r.address) : core::endpoint(r.setting), r.symbol, r.name,
                     r.decimals);
  // Without a book the table's rows for the chain stay as they are. Chain 4663 has no QUSD or
  // OMBRIX in the table, so there a book only adds rows.
  for (uint64_t chain : {uint64_t{4663}, uint64_t{46630}}) {
    auto book = load_house_book(chain);
    if (!book) continue;
    // The old rows go before the new ones are pushed. In the other order this would erase the
    // book's own OMBRIX and QUSD, and without it a symbol would appear twice under different
    // addresses.
    std::erase_if(list, [chain](const json& row) {
      const auto& s = row["symbol"];
      return row["chain_id"] == chain && (s == "QUSD" || s == "OMBRIX");
    });
    push_route_token(list, chain, book->ombrix, "OMBRIX", "OMBRIX", 18);
    push_route_token(list, chain, book->wgo, "wgO", "Wrapped gO", 18);
    push_route_token(list, chain, book->qusd, "QUSD", "QUSD", 18);
  }
  return list;
}

json route_tokens_json(const std::optional<std::string>& chain) {
  std::vector<json> rows = build_route_catalog();
  // Text that is no decimal number, "0x1237" included, leaves the list unfiltered, whereas a valid
  // number with no rows gives an empty list. The "chains" part is complete in either case.
  if (chain && !chain->empty())
    if (auto id = parse_dec_u64(*chain))
      std::erase_if(rows, [&](const json& row) { return row["chain_id"] != *id; });
  return json{{"ok", true},
              {"fee_bps", 0},
              {"fee", "Included in provider quote"},
              {"refund_bps", 0},
              {"integrator", "ombrix"},
              {"tokens", rows},
              {"chains", chain_list()}};
}

std::string route_tokens_api(std::string_view query) {
  return core::dump_compact(route_tokens_json(query_param(query, "chain")));
}

// The rows must come from push_route_token: reading a key that a const JSON object lacks is
// undefined behaviour.
std::expected<std::string, std::string> check_catalog_token(const std::vector<json>& catalog, uint64_t chain,
                                                            std::string_view address, uint32_t decimals) {
  for (const json& row : catalog) {
    const json& c = row["chain_id"];
    const json& a = row["address"];
    // An unreadable chain id yields an empty optional, which differs from every number, so such a
    // row is passed over.
    if (json_uint(c) != chain) continue;
    if (!a.is_string() || !eq_ignore_case(a.get_ref<const std::string&>(), address)) continue;
    const json& d = row["decimals"];
    // Decimals set the scale of every amount, so a mismatch is an error and the search does not go
    // on. USDG has 6; taken as 18, the same base units would read as a million millionth of their
    // value.
    if (json_uint(d) != decimals)
      return std::unexpected("Token precision differs from the route catalog");
    const json& s = row["symbol"];
    return s.is_string() ? s.get<std::string>() : std::string("TOKEN");
  }
  return std::unexpected("Token is not in the current route catalog");
}

std::string native_symbol(const std::vector<json>& catalog, uint64_t chain) {
  // The `native` flag is set by the zero address alone, so a chain's symbol comes from its
  // zero-address row.
  for (const json& row : catalog)
    if (row["chain_id"] == chain && row["native"] == true && row["symbol"].is_string()) return row["symbol"];
  return "";
}

}  // namespace ombrix::rhc::route
