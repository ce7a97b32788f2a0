#!/usr/bin/env bash
# Times a run over a HEIC, an AVIF and a JPEG XL photo against each format's own decoder: a
# benchmark, not a test; it prints the figures.
#
# One photo-like picture of 4032x3024 (a phone's 12 megapixels: ImageMagick plasma:fractal with
# blur and noise), coded by heif-enc -q 80, avifenc -s 6 and cjxl -d 1. For each, paired and
# alternating: solvane's whole run (Extensions naming the format; the wallpaper bitmap is 36 MB)
# against heif-convert to PNG and to Y4M (its decoding without the RGB conversion and PNG's
# deflate), avifdec to PNG (uncompressed) and to Y4M, djxl to PPM on all processors and on one.
# solvane decodes on one: libheif's own threads for HEIC aside, and JPEG XL through libjxl's
# portable code (wallpaper/jxl_image.cpp), which djxl does not use.
#
# Pictures are made once into ${XDG_CACHE_HOME:-~/.cache}/solvane-bench. ROUNDS (default 11)
# and WARMUPS (default 2) set the runs.
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"
rounds=${ROUNDS:-11}

install_missing imagemagick python3-minimal libheif-examples libavif-bin libjxl-tools

bash scripts/build >/dev/null

mkdir -p "$cache"
photo=$cache/plasma-4032x3024
if [ ! -f "$photo.jxl" ]; then
  echo "making the photo (4032x3024) and its HEIC, AVIF and JPEG XL..." >&2
  plasma 4032x3024 "$photo.png" -define png:color-type=2
  heif-enc -q 80 "$photo.png" -o "$photo.heic" >/dev/null
  avifenc -s 6 "$photo.png" "$photo.avif" >/dev/null
  cjxl -d 1 "$photo.png" "$photo.jxl.part" >/dev/null 2>&1
  mv "$photo.jxl.part" "$photo.jxl"
fi

bench_work

# A folder with its own copy of solvane and its settings, the one picture in its images.
prepare() {  # format
  mkdir -p "$work/$1/images" "$work/$1/out"
  cp "$photo.$1" "$work/$1/images/"
  solvane_folder "$work/$1" "$work/$1/images" 0 "Extensions=$1\n"
}

bench() {  # format, title, peers as JSON members
  local dir
  dir=$(prepare "$1")
  local peers
  peers=$(python3 -c 'import json,sys; print(json.dumps(list(json.loads("{" + sys.argv[1] + "}"))))' "$3")
  cat >"$dir/plan.json" <<JSON
{"title": "$2", "warmups": $warmups, "rounds": $rounds, "results": "$dir/results.json",
 "subject": "solvane", "peers": $peers,
 "commands": {
  "solvane": $(solvane_command "$dir"),
  $3
 }}
JSON
  python3 bench/paired.py "$dir/plan.json"
  echo
}

d=$work/heic/out
bench heic "HEIC 4032x3024 (heif-enc -q 80)" "
  \"heif-convert to PNG\": {\"argv\": [\"heif-convert\", \"--quiet\", \"$photo.heic\", \"$d/o.png\"]},
  \"heif-convert to Y4M\": {\"argv\": [\"heif-convert\", \"--quiet\", \"$photo.heic\", \"$d/o.y4m\"]}"
d=$work/avif/out
bench avif "AVIF 4032x3024 (avifenc -s 6)" "
  \"avifdec to PNG\": {\"argv\": [\"avifdec\", \"--png-compress\", \"0\", \"$photo.avif\", \"$d/o.png\"]},
  \"avifdec to Y4M\": {\"argv\": [\"avifdec\", \"$photo.avif\", \"$d/o.y4m\"]}"
d=$work/jxl/out
bench jxl "JPEG XL 4032x3024 (cjxl -d 1)" "
  \"djxl to PPM\": {\"argv\": [\"djxl\", \"$photo.jxl\", \"$d/o.ppm\"]},
  \"djxl to PPM, 1 thread\": {\"argv\": [\"djxl\", \"--num_threads=1\", \"$photo.jxl\", \"$d/o.ppm\"]}"
