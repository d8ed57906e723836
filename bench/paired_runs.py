"""Runs the export benchmarks that bench/run.sh has prepared and prints the
results as Markdown.

    python3 bench/paired_runs.py WORK BUILD RUNS DATABASE...

DATABASE is sqlite or postgresql; WORK holds what run.sh wrote there (the
settings files, big.db, pg.env, run.env). Each case is a group of
commands run alternately: one warm-up round (its outputs are compared),
then RUNS rounds, each starting one command later than the one before, so
that no command always runs first or after the same neighbour. Times are
wall-clock medians; ratios are those of the medians, with the range of the
per-round ratios after them; CPU is user + system time of the process (for
PostgreSQL the server's share is not in it). Peak memory is the maximum
resident set size that wait4 reports, the figure /usr/bin/time -v prints.
"""
import filecmp
import os
import shlex
import statistics
import subprocess
import sys
import time

ALL = "SELECT id, emp_no, name, work_date, punch_time, hours, rate, note FROM attendance ORDER BY id"
CUT = ALL + " LIMIT 65535"
LONG = "SELECT id, body FROM longtext"


def env_file(path):
    values = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            key, _, value = line.rstrip("\n").partition("=")
            if key:
                values[key] = value
    return values


class Command:
    def __init__(self, name, argv, output, stdout=False):
        self.name, self.argv, self.output, self.stdout = name, argv, output, stdout
        self.wall, self.cpu, self.rss = [], [], []

    def run(self, record=True):
        out = open(self.output, "wb") if self.stdout else subprocess.DEVNULL
        err = open(self.output + ".err", "wb")
        start = time.perf_counter()
        proc = subprocess.Popen(self.argv, stdout=out, stderr=err, stdin=subprocess.DEVNULL)
        _, status, usage = os.wait4(proc.pid, 0)
        wall = time.perf_counter() - start
        proc.returncode = os.waitstatus_to_exitcode(status)
        err.close()
        if self.stdout:
            out.close()
        if proc.returncode != 0:
            with open(self.output + ".err", encoding="utf-8", errors="replace") as f:
                message = f.read().strip()
            sys.exit(f"paired_runs: {self.name} failed ({proc.returncode}): {shlex.join(self.argv)}\n{message}")
        if record:
            self.wall.append(wall)
            self.cpu.append(usage.ru_utime + usage.ru_stime)
            self.rss.append(usage.ru_maxrss / 1024)


class Case:
    def __init__(self, db, title, commands, prepare):
        self.db, self.title, self.prepare = db, title, prepare
        self.commands = {c.name: c for c in commands}

    def run(self, runs):
        order = list(self.commands.values())
        self.prepare.run(record=False)
        for c in order:
            c.run(record=False)
        for r in range(runs):
            shift = r % len(order)
            for c in order[shift:] + order[:shift]:
                c.run()

    def median(self, name):
        return statistics.median(self.commands[name].wall)

    def ratio(self, name, reference):
        a, b = self.commands[name].wall, self.commands[reference].wall
        pairs = [x / y for x, y in zip(a, b)]
        return statistics.median(a) / statistics.median(b), min(pairs), max(pairs)

    def same_output(self, name, reference):
        a, b = self.commands[name].output, self.commands[reference].output
        if filecmp.cmp(a, b, shallow=False):
            return "same bytes"
        with open(a, "rb") as fa, open(b, "rb") as fb:
            for n, (la, lb) in enumerate(zip(fa, fb), 1):
                if la != lb:
                    return f"differs from line {n}"
        return "differs in length"


def main():
    work, build, runs, dbs = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4:]
    fmt = env_file(os.path.join(work, "run.env"))
    export = os.path.join(build, "qtool-export")
    yardstick = os.path.join(build, "bench", "bench_yardstick")
    style = ["--date", fmt["DATE"], "--time", fmt["TIME"], "--am", fmt["AM"], "--pm", fmt["PM"]]
    os.makedirs(os.path.join(work, "out"), exist_ok=True)

    cases = []
    for db in dbs:
        pg = db == "postgresql"
        user = "postgres" if pg else ""
        settings = {"ODBC": f"{db}-odbc.ini", "default": f"{db}.ini"}
        # The yardstick connects to the data source that start-up registers
        # (both databases under the program's one alias, in turn).
        dsn = "QOVA"
        register = Command("register", [export, "--settings", os.path.join(work, settings["ODBC"]), "--query",
                                        "SELECT 1", "--format", "txt", "-o", os.path.join(work, "out", "register.txt")],
                           os.path.join(work, "out", "register.txt"))
        if pg:
            env = env_file(os.path.join(work, "pg.env"))
            psql = ["psql", "-X", "-q", "-h", env["HOST"], "-p", env["PORT"], "-U", "postgres", "-d", "qova"]
        titles = (("text", ALL, "txt"), ("worksheet", CUT, "xls"), ("long", LONG, "txt"))
        for title, sql, kind in titles if int(fmt["LONG_BYTES"]) > 0 else titles[:2]:
            out = lambda name, ext="txt": os.path.join(work, "out", f"{db}-{title}-{name.replace(' ', '-')}.{ext}")
            commands = [Command("yardstick", [yardstick, *style, dsn, user, "", sql, out("yardstick")],
                                out("yardstick"))]
            if title == "text":
                commands.append(Command("yardstick getdata", [yardstick, "--getdata", *style, dsn, user, "", sql,
                                                              out("getdata")], out("getdata")))
            if pg:
                commands.append(Command("psql -A", psql + ["-A", "-F:", "-t", "-c", sql, "-o", out("psql")],
                                        out("psql")))
                commands.append(Command("psql COPY", psql + ["-c", f"COPY ({sql}) TO STDOUT (DELIMITER ':')", "-o",
                                                             out("copy")], out("copy")))
            else:
                commands.append(Command("sqlite3 CLI", ["sqlite3", "-separator", ":", os.path.join(work, "big.db"),
                                                        sql], out("sqlite3"), stdout=True))
            for tag, ini in settings.items():
                target = out(tag, kind)
                commands.append(Command(f"qtool-export {tag}", [export, "--settings", os.path.join(work, ini), "--query",
                                                                sql, "--format", kind, "-o", target], target))
            cases.append(Case("PostgreSQL" if pg else "SQLite", title, commands, register))

    for case in cases:
        print(f"paired_runs: {case.db} {case.title}: {', '.join(case.commands)}", file=sys.stderr, flush=True)
        case.run(runs)
    report(cases, runs, fmt)


def report(cases, runs, fmt):
    native = fmt.get("NATIVE", "")
    rows = []
    verdict = lambda value, limit: "" if limit is None else ("yes" if value <= limit else "**no**")

    def ratio_row(case, what, name, reference, target):
        r, lo, hi = case.ratio(name, reference)
        rows.append(f"| {case.db} | {what} | {name} / {reference} | {r:.2f}× ({lo:.2f}–{hi:.2f}) | "
                    f"{case.median(name):.3f} s / {case.median(reference):.3f} s | "
                    f"{'≤ %.2f×' % target if target else '—'} | {verdict(r, target)} |")

    for case in cases:
        c = case.commands
        cli = "sqlite3 CLI" if case.db == "SQLite" else "psql -A"
        if case.title == "text":
            what = f"text, {int(fmt['ROWS']):,} rows"
            ratio_row(case, what, "qtool-export ODBC", "yardstick", 1.15)
            ratio_row(case, what, "qtool-export default", cli, 1.0)
            ratio_row(case, what, "yardstick getdata", "yardstick", None)
            ratio_row(case, what, cli, "yardstick", None)
            if "psql COPY" in c:
                ratio_row(case, what, "psql COPY", "yardstick", None)
            for name in ("qtool-export ODBC", "qtool-export default"):
                peak = max(c[name].rss)
                rows.append(f"| {case.db} | {what} | peak memory, {name} | {peak:.1f} MB | | < 64 MB | "
                            f"{verdict(peak, 64 - 1e-9)} |")
        elif case.title == "worksheet":
            what = "worksheet, 65,535 rows"
            ratio_row(case, what, "qtool-export ODBC", "yardstick", 1.2)
            ratio_row(case, what, "qtool-export default", cli, 1.0)
        else:
            what = f"one text value of {int(fmt['LONG_BYTES']) / 2**20:g} MB"
            ratio_row(case, what, "qtool-export ODBC", cli, None)
            ratio_row(case, what, "qtool-export default", cli, None)
            ratio_row(case, what, "yardstick", cli, None)

    print(f"Paired runs: {runs} per command after one warm-up, alternating; locale {fmt['LOCALE']}; "
          f"default engine: {native}.")
    print()
    print("| database | case | measure | ratio of medians (range of pairs) | medians | target | met |")
    print("|---|---|---|---|---|---|---|")
    print("\n".join(rows))
    print()
    print("| database | case | command | median wall | median CPU | peak memory | output |")
    print("|---|---|---|---|---|---|---|")
    for case in cases:
        reference = "yardstick"
        for name, c in case.commands.items():
            same = ""
            if name.startswith("qtool-export") and c.output.endswith(".txt") and reference in case.commands:
                same = case.same_output(name, reference) + " as the yardstick's"
            print(f"| {case.db} | {case.title} | {name} | {statistics.median(c.wall):.3f} s | "
                  f"{statistics.median(c.cpu):.3f} s | {max(c.rss):.1f} MB | {same} |")


if __name__ == "__main__":
    main()
