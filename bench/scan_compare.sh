#!/usr/bin/env bash
# Log and call-data decoding: ours (build/bench/scan_bench) beside ethers' Interface.parseLog and
# parseTransaction on Node, on the same logs and call data, in one run, with the ratios.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(mktemp)
logs=$(mktemp)
trap 'rm -f "$out" "$logs"' EXIT
build/bench/scan_bench --dump-logs "$logs"
build/bench/scan_bench --benchmark_filter='Decode' --benchmark_min_time=1 --benchmark_format=json \
  --benchmark_out="$out" --benchmark_out_format=json >/dev/null
node bench/scan_compare.mjs "$out" "$logs"
