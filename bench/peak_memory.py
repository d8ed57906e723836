"""Peak memory of qtool-export in every format: the maximum resident set
size that wait4 reports for the finished process (the figure
/usr/bin/time -v prints as "Maximum resident set size").

    python3 bench/peak_memory.py EXPORT SETTINGS STATEMENT OUTDIR [RUNS]

EXPORT is the qtool-export binary, SETTINGS its settings file, OUTDIR a
folder for the output files. Each format runs RUNS times (default 3);
the table gives the largest peak, the smallest and the output's size.
The worksheet keeps 65,535 rows but still reads the rest to count them.
"""
import os
import subprocess
import sys
import time


def run(argv):
    err = subprocess.PIPE
    start = time.perf_counter()
    proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err)
    message = proc.stderr.read()
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        sys.exit(f"peak_memory: exit {code}: {argv}\n{message.decode(errors='replace')}")
    return usage.ru_maxrss / 1024, wall


def main():
    export, settings, sql, outdir = sys.argv[1:5]
    runs = int(sys.argv[5]) if len(sys.argv) > 5 else 3
    os.makedirs(outdir, exist_ok=True)
    print("| format | peak RSS (max of runs) | min | output | wall (last run) |")
    print("|---|---|---|---|---|")
    for kind in ("xls", "txt", "xlsx", "csv"):
        out = os.path.join(outdir, f"peak.{kind}")
        peaks, wall = [], 0.0
        for _ in range(runs):
            peak, wall = run([export, "--settings", settings, "--query", sql, "--format", kind, "-o", out])
            peaks.append(peak)
        print(f"| {kind} | {max(peaks):.1f} MiB | {min(peaks):.1f} MiB | {os.path.getsize(out) / 1e6:,.1f} MB | "
              f"{wall:.2f} s |", flush=True)


if __name__ == "__main__":
    main()
