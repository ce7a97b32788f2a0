#!/usr/bin/env bash
# Times whole solvane runs that turn real wallpapers into the wallpaper bitmap, side by side
# with djpeg -bmp and ImageMagick's convert on the same file, and a run from a large BMP
# source against cp. Prints the median wall times, their ratios and the peak memory of each.
# A benchmark, not a test: nothing here fails on a slow result.
#
# The pictures come from Debian's wallpaper packages, fetched once into bench/cache/.
# RUNS (default 15) sets the runs per command.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
cache=$root/bench/cache
runs=${RUNS:-15}

# Tools of the comparison, installed when missing.
source scripts/packages.sh
install_missing hyperfine libjpeg-turbo-progs imagemagick time python3-minimal

bash scripts/build >/dev/null

# The pictures: a progressive and a baseline JPEG of wallpaper size.
mkdir -p "$cache/debs" "$cache/files"
fetch() {  # package, path inside it, name in the cache
  local package=$1 inside=$2 name=$3
  [ -f "$cache/files/$name" ] && return
  if ! ls "$cache/debs/${package}"_*.deb >/dev/null 2>&1; then
    (cd "$cache/debs" && apt-get download "$package" >/dev/null 2>&1) ||
      { $sudo apt-get update -qq && (cd "$cache/debs" && apt-get download "$package"); }
  fi
  local unpacked=$cache/unpacked/$package
  [ -d "$unpacked" ] || { mkdir -p "$unpacked" && dpkg-deb -x "$cache/debs/${package}"_*.deb "$unpacked"; }
  cp "$unpacked/$inside" "$cache/files/$name"
}
fetch mate-backgrounds usr/share/backgrounds/mate/abstract/Elephants_5640x3172.jpg \
  elephants-5640x3172-progressive.jpg
fetch plasma-workspace-wallpapers usr/share/wallpapers/SafeLanding/contents/images/5120x2880.jpg \
  safelanding-5120x2880-baseline.jpg

work=$cache/run
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT

# A folder with its own copy of solvane, its settings and an images folder holding only the
# picture, so that the run's choice is that picture.
prepare() {  # name, picture
  local dir=$work/$1
  mkdir -p "$dir/images" "$dir/home"
  cp build/solvane "$dir/solvane"
  cp "$2" "$dir/images/"
  printf '[Images]\nSaveFile=%s\nImgDir=%s\nTileWall=0\nApply=0\n' \
    "$dir/wallpaper.bmp" "$dir/images" >"$dir/Solvane.ini"
  echo "$dir"
}

median_ms() {  # hyperfine JSON, command index
  python3 -c 'import json,sys; r=json.load(open(sys.argv[1]))["results"][int(sys.argv[2])]; print("%.1f" % (r["median"]*1000))' "$1" "$2"
}

peak_kib() {  # command...: the largest maximum resident set size of three runs, in KiB
  local best=0 kib
  for _ in 1 2 3; do
    /usr/bin/time -o "$work/rss" -f '%M' "$@" >/dev/null 2>&1
    kib=$(tail -n1 "$work/rss")
    ((kib > best)) && best=$kib
  done
  echo "$best"
}

verdict() { python3 -c 'import sys; print("met" if eval(sys.argv[1]) else "missed")' "$1"; }

ratio() { python3 -c 'import sys; print("%.3f" % (float(sys.argv[1]) / float(sys.argv[2])))' "$1" "$2"; }

printf '%-40s %-14s %10s %8s %10s\n' picture command median_ms ratio peak_MiB
report() {  # picture label, command label, median, reference median, peak KiB
  printf '%-40s %-14s %10s %8s %10.1f\n' "$1" "$2" "$3" "$(ratio "$3" "$4")" \
    "$(python3 -c 'import sys; print(int(sys.argv[1]) / 1024)' "$5")"
}

for picture in "$cache/files/elephants-5640x3172-progressive.jpg" \
               "$cache/files/safelanding-5120x2880-baseline.jpg"; do
  name=$(basename "$picture")
  dir=$(prepare "${name%.jpg}" "$picture")
  solvane=(env -u DISPLAY "HOME=$dir/home" "$dir/solvane")
  djpeg_cmd=(djpeg -bmp -outfile "$dir/djpeg.bmp" "$picture")
  convert_cmd=(/usr/bin/convert "$picture" "BMP3:$dir/convert.bmp")
  hyperfine -N --style none --warmup 2 --runs "$runs" --export-json "$dir/times.json" \
    "${solvane[*]}" "${djpeg_cmd[*]}" "${convert_cmd[*]}" >/dev/null 2>>"$work/hyperfine.log"
  # The wallpaper bitmap holds djpeg's pixels: both write 54 header bytes, then the rows.
  if ! cmp -s <(tail -c +55 "$dir/wallpaper.bmp") <(tail -c +55 "$dir/djpeg.bmp"); then
    echo "warning: $name: solvane's pixels differ from djpeg's" >&2
  fi
  solvane_ms=$(median_ms "$dir/times.json" 0)
  djpeg_ms=$(median_ms "$dir/times.json" 1)
  solvane_kib=$(peak_kib "${solvane[@]}")
  djpeg_kib=$(peak_kib "${djpeg_cmd[@]}")
  report "$name" solvane "$solvane_ms" "$djpeg_ms" "$solvane_kib"
  report "$name" "djpeg -bmp" "$djpeg_ms" "$djpeg_ms" "$djpeg_kib"
  report "$name" convert "$(median_ms "$dir/times.json" 2)" "$djpeg_ms" "$(peak_kib "${convert_cmd[@]}")"
  budget_kib=$((djpeg_kib + $(stat -c %s "$picture") / 1024))
  echo "  targets: time <= 1.05 x djpeg: $(verdict "$solvane_ms <= 1.05 * $djpeg_ms");" \
       "peak $solvane_kib KiB <= djpeg + file = $budget_kib KiB: $(verdict "$solvane_kib <= $budget_kib")"
done

# A BMP source passes through without per-pixel work: compare with copying the file. The
# source is the first run's wallpaper bitmap, so that the result must equal it byte for byte.
big_bmp=$cache/files/elephants-5640x3172.bmp
cp "$work/elephants-5640x3172-progressive/wallpaper.bmp" "$big_bmp"
name=$(basename "$big_bmp")
dir=$(prepare "${name%.bmp}" "$big_bmp")
solvane=(env -u DISPLAY "HOME=$dir/home" "$dir/solvane")
cp_cmd=(cp "$big_bmp" "$dir/copy.bmp")
hyperfine -N --style none --warmup 2 --runs "$runs" --export-json "$dir/times.json" \
  "${solvane[*]}" "${cp_cmd[*]}" >/dev/null 2>>"$work/hyperfine.log"
cmp -s "$dir/wallpaper.bmp" "$big_bmp" || echo "warning: $name: the wallpaper bitmap differs" >&2
solvane_ms=$(median_ms "$dir/times.json" 0)
cp_ms=$(median_ms "$dir/times.json" 1)
report "$name" solvane "$solvane_ms" "$cp_ms" "$(peak_kib "${solvane[@]}")"
report "$name" cp "$cp_ms" "$cp_ms" "$(peak_kib "${cp_cmd[@]}")"
echo "  target: time <= 1.3 x cp: $(verdict "$solvane_ms <= 1.3 * $cp_ms")"
