"""Wall time of two commands, paired and alternating in one run: one
warm-up pair, then PAIRS pairs; odd pairs run A first, even pairs B first.

    python3 bench/pairs.py PAIRS 'COMMAND A' 'COMMAND B'

Each command is split as a shell splits words (no shell runs it). Prints
every pair, then the medians of wall and CPU time (user + system), the
median of the per-pair ratios A/B with their range, and each command's
peak memory (maximum resident set size from wait4, what /usr/bin/time -v
prints).
"""
import os
import shlex
import statistics
import subprocess
import sys
import time


def run(argv):
    start = time.perf_counter()
    proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"pairs: {argv} failed")
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024


def main():
    pairs = int(sys.argv[1])
    a, b = shlex.split(sys.argv[2]), shlex.split(sys.argv[3])
    run(a), run(b)
    rows = []
    print("| pair | first | A wall | A CPU | B wall | B CPU | A/B |")
    print("|---|---|---|---|---|---|---|")
    for i in range(pairs):
        if i % 2 == 0:
            ra, rb = run(a), run(b)
        else:
            rb, ra = run(b), run(a)
        rows.append((ra, rb))
        print(f"| {i + 1} | {'A' if i % 2 == 0 else 'B'} | {ra[0]:.3f} s | {ra[1]:.3f} s | {rb[0]:.3f} s | "
              f"{rb[1]:.3f} s | {ra[0] / rb[0]:.3f}× |", flush=True)
    ratios = [ra[0] / rb[0] for ra, rb in rows]
    print()
    print(f"median ratio {statistics.median(ratios):.3f}× (range {min(ratios):.3f}–{max(ratios):.3f}); "
          f"median wall A {statistics.median(r[0][0] for r in rows):.3f} s, "
          f"B {statistics.median(r[1][0] for r in rows):.3f} s; "
          f"median CPU A {statistics.median(r[0][1] for r in rows):.3f} s, "
          f"B {statistics.median(r[1][1] for r in rows):.3f} s; "
          f"peak A {max(r[0][2] for r in rows):.1f} MiB, B {max(r[1][2] for r in rows):.1f} MiB")


if __name__ == "__main__":
    main()
