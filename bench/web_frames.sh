#!/usr/bin/env bash
# Frame rates of the built-in pages' animated backgrounds in chromium without a GPU.
set -euo pipefail
cd "$(dirname "$0")/.."
node bench/web_frames.mjs
