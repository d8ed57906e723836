"""Disk a command takes while it runs beyond its output: the files it holds
open for writing, sampled through /proc every few milliseconds (named or
not, so temporaries without a name count too).

    python3 bench/temp_disk.py OUTPUT COMMAND [ARG ...]

Prints the peak of the blocks held by the open writable files that were
not in the output's folder before the run (the database there is left
out), the output's size at the end, and their difference: the extra disk
the run needed.
"""
import os
import subprocess
import sys
import time


def writable_files(pid, before):
    held = {}
    fds = f"/proc/{pid}/fd"
    try:
        names = os.listdir(fds)
    except OSError:
        return held
    for fd in names:
        try:
            flags = None
            with open(f"/proc/{pid}/fdinfo/{fd}") as info:
                for line in info:
                    if line.startswith("flags:"):
                        flags = int(line.split()[1], 8)
            if flags is None or flags & 3 == 0:  # O_RDONLY
                continue
            st = os.stat(f"{fds}/{fd}")
        except OSError:
            continue
        if (st.st_mode & 0o170000) == 0o100000 and (st.st_dev, st.st_ino) not in before:
            held[(st.st_dev, st.st_ino)] = st.st_blocks * 512
    return held


def main():
    output, argv = sys.argv[1], sys.argv[2:]
    # Files already in the output's folder (the database, an old output)
    # are not the run's.
    folder = os.path.dirname(os.path.abspath(output))
    before = set()
    for name in os.listdir(folder):
        st = os.stat(os.path.join(folder, name))
        before.add((st.st_dev, st.st_ino))
    proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    peak = 0
    while proc.poll() is None:
        peak = max(peak, sum(writable_files(proc.pid, before).values()))
        time.sleep(0.003)
    if proc.returncode != 0:
        sys.exit(f"temp_disk: {argv[0]} failed ({proc.returncode})")
    final = os.stat(output).st_blocks * 512
    print(f"peak held {peak / 2**20:.1f} MiB, output {final / 2**20:.1f} MiB, "
          f"extra {max(0, peak - final) / 2**20:.1f} MiB")


if __name__ == "__main__":
    main()
