#!/usr/bin/env bash
# Installs what is missing, builds Zorvatone and starts it.
set -euo pipefail
cd "$(dirname "$0")"
scripts/build zorvatone
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "run.sh: no display found (DISPLAY or WAYLAND_DISPLAY); start Zorvatone from a desktop session," >&2
  echo "        or under Xvfb: xvfb-run -a ./run.sh" >&2
  exit 1
fi
exec build/zorvatone "$@"
