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
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"
rounds=${ROUNDS:-11}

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
make_picture() {  # name, size, cjpeg options...
  local name=$1 size=$2
  shift 2
  [ -f "$cache/$name.jpg" ] && return
  echo "making $name ($size)..." >&2
  plasma "$size" "ppm:$cache/$name.ppm"
  cjpeg -quality 90 -sample 2x2,1x1,1x1 "$@" -outfile "$cache/$name.jpg.part" "$cache/$name.ppm"
  mv "$cache/$name.jpg.part" "$cache/$name.jpg"
  rm -f "$cache/$name.ppm"
}
make_picture plasma-5640x3172-progressive 5640x3172 -progressive
make_picture plasma-5120x2880-baseline 5120x2880
make_picture plasma-1920x1080-baseline 1920x1080

elephants=$cache/Elephants_5640x3172.jpg
mate_background "$elephants"

bench_work

# A folder with its own copy of solvane, its settings and an images folder holding only the
# picture, so that the run's choice is that picture.
prepare() {  # name, picture, Apply
  mkdir -p "$work/$1/images"
  cp "$2" "$work/$1/images/"
  solvane_folder "$work/$1" "$work/$1/images" "$3" ''
}

# The targets of a run against its floor, decoding alone + writing alone.
floor_targets() {  # results file
  local ratio run_kib decode_kib
  ratio=$(result "$1" 'ratio_to_limit')
  run_kib=$(result "$1" 'peak_kib["solvane"]')
  decode_kib=$(result "$1" 'peak_kib["decoding alone"]')
  echo "targets: run <= 1.05 x limit ($ratio): $(verdict "$ratio <= 1.05");" \
       "peak $((run_kib / 1024)) MiB <= decoding alone $((decode_kib / 1024)) MiB + 8 MiB:" \
       "$(verdict "$run_kib <= $decode_kib + 8192")"
}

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
  "solvane": $(solvane_command "$dir"),
  "solvane, no syncs": {"argv": ["$dir/solvane"],
                        "env": {"HOME": "$dir/home", "LD_PRELOAD": "$no_sync"},
                        $headless_vars},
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
  floor_targets "$dir/results.json"
  echo
done

# --- 4. PNG pictures, their rows streamed, against their floor --------------------------------
make_png() {  # name, size, ImageMagick options...
  local name=$1 size=$2
  shift 2
  [ -f "$cache/$name.png" ] && return
  echo "making $name ($size)..." >&2
  plasma "$size" "png:$cache/$name.png.part" "$@"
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
  "solvane": $(solvane_command "$dir"),
  "decoding alone": {"argv": ["$decode_alone", "$picture"]},
  "writing alone": {"argv": ["$write_alone", "$dir/written.bmp", "$size"]}
 }}
JSON
  env -u DISPLAY python3 bench/paired.py "$dir/plan.json"
  # Red, green, blue of every pixel, top row first, from the bitmap and from pngtopnm.
  cmp -s <(/usr/bin/convert "$dir/wallpaper.bmp" -depth 8 rgb:-) \
    <(pngtopnm -mix -background=black "$picture" 2>/dev/null | /usr/bin/convert ppm:- -depth 8 rgb:-) ||
    echo "warning: the wallpaper bitmap's pixels differ from pngtopnm's" >&2
  floor_targets "$dir/results.json"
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
  "solvane": $(solvane_command "$dir"),
  "cp": {"argv": ["cp", "$big_bmp", "$dir/copy.bmp"]}
 }}
JSON
env -u DISPLAY python3 bench/paired.py "$dir/plan.json"
cmp -s "$dir/wallpaper.bmp" "$big_bmp" || echo "warning: the wallpaper bitmap differs from its source" >&2
echo "(a BMP picture is read whole and written whole: its peak memory is the picture's size)"

# --- 2. the bare X root against the tools that set it -----------------------------------------
start_xvfb 1920x1080
dir=$(prepare x-root "$elephants" 1)
mkdir -p "$dir/peers"
cat >"$dir/plan.json" <<JSON
{"title": "Elephants 5640x3172 progressive, centred on a 1920x1080 X root",
 "warmups": $warmups, "rounds": $rounds, "results": "$dir/results.json",
 "subject": "solvane", "peers": ["feh --bg-center", "xwallpaper --center", "hsetroot -center",
                                 "nitrogen --set-centered"],
 "commands": {
  "solvane": $(solvane_command "$dir" "$display"),
  "feh --bg-center": $(peer_command "$dir/peers" feh --no-fehbg --bg-center "$elephants"),
  "xwallpaper --center": $(peer_command "$dir/peers" xwallpaper --center "$elephants"),
  "hsetroot -center": $(peer_command "$dir/peers" hsetroot -center "$elephants"),
  "nitrogen --set-centered": $(peer_command "$dir/peers" nitrogen --set-centered "$elephants")
 }}
JSON
python3 bench/paired.py "$dir/plan.json"
fastest=$(result "$dir/results.json" 'max(ratio_to_peer.values())')
less_memory=$(result "$dir/results.json" 'all(peak_kib["solvane"] < v for k, v in peak_kib.items() if k != "solvane")')
echo "targets: no slower than the fastest peer ($fastest): $(verdict "$fastest <= 1.00");" \
     "less peak memory than each: $( [ "$less_memory" = True ] && echo met || echo MISSED)"
