#!/usr/bin/env bash
# Signing and Keccak-256: ours (build/bench/rhc_bench) beside ethers and @noble/hashes on Node, in
# one run, with the ratios.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(mktemp)
trap 'rm -f "$out"' EXIT
build/bench/rhc_bench --benchmark_min_time=1 --benchmark_format=json --benchmark_out="$out" \
  --benchmark_out_format=json >/dev/null
node bench/rhc_compare.mjs "$out"
