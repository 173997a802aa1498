// The volume stage of a refresh pass: 1 h / 6 h / 24 h windows in blocks from the average block
// time, the Swap events of the 24 leading priced pools, and their dollar volume and buy / sell
// counts added to the rows.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "rhc/liq/common.h"
#include "rhc/rpc.h"

namespace ombrix::rhc::liq {

struct VolumeSpan {
  uint64_t from = 0;     // first block of the swap span
  uint64_t head_ts = 0;  // timestamp of the head block
  uint64_t from_ts = 0;  // timestamp of `from`
};

// Block counts for a span of seconds, from the timestamps of the head and of head - min(head-1,
// 8000) (t1, t0). `head` 1 or no measurable progress: 40000.
uint64_t window_blocks(uint64_t head, uint64_t t0, uint64_t t1, uint64_t span_seconds);

// Where a swap log lands: the row's position for each lower-cased pool address, and the window
// starts of the 6 h and 1 h sums.
struct SwapBook {
  std::vector<json>* rows = nullptr;
  std::unordered_map<std::string, size_t> position;
  uint64_t start6 = 0, start1 = 0;
};
void add_swap_volume(SwapBook& book, const json& log);

// The stage itself; the first call in the process reads a shorter span.
VolumeSpan volume_stage(const RpcClient& c, uint64_t head, std::vector<json>& rows);

// Tests: the process-wide first-pass flag.
std::atomic<bool>& volume_started_flag();

}  // namespace ombrix::rhc::liq
