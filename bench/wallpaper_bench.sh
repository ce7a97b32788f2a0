#!/usr/bin/env bash
# Times the wallpaper step against its floor and against the tools a user would pick instead.
# A benchmark, not a test: nothing here fails on a slow result; it prints the figures and
# whether each target is met.
#
# 1. Three photo-like pictures made here (ImageMagick plasma:fractal with blur and noise, then
#    cjpeg -quality 90, 4:2:0): 5640x3172 progressive (10 scans), 5120x2880 and 1920x1080
#    baseline. For each, paired and alternating: solvane's whole run, djpeg -bmp, decoding
#    alone and writing alone (bench/decode_alone.cpp, bench/write_alone.cpp); the limit is
#    decoding alone + writing alone. Targets: the run at most 1.05 x the limit (median of the
#    paired ratios), its peak RSS at most decoding alone's + 8 MiB. A run with its four syncs
#    stubbed out (bench/no_sync.cpp) shows what the durable settings and store cost.
# 2. On a private Xvfb (1920x1080), the 5640x3172 progressive Elephants of Debian's
#    mate-backgrounds, centred: solvane with Apply=1 against feh --bg-center, xwallpaper
#    --center, hsetroot -center and nitrogen --set-centered. Targets: median of the paired
#    ratios to the fastest at most 1.00, and less peak memory than each.
# 3. (between the two) A large BMP picture, which passes through whole, against cp.
# 4. (after 1) PNG pictures of 5120x2880 made from the same photo-like picture: 8-bit RGB and a
#    200-colour palette. Paired and alternating: solvane's whole run, decoding alone (libspng's
#    rows in the file's own layout) and writing alone. Targets: at most 1.05 x the limit, peak
#    RSS at most decoding alone's + 8 MiB; the bitmap's pixels are pngtopnm's.
#
# Pictures are made and fetched once into ${XDG_CACHE_HOME:-~/.cache}/solvane-bench.
# ROUNDS (default 11) and WARMUPS (default 2) set the runs.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
cache=${XDG_CACHE_HOME:-$HOME/.cache}/solvane-bench
rounds=${ROUNDS:-11}
warmups=${WARMUPS:-2}

source scripts/packages.sh
install_missing libjpeg-turbo-progs imagemagick netpbm python3-minimal xvfb x11-utils \
  feh xwallpaper hsetroot nitrogen

bash scripts/build >/dev/null
decode_alone=$root/build/bench/decode_alone
write_alone=$root/build/bench/write_alone
# The settings file's and the registry store's syncs, taken out of one run of each round to
# show what they cost: the limit has none.
no_sync=$root/build/bench/libno_sync.so

# --- the pictures ---------------------------------------------------------------------------
mkdir -p "$cache"
convert=/usr/bin/convert  # ImageMagick's own, whatever else is first on PATH
make_picture() {  # name, size, cjpeg options...
  local name=$1 size=$2
  shift 2
  [ -f "$cache/$name.jpg" ] && return
  echo "making $name ($size)..." >&2
  # A fixed seed, so that the same picture is made on every machine.
  "$convert" -seed 16 -size "$size" plasma:fractal -blur 0x2 -attenuate 0.4 +noise Gaussian \
    -depth 8 "ppm:$cache/$name.ppm"
  cjpeg -quality 90 -sample 2x2,1x1,1x1 "$@" -outfile "$cache/$name.jpg.part" "$cache/$name.ppm"
  mv "$cache/$name.jpg.part" "$cache/$name.jpg"
  rm -f "$cache/$name.ppm"
}
make_picture plasma-5640x3172-progressive 5640x3172 -progressive
make_picture plasma-5120x2880-baseline 5120x2880
make_picture plasma-1920x1080-baseline 1920x1080

elephants=$cache/Elephants_5640x3172.jpg
if [ ! -f "$elephants" ]; then
  mkdir -p "$cache/debs"
  (cd "$cache/debs" && { ls mate-backgrounds_*.deb >/dev/null 2>&1 || apt-get download mate-backgrounds >/dev/null; })
  rm -rf "$cache/unpacked" && mkdir -p "$cache/unpacked"
  dpkg-deb -x "$cache"/debs/mate-backgrounds_*.deb "$cache/unpacked"
  cp "$(find "$cache/unpacked" -name 'Elephants_5640x3172.jpg' | head -n1)" "$elephants"
  rm -rf "$cache/unpacked"
fi

work=$(mktemp -d /tmp/solvane-bench.XXXXXX)
xvfb_pid=
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && { wait "$xvfb_pid" 2>/dev/null || true; }
  rm -rf "$work"
}
trap cleanup EXIT

# A folder with its own copy of solvane, its settings and an images folder holding only the
# picture, so that the run's choice is that picture; its registry store in its own home.
prepare() {  # name, picture, Apply
  local dir=$work/$1
  mkdir -p "$dir/images" "$dir/home"
  cp build/solvane build/libsolvane-desktops.so "$dir/"
  cp "$2" "$dir/images/"
  printf '[Images]\nSaveFile=%s\nImgDir=%s\nTileWall=0\nApply=%s\n' \
    "$dir/wallpaper.bmp" "$dir/images" "$3" >"$dir/Solvane.ini"
  echo "$dir"
}

# Everything that could make a run find a desktop other than the bare X server.
session_vars='"unset": ["XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "SWAYSOCK", "WAYLAND_DISPLAY",
  "DBUS_SESSION_BUS_ADDRESS", "GNOME_DESKTOP_SESSION_ID", "KDE_FULL_SESSION"]'

verdict() { python3 -c 'import sys; print("met" if eval(sys.argv[1]) else "MISSED")' "$1"; }
result() { python3 -c 'import json,sys; print(eval(sys.argv[2], json.load(open(sys.argv[1]))))' "$1" "$2"; }

# --- 1. the whole run against its floor -------------------------------------------------------
for name in plasma-5640x3172-progressive plasma-5120x2880-baseline plasma-1920x1080-baseline; do
  picture=$cache/$name.jpg
  dir=$(prepare "$name" "$picture" 0)
  # The size a run writes: djpeg's bitmap has the same headers and rows.
  djpeg -bmp -outfile "$dir/djpeg.bmp" "$picture"
  size=$(stat -c %s "$dir/djpeg.bmp")
  cat >"$dir/plan.json" <<JSON
{"title": "$name", "warmups": $warmups, "rounds": $rounds, "results": "$dir/results.json",
 "subject": "solvane", "limit": ["decoding alone", "writing alone"],
 "also": ["solvane, no syncs"],
 "commands": {
  "solvane": {"argv": ["$dir/solvane"], "env": {"HOME": "$dir/home"},
              $session_vars},
  "solvane, no syncs": {"argv": ["$dir/solvane"],
                        "env": {"HOME": "$dir/home", "LD_PRELOAD": "$no_sync"},
                        $session_vars},
  "djpeg -bmp": {"argv": ["djpeg", "-bmp", "-outfile", "$dir/djpeg.bmp", "$picture"]},
  "decoding alone": {"argv": ["$decode_alone", "$picture"]},
  "writing alone": {"argv": ["$write_alone", "$dir/written.bmp", "$size"]}
 }}
JSON
  # No display: the run records the wallpaper and shows nothing.
  env -u DISPLAY python3 bench/paired.py "$dir/plan.json"
  # The same headers but biSizeImage (djpeg leaves it 0), then the same rows.
  cmp -s <(tail -c +55 "$dir/wallpaper.bmp") <(tail -c +55 "$dir/djpeg.bmp") ||
    echo "warning: the wallpaper bitmap's pixels differ from djpeg's" >&2
  ratio=$(result "$dir/results.json" 'ratio_to_limit')
  run_kib=$(result "$dir/results.json" 'peak_kib["solvane"]')
  decode_kib=$(result "$dir/results.json" 'peak_kib["decoding alone"]')
  echo "targets: run <= 1.05 x limit ($ratio): $(verdict "$ratio <= 1.05");" \
       "peak $((run_kib / 1024)) MiB <= decoding alone $((decode_kib / 1024)) MiB + 8 MiB:" \
       "$(verdict "$run_kib <= $decode_kib + 8192")"
  echo
done

# --- 4. PNG pictures, their rows streamed, against their floor --------------------------------
make_png() {  # name, size, ImageMagick options...
  local name=$1 size=$2
  shift 2
  [ -f "$cache/$name.png" ] && return
  echo "making $name ($size)..." >&2
  "$convert" -seed 16 -size "$size" plasma:fractal -blur 0x2 -attenuate 0.4 +noise Gaussian \
    -depth 8 "$@" "png:$cache/$name.png.part"
  mv "$cache/$name.png.part" "$cache/$name.png"
}
make_png plasma-5120x2880-rgb 5120x2880 -define png:color-type=2
make_png plasma-5120x2880-palette 5120x2880 -colors 200 -define png:color-type=3
for name in plasma-5120x2880-rgb plasma-5120x2880-palette; do
  picture=$cache/$name.png
  dir=$(prepare "$name" "$picture" 0)
  echo "Extensions=png" >>"$dir/Solvane.ini"
  HOME=$dir/home env -u DISPLAY "$dir/solvane"
  size=$(stat -c %s "$dir/wallpaper.bmp")
  cat >"$dir/plan.json" <<JSON
{"title": "$name", "warmups": $warmups, "rounds": $rounds, "results": "$dir/results.json",
 "subject": "solvane", "limit": ["decoding alone", "writing alone"],
 "commands": {
  "solvane": {"argv": ["$dir/solvane"], "env": {"HOME": "$dir/home"}, $session_vars},
  "decoding alone": {"argv": ["$decode_alone", "$picture"]},
  "writing alone": {"argv": ["$write_alone", "$dir/written.bmp", "$size"]}
 }}
JSON
  env -u DISPLAY python3 bench/paired.py "$dir/plan.json"
  # Red, green, blue of every pixel, top row first, from the bitmap and from pngtopnm.
  cmp -s <("$convert" "$dir/wallpaper.bmp" -depth 8 rgb:-) \
    <(pngtopnm -mix -background=black "$picture" 2>/dev/null | "$convert" ppm:- -depth 8 rgb:-) ||
    echo "warning: the wallpaper bitmap's pixels differ from pngtopnm's" >&2
  ratio=$(result "$dir/results.json" 'ratio_to_limit')
  run_kib=$(result "$dir/results.json" 'peak_kib["solvane"]')
  decode_kib=$(result "$dir/results.json" 'peak_kib["decoding alone"]')
  echo "targets: run <= 1.05 x limit ($ratio): $(verdict "$ratio <= 1.05");" \
       "peak $((run_kib / 1024)) MiB <= decoding alone $((decode_kib / 1024)) MiB + 8 MiB:" \
       "$(verdict "$run_kib <= $decode_kib + 8192")"
  echo
done

# --- 3. a BMP picture passes through: against copying the file --------------------------------
# The source is the first picture's wallpaper bitmap, so that the result must equal it.
big_bmp=$work/plasma-5640x3172.bmp
cp "$work/plasma-5640x3172-progressive/wallpaper.bmp" "$big_bmp"
dir=$(prepare bmp-source "$big_bmp" 0)
cat >"$dir/plan.json" <<JSON
{"title": "a 5640x3172 BMP picture", "warmups": $warmups, "rounds": $rounds,
 "results": "$dir/results.json", "subject": "solvane", "peers": ["cp"],
 "commands": {
  "solvane": {"argv": ["$dir/solvane"], "env": {"HOME": "$dir/home"}, $session_vars},
  "cp": {"argv": ["cp", "$big_bmp", "$dir/copy.bmp"]}
 }}
JSON
env -u DISPLAY python3 bench/paired.py "$dir/plan.json"
cmp -s "$dir/wallpaper.bmp" "$big_bmp" || echo "warning: the wallpaper bitmap differs from its source" >&2
echo "(a BMP picture is read whole and written whole: its peak memory is the picture's size)"

# --- 2. the bare X root against the tools that set it -----------------------------------------
display=:$((RANDOM % 400 + 600))
# -noreset, as a session's server is: its window manager and panel stay connected, so it never
# resets. An empty Xvfb resets whenever its last client leaves, and then the next command's
# first connection waits 16-30 ms for it: a cost of the bench's empty server, not of the command.
Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  DISPLAY=$display xdpyinfo >/dev/null 2>&1 && break
  sleep 0.1
done
dir=$(prepare x-root "$elephants" 1)
mkdir -p "$dir/peers"
cat >"$dir/plan.json" <<JSON
{"title": "Elephants 5640x3172 progressive, centred on a 1920x1080 X root",
 "warmups": $warmups, "rounds": $rounds, "results": "$dir/results.json",
 "subject": "solvane", "peers": ["feh --bg-center", "xwallpaper --center", "hsetroot -center",
                                 "nitrogen --set-centered"],
 "commands": {
  "solvane": {"argv": ["$dir/solvane"], "env": {"HOME": "$dir/home", "DISPLAY": "$display"},
              $session_vars},
  "feh --bg-center": {"argv": ["feh", "--no-fehbg", "--bg-center", "$elephants"],
                      "env": {"HOME": "$dir/peers", "DISPLAY": "$display"}},
  "xwallpaper --center": {"argv": ["xwallpaper", "--center", "$elephants"],
                          "env": {"HOME": "$dir/peers", "DISPLAY": "$display"}},
  "hsetroot -center": {"argv": ["hsetroot", "-center", "$elephants"],
                       "env": {"HOME": "$dir/peers", "DISPLAY": "$display"}},
  "nitrogen --set-centered": {"argv": ["nitrogen", "--set-centered", "$elephants"],
                              "env": {"HOME": "$dir/peers", "DISPLAY": "$display"}}
 }}
JSON
python3 bench/paired.py "$dir/plan.json"
fastest=$(result "$dir/results.json" 'max(ratio_to_peer.values())')
less_memory=$(result "$dir/results.json" 'all(peak_kib["solvane"] < v for k, v in peak_kib.items() if k != "solvane")')
echo "targets: no slower than the fastest peer ($fastest): $(verdict "$fastest <= 1.00");" \
     "less peak memory than each: $( [ "$less_memory" = True ] && echo met || echo MISSED)"
