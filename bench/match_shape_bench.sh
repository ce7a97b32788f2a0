#!/usr/bin/env bash
# What MatchShape costs a run: a folder of 100,000 pictures of which 1 in 100 suits the screen
# (portrait pictures, a portrait root of 600x800 on a private Xvfb), one run with MatchShape=1
# against one without, paired and alternating (bench/paired.py). A benchmark, not a test:
# nothing here fails on a slow result.
#
# The pictures are tiny BMP files (4x3 and 3x4), each a hard link to one of a few files, so that
# the folder costs a few files' blocks; every name is still a directory entry of its own, listed
# and opened as any picture is. Then, at 20 frozen clocks (libfaketime), the pictures each run
# opens are counted under strace: at most 64 header reads, and the picture shown.
# ROUNDS (default 11) and WARMUPS (default 2) set the runs.
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"
rounds=${ROUNDS:-11}
pictures=100000
suit_every=100

install_missing python3-minimal xvfb x11-utils strace faketime

bash scripts/build >/dev/null
bench_work "${TMPDIR:-/tmp}/solvane-match-bench.XXXXXX"

# --- the folder -------------------------------------------------------------------------------
echo "making $pictures pictures, 1 in $suit_every portrait..." >&2
python3 - "$work" "$pictures" "$suit_every" <<'PY'
import os, struct, sys
work, count, every = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
def bmp(w, h):
    row = (w * 3 + 3) // 4 * 4
    pixels = (b"\x30\x20\x10" * w + b"\0" * (row - w * 3)) * h
    return (b"BM" + struct.pack("<IHHI", 54 + len(pixels), 0, 0, 54) +
            struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(pixels), 2835, 2835, 0, 0) +
            pixels)
images = os.path.join(work, "images")
os.makedirs(images)
# A file takes at most 65,000 links (ext4): a new source file every 60,000.
links = {}
def source(shape, w, h):
    n = links.get(shape, 0)
    path = os.path.join(work, "%s%d.bmp" % (shape, n // 60000))
    if n % 60000 == 0:
        with open(path, "wb") as f:
            f.write(bmp(w, h))
    links[shape] = n + 1
    return path
for i in range(count):
    # Not in name order: the draw's candidates are sorted, the portrait ones spread among them.
    n = i * 7919 % count
    portrait = i % every == 0
    os.link(source("portrait", 3, 4) if portrait else source("landscape", 4, 3),
            os.path.join(images, "pic%06d.bmp" % n))
PY

with=$(solvane_folder "$work/with-matchshape" "$work/images" 0 'MatchShape=1\n')
without=$(solvane_folder "$work/without" "$work/images" 0 '')

# --- the screen: a portrait root --------------------------------------------------------------
start_xvfb 600x800
cat >"$work/plan.json" <<JSON
{"title": "$pictures pictures, 1 in $suit_every suits a 600x800 screen",
 "warmups": $warmups, "rounds": $rounds, "results": "$work/results.json",
 "subject": "MatchShape=1", "peers": ["without the key"],
 "commands": {
  "MatchShape=1": $(solvane_command "$with" "$display"),
  "without the key": $(solvane_command "$without" "$display")
 }}
JSON
python3 bench/paired.py "$work/plan.json"

# --- the pictures each run opens, at 20 frozen clocks -----------------------------------------
faketime_lib=/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1
opened_counts=()
found=0
for n in $(seq 0 19); do
  seconds=$(( (n * 4273 + 37) % 86400 ))
  clock=$(printf '2026-03-04 %02d:%02d:%02d' $((seconds / 3600)) $((seconds / 60 % 60)) \
    $((seconds % 60)))
  env -u XDG_CURRENT_DESKTOP -u DESKTOP_SESSION -u SWAYSOCK -u WAYLAND_DISPLAY \
    -u DBUS_SESSION_BUS_ADDRESS HOME="$with/home" DISPLAY="$display" TZ=UTC \
    LD_PRELOAD="$faketime_lib" FAKETIME="$clock" FAKETIME_DONT_FAKE_MONOTONIC=1 \
    strace -f -qq -e trace=openat -o "$work/trace" "$with/solvane"
  # Each picture opened: its header read, and the one shown read again to be decoded.
  opened=$(grep -o "$work/images/pic[0-9]*\.bmp" "$work/trace" | sort -u | wc -l)
  opened_counts+=("$opened")
  # A portrait picture is 3 wide: the bitmap's width field.
  width=$(od -An -tu4 -j18 -N4 "$with/wallpaper.bmp" | tr -d ' ')
  [ "$width" = 3 ] && found=$((found + 1))
done
sorted=$(printf '%s\n' "${opened_counts[@]}" | sort -n)
echo "pictures opened by a run with MatchShape=1 at 20 frozen clocks:" \
  "min $(echo "$sorted" | head -1), median $(echo "$sorted" | sed -n 10p)," \
  "max $(echo "$sorted" | tail -1) (bound: 64)"
echo "runs that found a portrait picture: $found of 20" \
  "(with 1 in $suit_every suiting, 64 draws find one in $(python3 -c \
  "print('%.0f%%' % (100 * (1 - (1 - 1 / $suit_every) ** 64)))") of runs)"
