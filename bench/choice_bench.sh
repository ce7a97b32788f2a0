#!/usr/bin/env bash
# Times the image choice in whole runs against their floors. A benchmark, not a test: nothing
# here fails on a slow result; it prints the figures and whether each target is met.
#
# 1. NoRepeat over 1,000,000 pictures (16 x 16 JPEG files of 20-byte names in one folder, so
#    that the choice is what is timed),
#    paired and alternating: the plain run, NoRepeat starting a round (no Solvane.shown), and
#    NoRepeat with half the round shown (every other picture). Targets: each NoRepeat run at
#    most 1.2 x the plain run (median of the paired ratios), its peak RSS at most the plain
#    run's + 16 MiB.
# 2. Subfolders over 10,000 folders (the image folder, 99 below it, 100 below each of those;
#    each folder 2 pictures and 8 other files): solvane with Subfolders=1 against a bare
#    recursive getdents64 walk (bench/walk_alone.cpp). Target: at most 1.1 x the walk.
#
# The folders are made once into ${XDG_CACHE_HOME:-~/.cache}/solvane-bench.
# ROUNDS (default 15) and WARMUPS (default 2) set the runs.
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"
rounds=${ROUNDS:-15}

install_missing python3-minimal libjpeg-turbo-progs

bash scripts/build >/dev/null
walk_alone=$root/build/bench/walk_alone

# --- the folders ----------------------------------------------------------------------------
many=$cache/pictures-1000000
tree=$cache/folders-10000
mkdir -p "$cache"
# Every picture a link to one small JPEG (16 x 16, a few hundred bytes), so that a million of
# them take a million names and no more room: ext4 takes 65,000 links to a file, so there are
# a few such files, outside the folders.
if [ ! -f "$cache/tiny.jpg" ]; then
  python3 -c 'import sys; sys.stdout.buffer.write(b"P6\n16 16\n255\n" + bytes(
    (x * 16 + c * 80 + y * 5) % 256 for y in range(16) for x in range(16) for c in range(3)))' \
    >"$cache/tiny.ppm"
  cjpeg -outfile "$cache/tiny.jpg" "$cache/tiny.ppm"
  rm -f "$cache/tiny.ppm"
fi
python3 - "$cache" "$many" "$tree" <<'PY'
import os, shutil, sys
cache, many, tree = sys.argv[1:]
sources = os.path.join(cache, "tiny-links")
os.makedirs(sources, exist_ok=True)
count = [0]
def picture(path, group):
    source = os.path.join(sources, "%s-%d.jpg" % (group, count[0] // 60000))
    if not os.path.exists(source):
        shutil.copyfile(os.path.join(cache, "tiny.jpg"), source)
    os.link(source, path)
    count[0] += 1
if not os.path.exists(os.path.join(many, "done")):
    print("making %s..." % many, file=sys.stderr)
    shutil.rmtree(many, ignore_errors=True)
    os.makedirs(many)
    for i in range(1000000):
        # Not in name order on disk.
        picture(os.path.join(many, "holiday-%07d.jpg" % ((i * 7919) % 1000000)), "many")
    open(os.path.join(many, "done"), "w").close()
count[0] = 0
if not os.path.exists(os.path.join(tree, "done")):
    print("making %s..." % tree, file=sys.stderr)
    shutil.rmtree(tree, ignore_errors=True)
    def fill(folder):
        os.makedirs(folder)
        for i in range(10):
            if i < 2:
                picture(os.path.join(folder, "photo-%d.jpg" % i), "tree")
            else:
                open(os.path.join(folder, "notes-%d.txt" % i), "w").close()
    fill(tree)
    for a in range(99):
        fill(os.path.join(tree, "album-%02d" % a))
        for b in range(100):
            fill(os.path.join(tree, "album-%02d" % a, "day-%03d" % b))
    open(os.path.join(tree, "done"), "w").close()
PY

bench_work

prepare() {  # name, image folder, other settings lines
  solvane_folder "$work/$1" "$2" 0 "$3"
}

# --- 1. NoRepeat over a million pictures ------------------------------------------------------
plain=$(prepare plain "$many" '')
fresh=$(prepare norepeat-fresh "$many" 'NoRepeat=1\n')
half=$(prepare norepeat-half "$many" 'NoRepeat=1\n')
python3 - "$work/half.shown" <<'PY'
import sys
with open(sys.argv[1], "w", newline="") as out:
    out.write("Solvane shown pictures 1\n")
    for i in range(0, 1000000, 2):
        out.write("holiday-%07d.jpg\n" % i)
PY
cat >"$work/norepeat.json" <<JSON
{"title": "NoRepeat over 1,000,000 pictures", "warmups": $warmups, "rounds": $rounds,
 "results": "$work/norepeat-results.json",
 "commands": {
  "plain": $(solvane_command "$plain"),
  "NoRepeat, a new round": {"argv": ["$fresh/solvane"], "env": {"HOME": "$fresh/home"},
                            "before": ["rm", "-f", "$fresh/Solvane.shown"], $headless_vars},
  "NoRepeat, half shown": {"argv": ["$half/solvane"], "env": {"HOME": "$half/home"},
                           "before": ["cp", "$work/half.shown", "$half/Solvane.shown"],
                           $headless_vars}
 }}
JSON
python3 bench/paired.py "$work/norepeat.json"
plain_kib=$(result "$work/norepeat-results.json" 'peak_kib["plain"]')
for name in "NoRepeat, a new round" "NoRepeat, half shown"; do
  # The paired ratios of the same run, round by round.
  ratio=$(result "$work/norepeat-results.json" \
    "__import__('statistics').median(a / b for a, b in zip(times_ms['$name'], times_ms['plain']))")
  kib=$(result "$work/norepeat-results.json" "peak_kib['$name']")
  echo "targets: $name <= 1.2 x plain (median of paired ratios $ratio): $(verdict "$ratio <= 1.2");" \
       "peak $((kib / 1024)) MiB <= plain $((plain_kib / 1024)) MiB + 16 MiB:" \
       "$(verdict "$kib <= $plain_kib + 16384")"
done
echo

# --- 2. Subfolders over 10,000 folders --------------------------------------------------------
sub=$(prepare subfolders "$tree" 'Subfolders=1\n')
cat >"$work/subfolders.json" <<JSON
{"title": "Subfolders over 10,000 folders", "warmups": $warmups, "rounds": $rounds,
 "results": "$work/subfolders-results.json", "subject": "solvane", "peers": ["bare walk"],
 "commands": {
  "solvane": $(solvane_command "$sub"),
  "bare walk": {"argv": ["$walk_alone", "$tree"]}
 }}
JSON
python3 bench/paired.py "$work/subfolders.json"
ratio=$(result "$work/subfolders-results.json" 'ratio_to_peer["bare walk"]')
echo "target: Subfolders <= 1.1 x the bare walk ($ratio): $(verdict "$ratio <= 1.1")"
