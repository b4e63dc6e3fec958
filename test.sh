#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test through ctest, on the offscreen
# platform with the virtual card's fast clock and, when it can start, a private sound server.
set -euo pipefail
cd "$(dirname "$0")"
scripts/build
scripts/with-test-env ctest --test-dir build --output-on-failure -j "$(nproc)" "$@"
