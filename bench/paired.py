#!/usr/bin/env python3
"""Paired, alternating timing of commands: each round runs every command once, the order turning
from round to round, so that a slow moment of the machine falls on all of them alike.

Reads a JSON description from the file named by its one argument:
  {"title": ..., "warmups": 2, "rounds": 11,
   "commands": {"name": {"argv": [...], "env": {...}, "before": [...]}, ...},
   "limit": ["decoding alone", "writing alone"] (optional: their sum per round is the limit),
   "subject": "solvane", "peers": ["feh", ...] (optional),
   "also": ["solvane, no syncs"] (optional: their ratios to the limit too),
  "results": FILE (optional: the figures as JSON, each command's times round by round too)}
"before" is a command run untimed before each timed run (to reset state).
Each command is started by bench/measure.cpp, which gives its wall time and its peak resident
set size (from wait4). Prints, per command, the median, min and max wall time and the peak
resident set size (the largest of all rounds), then the subject's paired ratios: to the limit (the sum of
the limit's commands in the same round) and to each peer.
"""
import json
import os
import statistics
import subprocess
import sys


MEASURE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "build", "bench",
                       "measure")


def run(job):
    env = dict(os.environ)
    env.update(job.get("env", {}))
    for name in job.get("unset", []):
        env.pop(name, None)
    if job.get("before"):
        subprocess.run(job["before"], env=env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    p = subprocess.run([MEASURE] + job["argv"], env=env, capture_output=True, text=True)
    if p.returncode != 0:
        sys.exit("%s failed (%d): %s" % (" ".join(job["argv"]), p.returncode, p.stderr))
    ns, kib, cpu_ns = p.stdout.split()
    return int(ns) / 1e9, int(kib), int(cpu_ns) / 1e9  # seconds, KiB, seconds


def main():
    plan = json.load(open(sys.argv[1]))
    commands = plan["commands"]
    names = list(commands)
    for _ in range(plan.get("warmups", 2)):
        for name in names:
            run(commands[name])
    times = {name: [] for name in names}
    cpu = {name: [] for name in names}
    peak = {name: 0 for name in names}
    for r in range(plan.get("rounds", 11)):
        order = names[r % len(names):] + names[:r % len(names)]
        for name in order:
            t, rss, c = run(commands[name])
            times[name].append(t)
            cpu[name].append(c)
            peak[name] = max(peak[name], rss)

    print("== %s (%d rounds, paired and alternating)" % (plan["title"], len(times[names[0]])))
    print("%-24s %9s %9s %9s %9s %9s" % ("command", "median_ms", "min_ms", "max_ms", "cpu_ms",
                                         "peak_MiB"))
    for name in names:
        ts = times[name]
        print("%-24s %9.1f %9.1f %9.1f %9.1f %9.1f" % (
            name, statistics.median(ts) * 1e3, min(ts) * 1e3, max(ts) * 1e3,
            statistics.median(cpu[name]) * 1e3, peak[name] / 1024))
    subject = plan.get("subject")
    results = {"peak_kib": peak, "median_ms": {n: statistics.median(times[n]) * 1e3 for n in names},
               "times_ms": {n: [t * 1e3 for t in times[n]] for n in names}}
    if subject and plan.get("limit"):
        sums = [sum(times[n][i] for n in plan["limit"]) for i in range(len(times[subject]))]
        ratios = [s / l for s, l in zip(times[subject], sums)]
        results["ratio_to_limit"] = statistics.median(ratios)
        print("%s / (%s): median of paired ratios %.3f (min %.3f, max %.3f); limit median %.1f ms"
              % (subject, " + ".join(plan["limit"]), statistics.median(ratios), min(ratios),
                 max(ratios), statistics.median(sums) * 1e3))
        cpu_sums = [sum(cpu[n][i] for n in plan["limit"]) for i in range(len(cpu[subject]))]
        cpu_ratios = [s / l for s, l in zip(cpu[subject], cpu_sums)]
        print("  the same in processor time: median of paired ratios %.3f" %
              statistics.median(cpu_ratios))
        for other in plan.get("also", []):
            r = [s / l for s, l in zip(times[other], sums)]
            results.setdefault("also_ratio", {})[other] = statistics.median(r)
            print("%s / the limit: median of paired ratios %.3f" % (other, statistics.median(r)))
    for peer in plan.get("peers", []):
        ratios = [s / p for s, p in zip(times[subject], times[peer])]
        results.setdefault("ratio_to_peer", {})[peer] = statistics.median(ratios)
        print("%s / %s: median of paired ratios %.3f (min %.3f, max %.3f)" % (
            subject, peer, statistics.median(ratios), min(ratios), max(ratios)))
    if plan.get("results"):
        json.dump(results, open(plan["results"], "w"))


if __name__ == "__main__":
    main()
