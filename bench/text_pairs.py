"""Wall time of qtool-export's text export against the sqlite3 shell on the
same statement, paired and alternating in one run.

    python3 bench/text_pairs.py EXPORT SETTINGS DB STATEMENT OUTDIR [PAIRS]

EXPORT is the qtool-export binary, SETTINGS a settings file naming DB
(native SQLite), OUTDIR a folder for both outputs (the same disk for both).
One warm-up pair, then PAIRS pairs (default 7); odd pairs run qtool-export
first, even pairs the shell first. Prints every pair and the median of the
per-pair ratios with their range. CPU is user + system of the process.
"""
import os
import statistics
import subprocess
import sys
import time


def run(argv, stdout_path=None):
    out = open(stdout_path, "wb") if stdout_path else subprocess.DEVNULL
    start = time.perf_counter()
    proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    if stdout_path:
        out.close()
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"text_pairs: {argv} failed")
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024


def main():
    export, settings, db, sql, outdir = sys.argv[1:6]
    pairs = int(sys.argv[6]) if len(sys.argv) > 6 else 7
    os.makedirs(outdir, exist_ok=True)
    qtool = lambda: run([export, "--settings", settings, "--query", sql, "--format", "txt", "-o",
                         os.path.join(outdir, "qtool.txt")])
    shell = lambda: run(["sqlite3", "-separator", ":", db, sql], os.path.join(outdir, "sqlite3.txt"))
    qtool(), shell()
    rows = []
    print("| pair | first | qtool-export wall | CPU | sqlite3 wall | CPU | ratio |")
    print("|---|---|---|---|---|---|---|")
    for i in range(pairs):
        if i % 2 == 0:
            q, s = qtool(), shell()
        else:
            s, q = shell(), qtool()
        rows.append((q, s))
        print(f"| {i + 1} | {'qtool' if i % 2 == 0 else 'sqlite3'} | {q[0]:.3f} s | {q[1]:.3f} s | {s[0]:.3f} s | "
              f"{s[1]:.3f} s | {q[0] / s[0]:.3f}× |", flush=True)
    ratios = [q[0] / s[0] for q, s in rows]
    print()
    print(f"median ratio {statistics.median(ratios):.3f}× (range {min(ratios):.3f}–{max(ratios):.3f}); "
          f"median wall qtool-export {statistics.median(q[0] for q, _ in rows):.3f} s, "
          f"sqlite3 {statistics.median(s[0] for _, s in rows):.3f} s; "
          f"median CPU {statistics.median(q[1] for q, _ in rows):.3f} s / {statistics.median(s[1] for _, s in rows):.3f} s; "
          f"peak qtool-export {max(q[2] for q, _ in rows):.1f} MiB")


if __name__ == "__main__":
    main()
