// The House: the system's own Uniswap v4 position in the pool wgO / QUSD 0.30%, held by a House
// contract deployed from built-in init code. Its status object, its deployment and its seed.
#pragma once
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/u128.h"
#include "econ/ctx.h"
#include "econ/error.h"
#include "rhc/address.h"

namespace ombrix::econ {

using core::u128;

inline constexpr std::string_view kPermit2 = "0x000000000022D473030F116dDEE9F6B43aC78BA3";

struct HouseStock {
  std::string_view symbol, token;
};
// AMZN, TSLA, AMD, NFLX, PLTR.
const std::vector<HouseStock>& house_stocks();

// The parts of the status read before the snapshot.
// Deploying the House or its swap needs the pair settings contract on this network.
inline constexpr const char* kNeedPairConfig =
    "The House pair settings contract is not deployed on this network, so the House cannot be set "
    "up here.";

// A House or house swap built before the contracts answered the price and token readers: the
// status says so in these words and Deploy replaces it.
inline constexpr const char* kHouseOutdated =
    "This House was deployed from an older contract that cannot report its price. Deploy a new House, then "
    "seed it; the old contract keeps its position.";
inline constexpr const char* kHouseSwapOutdated =
    "The house swap on this device is an older contract that routing and the trade tape cannot read. Deploy "
    "the house swap again to replace it.";
inline constexpr const char* kHouseSwapMissing = "Swaps need the house swap: deploy it first.";

struct HouseView {
  u128 eth = 0, wgo = 0, qusd = 0;
  u128 o = 0;  // the device's $OMBRIX, which seeding stakes and wraps into wgO
  core::json stocks = core::json::array();
  std::optional<double> price;  // the pool's mid, when read
};
// The deployed shape from the snapshot answer text: "house snapshot" when it is not hex, "house
// snapshot decode" under 448 bytes.
[[nodiscard]] std::expected<core::json, EconError> house_status_from_answer(const EconCtx& ctx, const rhc::Address& house,
                                                                            const HouseView& v, std::string_view answer);
[[nodiscard]] std::expected<core::json, EconError> house_status(const EconCtx& ctx);

// Whether the House at `house` was built before it answered poolId() (the call reverts).
bool house_outdated(const EconCtx& ctx, const rhc::Address& house);
// The configured text when the House holds a current contract, else the deployment's hash (an
// outdated House is replaced by a new one).
[[nodiscard]] std::expected<std::string, EconError> house_deploy(EconCtx& ctx);
// Approvals, then seed(...) with o wgO and q QUSD.
[[nodiscard]] std::expected<void, EconError> house_seed(EconCtx& ctx, u128 o, u128 q);
std::string_view house_init_hex();

}  // namespace ombrix::econ
