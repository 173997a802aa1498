/*
 * Reads one pool's price straight out of contract storage and turns it into a row of the pool
 * list. A first eth_call yields the pool id, the id is hashed into a storage slot, and a second
 * eth_call fetches the packed word there, which is decoded into a tick, a raw price and a mid. A
 * failed call ends the chain with no reading. The row refresh accepts that absence and shows a
 * zero price, while the price read returns nothing unless the reading is ok.
 */
#include "rhc/liq/house.h"

#include <cmath>

#include "core/digest.h"
#include "core/keccak.h"
#include "core/text.h"
#include "rhc/calls.h"
#include "rhc/liq/price.h"

namespace ombrix::rhc::liq {

namespace {

constexpr const char* kCaller = "0x0000000000000000000000000000000000000001";

std::optional<std::string> call_word(const RpcClient& c, std::string_view to, std::string data) {
  auto r = eth_call(c, CallArgs{.from = kCaller, .to = std::string(to), .data = std::move(data), .state_override = std::nullopt});
  if (!r) return std::nullopt;
  return word_hex64(*r);
}

json new_house_row() {
  json row = {{"address", core::ascii_lower(house_address())},
              {"name", "wgO / QUSD 0.30%"},
              {"dex", "uniswap v4 house"},
              {"fee", "0.30%"},
              {"base", {{"address", core::ascii_lower(house_wgo_token())}, {"symbol", "wgO"}, {"price_usd", 0.0}, {"decimals", 18}}},
              {"quote", {{"address", core::ascii_lower(house_qusd_token())}, {"symbol", "QUSD"}, {"price_usd", 1.0}, {"decimals", 18}}},
              {"reserve_usd", 0.0},
              {"mid_ok", false}};
  add_activity_placeholders(row);
  return row;
}

}  // namespace

std::optional<std::string> word_hex64(std::string_view text) {
  std::string_view s = strip_0x(core::trim_space(text));
  if (s.empty()) return std::nullopt;
  // Characters are not checked here; house_pool_slot and decode_house_slot0 test the digits they
  // use.
  if (s.size() < 64) return std::string(64 - s.size(), '0') + std::string(s);
  return core::ascii_lower(s.substr(s.size() - 64));
}

std::string house_pool_slot(std::string_view pool_id_digits) {
  uint8_t buf[64] = {};
  // An id that is not exactly 64 hex digits leaves the first 32 bytes zero, and a slot is still
  // returned, so the caller gets no error from here.
  bool valid = pool_id_digits.size() == 64;
  for (size_t i = 0; valid && i < 64; ++i) valid = core::hex_digit_value(pool_id_digits[i]) >= 0;
  if (valid)
    for (size_t i = 0; i < 32; ++i)
      buf[i] = static_cast<uint8_t>(core::hex_digit_value(pool_id_digits[2 * i]) * 16 + core::hex_digit_value(pool_id_digits[2 * i + 1]));
  buf[63] = 6;
  auto h = core::keccak256(std::span<const uint8_t>(buf, 64));
  return core::hex_lower(h);
}

// The word holds the square-root price in its low 160 bits, digits 24 to 63, and the 24-bit tick
// just above it in digits 18 to 23.
std::optional<HouseSlot0> decode_house_slot0(std::string_view pool_id_digits, std::string_view word, bool qusd_first) {
  if (word.size() != 64) return std::nullopt;
  auto sp = hex_u160_f64(json("0x" + std::string(word)));
  if (!sp || !(*sp > 0)) return std::nullopt;
  HouseSlot0 r;
  r.pool_id = "0x" + std::string(pool_id_digits);
  r.sqrt_price_x96 = *sp;
  r.qusd_first = qusd_first;
  int32_t tick = 0;
  bool tick_ok = true;
  uint32_t raw = 0;
  for (char ch : word.substr(18, 6)) {
    int d = core::hex_digit_value(ch);
    if (d < 0) {
      tick_ok = false;
      break;
    }
    raw = raw * 16 + static_cast<uint32_t>(d);
  }
  // Sign-extends the 24-bit tick: fffffe is 16777214, and taking away 16777216 gives -2.
  if (tick_ok) tick = raw >= 0x800000 ? static_cast<int32_t>(raw) - 0x1000000 : static_cast<int32_t>(raw);
  r.tick = tick;
  // The stored root is scaled by 2^96, so a root of 2^97 gives x = 2 and a price of 4 token1 per
  // token0. Both tokens are listed with 18 decimals, so no decimal shift follows.
  double x = *sp * std::ldexp(1.0, -96);
  r.price = x * x;
  if (!std::isfinite(r.price) || !(r.price > 0)) return std::nullopt;
  // A root outside these bounds still hands back the pool id and tick, but with ok false and mid
  // left at 0.
  if (!(*sp > 4295128756.0 && *sp < 1.459985256781725e48)) {
    r.ok = false;
    return r;
  }
  // The mid is QUSD per wgO. When QUSD is token0 the raw price counts wgO per QUSD and is
  // inverted, so 4 becomes 0.25.
  r.mid = qusd_first ? 1 / r.price : r.price;
  r.ok = std::isfinite(r.mid) && r.mid > 0 && r.mid < 100000000;
  return r;
}

// Lower-case hex texts of equal length sort in the same order as the numbers they spell, and that
// order decides token0 in the pool.
bool house_qusd_first() { return core::ascii_lower(house_qusd_token()) < core::ascii_lower(house_wgo_token()); }

std::optional<HouseSlot0> house_slot0(const RpcClient& c) {
  const std::string house = house_address();
  if (house.empty()) return std::nullopt;
  auto id = call_word(c, house, "0x3e0dc34e");
  if (!id || id->find_first_not_of('0') == std::string::npos) return std::nullopt;
  auto word = call_word(c, kPoolManager, "0x1e2eaeaf" + house_pool_slot(*id));
  if (!word) return std::nullopt;
  return decode_house_slot0(*id, *word, house_qusd_first());
}

void apply_house_reading(std::vector<json>& rows, const std::optional<HouseSlot0>& reading) {
  json* row = nullptr;
  for (auto& r : rows) {
    if (!r.is_object()) continue;
    auto a = r.find("address");
    if (a != r.end() && a->is_string() && is_house(a->get_ref<const std::string&>())) {
      row = &r;
      break;
    }
  }
  if (!row) {
    // Inserting can move the elements, so the pointer is taken only afterwards.
    rows.insert(rows.begin(), new_house_row());
    row = &rows.front();
  }
  if (!row->is_object()) return;
  bool ok = reading && reading->ok;
  double mid = ok ? reading->mid : 0.0;
  auto& r = *row;
  // Base is wgO and quote is QUSD whatever the token order in the pool, matching the direction of
  // mid.
  r["base"] = {{"address", core::ascii_lower(house_wgo_token())}, {"symbol", "wgO"}, {"price_usd", fnum(mid)}, {"decimals", 18}};
  r["quote"] = {{"address", core::ascii_lower(house_qusd_token())}, {"symbol", "QUSD"}, {"price_usd", 1.0}, {"decimals", 18}};
  r["name"] = "wgO / QUSD 0.30%";
  r["dex"] = "uniswap v4 house";
  r["fee"] = "0.30%";
  // Without a reading, a pool_id and pool_tick already in the row stay, while the price falls to 0
  // and mid_ok to false.
  if (reading) {
    r["pool_id"] = reading->pool_id;
    r["pool_tick"] = reading->tick;
  }
  r["pool_mid"] = fnum(mid);
  r["mid_ok"] = ok;
  if (ok) {
    auto it = r.find("reserve_usd");
    // An ok reading lifts a missing or smaller reserve to 1.0, so a pool with a price is not
    // listed as empty.
    if (it == r.end() || !it->is_number() || num(*it) < 1.0) r["reserve_usd"] = 1.0;
  }
}

void ensure_house_row(std::vector<json>& rows) {
  if (house_address().empty()) return;
  RpcClient c = rpc_client_new(testnet_rpc(), 8);
  apply_house_reading(rows, house_slot0(c));
}

std::optional<double> read_house_price() {
  RpcClient c = rpc_client_new(testnet_rpc(), 8);
  auto r = house_slot0(c);
  if (r && r->ok) return r->mid;
  return std::nullopt;
}

}  // namespace ombrix::rhc::liq
