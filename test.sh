#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test through ctest, on the offscreen
# platform with the virtual card's fast clock and, when it can start, a private sound server.
set -euo pipefail
cd "$(dirname "$0")"
scripts/build

export QT_QPA_PLATFORM=offscreen
export ZORVATONE_VIRTUAL_CLOCK=fast
XDG_RUNTIME_DIR=$(mktemp -d)
chmod 700 "$XDG_RUNTIME_DIR"
export XDG_RUNTIME_DIR

rigdir=""
cleanup() {
  if [ -n "$rigdir" ]; then
    scripts/pulse-rig stop "$rigdir" || true
    rm -rf "$rigdir"
  fi
  rm -rf "$XDG_RUNTIME_DIR"
}
trap cleanup EXIT
if [ -x scripts/pulse-rig ]; then
  rigdir=$(mktemp -d)
  eval "$(scripts/pulse-rig start "$rigdir")"
fi

ctest --test-dir build --output-on-failure -j "$(nproc)" "$@"
