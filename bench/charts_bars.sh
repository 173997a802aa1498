#!/usr/bin/env bash
# The charts page's bar grouping and indicators under node.
set -euo pipefail
cd "$(dirname "$0")/.."
node bench/charts_bars.mjs
