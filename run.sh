#!/usr/bin/env bash
# Installs what is missing, builds Zorvatone and starts it; without a display on a virtual one.
set -euo pipefail
cd "$(dirname "$0")"
scripts/build zorvatone
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  # The command line's subcommands need no display: they run as they stand.
  case "${1:-}" in
    -h|--help|-v|--version|devices|measure|generate|test) exec build/zorvatone "$@" ;;
  esac
  # setup-deps (run by scripts/build) has installed xvfb-run by now.
  if ! command -v xvfb-run >/dev/null 2>&1; then
    echo "run.sh: no display (DISPLAY, WAYLAND_DISPLAY) and no xvfb-run; start it from a desktop session" >&2
    exit 1
  fi
  exec xvfb-run -a sh -c '
    echo "run.sh: no display (DISPLAY, WAYLAND_DISPLAY): Zorvatone runs unseen on the virtual X display $DISPLAY." >&2
    echo "        A picture of it: DISPLAY=$DISPLAY XAUTHORITY=$XAUTHORITY import -window root zorvatone.png" >&2
    echo "        Ctrl+C ends it and saves its settings; from a desktop session ./run.sh shows the window." >&2
    exec build/zorvatone "$@"' run.sh "$@"
fi
exec build/zorvatone "$@"
