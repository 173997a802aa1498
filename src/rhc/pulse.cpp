/*
 * Reads the block number and gas price over one client and writes the result as JSON. The client's
 * last_block carries the state between calls: an unchanged head gives an empty optional, not an
 * error.
 */
#include "rhc/pulse.h"

#include <cmath>

#include "core/endpoints.h"
#include "rhc/calls.h"

namespace ombrix::rhc {

ChainPulse default_pulse() {
  ChainPulse p;
  p.rpc = core::chain_rpc(4663);
  return p;
}

std::expected<std::optional<ChainPulse>, RpcError> chain_pulse(RpcClient& c) {
  auto b = rpc_call(c, "eth_blockNumber", json::array());
  if (!b) return std::unexpected(b.error());
  uint64_t block = hex_u64(*b);
  auto g = rpc_call(c, "eth_gasPrice", json::array());
  if (!g) return std::unexpected(g.error());
  ChainPulse p = default_pulse();
  p.ok = true;
  p.gwei = gwei_text(*g);
  if (block == 0) return std::optional<ChainPulse>(std::move(p));
  if (block == c.last_block) return std::optional<ChainPulse>();
  // Stored only after the gas price has arrived. If that call fails, the block still counts as new
  // and the next poll can deliver it.
  c.last_block = block;
  p.block = block;
  return std::optional<ChainPulse>(std::move(p));
}

std::string pulse_json(const ChainPulse& p) {
  // JSON has no notation for infinity or NaN, so they become null.
  auto num = [](double d) { return std::isfinite(d) ? core::ordered_json(d) : core::ordered_json(nullptr); };
  // Members keep insertion order, so the order of these assignments is the order in the text.
  core::ordered_json o;
  o["ok"] = p.ok;
  o["chain_id"] = p.chain_id;
  o["rpc"] = p.rpc;
  o["block"] = p.block;
  o["hash"] = p.hash;
  o["gwei"] = p.gwei;
  o["base_fee"] = p.base_fee;
  o["gas_used"] = p.gas_used;
  o["l1"] = p.l1;
  o["txs"] = p.txs;
  o["user_txs"] = p.user_txs;
  o["usdg"] = p.usdg;
  o["load"] = num(p.load);
  o["skipped"] = p.skipped;
  o["tps"] = num(p.tps);
  if (auto b = core::parse_strict_ordered(core::dump_compact(p.block_obj))) o["block_obj"] = std::move(*b);
  o["usdg_hashes"] = p.usdg_hashes;
  return core::dump_compact(o);
}

}  // namespace ombrix::rhc
