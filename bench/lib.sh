# shellcheck shell=bash
# Sourced by the benchmarks in bench/: the parts they share. A benchmark sources it as
#   source "$(dirname "$0")/lib.sh"
# and from then on runs in the checkout's top folder, with `set -euo pipefail`.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
# shellcheck disable=SC2034  # root and warmups are the benchmarks' own
root=$PWD
cache=${XDG_CACHE_HOME:-$HOME/.cache}/solvane-bench
# shellcheck disable=SC2034
warmups=${WARMUPS:-2}
source scripts/packages.sh

# Everything that could make a run find a desktop other than the bare X server.
session_vars='"unset": ["XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "SWAYSOCK", "WAYLAND_DISPLAY",
  "DBUS_SESSION_BUS_ADDRESS", "GNOME_DESKTOP_SESSION_ID", "KDE_FULL_SESSION"]'
# The same and the X server too: a run that finds no desktop at all.
headless_vars='"unset": ["DISPLAY", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "SWAYSOCK",
  "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "GNOME_DESKTOP_SESSION_ID", "KDE_FULL_SESSION"]'

# One of Debian's mate-backgrounds photos, fetched once into its path (in the cache), which
# names the photo.
mate_background() {  # path
  [ -f "$1" ] && return
  mkdir -p "$cache/debs"
  (cd "$cache/debs" && { ls mate-backgrounds_*.deb >/dev/null 2>&1 || apt-get download mate-backgrounds >/dev/null; })
  rm -rf "$cache/unpacked" && mkdir -p "$cache/unpacked"
  dpkg-deb -x "$cache"/debs/mate-backgrounds_*.deb "$cache/unpacked"
  cp "$(find "$cache/unpacked" -name "$(basename "$1")" | head -n1)" "$1"
  rm -rf "$cache/unpacked"
}

# The photo-like picture of the benchmarks: ImageMagick's (not whatever else is first on PATH)
# plasma:fractal with blur and noise, with a fixed seed so that every machine makes the same.
plasma() {  # size, output, ImageMagick options before it...
  local size=$1 output=$2
  shift 2
  /usr/bin/convert -seed 16 -size "$size" plasma:fractal -blur 0x2 -attenuate 0.4 \
    +noise Gaussian -depth 8 "$@" "$output"
}

# The benchmark's scratch folder, $work, and the processes it starts; at exit each is stopped by
# its own id (a stopped one's status is no failure of the script) and the folder removed.
bench_pids=()
# shellcheck disable=SC2120  # the template is optional
bench_work() {  # [mktemp template]
  work=$(mktemp -d "${1:-/tmp/solvane-bench.XXXXXX}")
  trap bench_cleanup EXIT
}
bench_cleanup() {
  local i
  for ((i = ${#bench_pids[@]} - 1; i >= 0; i--)); do
    kill "${bench_pids[i]}" 2>/dev/null || true
    wait "${bench_pids[i]}" 2>/dev/null || true
  done
  rm -rf "$work"
}

# A private Xvfb on a free-looking display, $display, once it answers. -noreset, as a session's
# server is: its window manager and panel stay connected, so it never resets. An empty Xvfb
# resets whenever its last client leaves, and then the next command's first connection waits
# 16-30 ms for it: a cost of the bench's empty server, not of the command.
start_xvfb() {  # screen size (WxH)
  display=:$((RANDOM % 400 + 600))
  Xvfb "$display" -screen 0 "${1}x24" -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
  bench_pids+=($!)
  for _ in $(seq 100); do
    DISPLAY=$display xdpyinfo >/dev/null 2>&1 && break
    sleep 0.1
  done
}
# A client that stays connected to $display, as a session's window manager and panel do. Idle:
# it asks for button events on the root, which a virtual server never sends.
start_idle_client() {
  DISPLAY=$display xev -root -event button >/dev/null 2>&1 &
  bench_pids+=($!)
}

# A folder with its own copy of solvane (from a build folder, build/ unless named) and its
# settings beside it, its registry store in its own home: the folder's path.
solvane_folder() {  # folder, image folder, Apply, other settings lines (printf %b)[, build]
  local dir=$1 build=${5:-build}
  mkdir -p "$dir/home"
  cp "$build/solvane" "$build/libsolvane-desktops.so" "$dir/"
  printf '[Images]\nSaveFile=%s\nImgDir=%s\nTileWall=0\nApply=%s\n%b' \
    "$dir/wallpaper.bmp" "$2" "$3" "$4" >"$dir/Solvane.ini"
  echo "$dir"
}

# "met" or "MISSED" for a Python condition.
verdict() { python3 -c 'import sys; print("met" if eval(sys.argv[1]) else "MISSED")' "$1"; }
# A Python expression over the names of a results file of bench/paired.py.
result() { python3 -c 'import json,sys; print(eval(sys.argv[2], json.load(open(sys.argv[1]))))' "$1" "$2"; }

# The plan's command (bench/paired.py) for the run in a folder of solvane_folder: on an X
# display if one is named, else with no desktop at all.
solvane_command() {  # folder[, display]
  if [ -n "${2:-}" ]; then
    echo "{\"argv\": [\"$1/solvane\"], \"env\": {\"HOME\": \"$1/home\", \"DISPLAY\": \"$2\"},
    $session_vars}"
  else
    echo "{\"argv\": [\"$1/solvane\"], \"env\": {\"HOME\": \"$1/home\"}, $headless_vars}"
  fi
}
# The plan's command for another tool on $display, with a home of its own.
peer_command() {  # home, argv words...
  local home=$1 words
  shift
  words=$(printf '"%s", ' "$@")
  echo "{\"argv\": [${words%, }], \"env\": {\"HOME\": \"$home\", \"DISPLAY\": \"$display\"}}"
}
