"""The benchmarks' data: an attendance table of N rows, the same rows every
time (fixed seed), and a table holding one long text value.

    python3 bench/make_attendance.py sqlite FILE N [LONG_BYTES]
    python3 bench/make_attendance.py pg-copy N       # COPY text on stdout
    python3 bench/make_attendance.py pg-long BYTES   # COPY text of the long row

attendance (id, emp_no, name, work_date, punch_time, hours, rate, note):
2,000 employees, one row per employee and day; the name is 2-3 characters,
all in code page 950; a fifth of the notes are NULL, the others mix Chinese
and ASCII. longtext (id, body): one row whose body is LONG_BYTES of UTF-8.
"""
import datetime
import random
import sqlite3
import sys

SEED = 20240601
EMPLOYEES = 2000
SURNAMES = "陳林黃張李王吳劉蔡楊許鄭謝郭洪曾邱廖賴周徐蘇葉莊呂江何蕭羅高潘簡朱鍾彭游詹胡施沈余盧梁趙顏柯翁魏孫戴范方宋鄧"
GIVEN = "志明美玲淑芬家豪俊傑怡君雅婷建宏宗翰佩珊冠宇承恩心如嘉文彬欣妤子涵柏翔靜宜國華秀英麗娟玉蘭金龍正雄"
NOTES = ["遲到 {n} 分鐘", "加班申請 OT-{y}-{n:04d}", "補打卡(忘記帶卡)", "出差: 新竹廠 {n} 號",
         "請假 {n}h, 已核准", "Late arrival, {n} min", "外出洽公 client #{n}", "早退 {n} 分, 主管同意"]
DDL_SQLITE = """CREATE TABLE attendance (id INTEGER NOT NULL, emp_no VARCHAR(10), name VARCHAR(10),
  work_date DATE, punch_time TIMESTAMP, hours DECIMAL(10,2), rate DOUBLE, note VARCHAR(60))"""
LONG_PIECE = "第{:07d}段 考勤紀錄 attendance log line, 打卡正常;\n"


def employees(rnd):
    out = []
    for e in range(EMPLOYEES):
        given = "".join(rnd.choice(GIVEN) for _ in range(rnd.choice((1, 2, 2))))
        out.append(("E%06d" % (100001 + e), rnd.choice(SURNAMES) + given, rnd.randrange(26400, 96000, 100) / 240))
    return out


def rows(n):
    rnd = random.Random(SEED)
    staff = employees(rnd)
    start = datetime.date(2023, 1, 2)
    for i in range(n):
        emp_no, name, monthly = staff[i % EMPLOYEES]
        day = start + datetime.timedelta(days=i // EMPLOYEES)
        evening = rnd.random() < 0.5
        second = rnd.randrange(17 * 3600, 21 * 3600) if evening else rnd.randrange(7 * 3600, 9 * 3600 + 1800)
        punch = "%s %02d:%02d:%02d" % (day.isoformat(), second // 3600, second // 60 % 60, second % 60)
        hours = rnd.randrange(0, 49) * 25
        note = None
        if rnd.random() >= 0.2:
            note = rnd.choice(NOTES).format(n=rnd.randrange(1, 999), y=day.year)
        yield (i + 1, emp_no, name, day.isoformat(), punch, "%d.%02d" % (hours // 100, hours % 100),
               round(monthly, 6), note)


def long_body(size):
    parts, length, i = [], 0, 0
    while length < size:
        piece = LONG_PIECE.format(i)
        parts.append(piece)
        length += len(piece.encode())
        i += 1
    return "".join(parts).encode()[:size].decode(errors="ignore")


def main():
    mode = sys.argv[1]
    if mode == "sqlite":
        db = sqlite3.connect(sys.argv[2])
        db.execute("PRAGMA journal_mode = OFF")
        db.execute("PRAGMA synchronous = OFF")
        db.execute(DDL_SQLITE)
        db.executemany("INSERT INTO attendance VALUES (?, ?, ?, ?, ?, ?, ?, ?)", rows(int(sys.argv[3])))
        db.execute("CREATE TABLE longtext (id INTEGER, body TEXT)")
        db.execute("INSERT INTO longtext VALUES (1, ?)", (long_body(int(sys.argv[4]) if len(sys.argv) > 4 else 0),))
        db.commit()
    elif mode == "pg-copy":
        out = sys.stdout
        for r in rows(int(sys.argv[2])):
            out.write("\t".join("\\N" if v is None else str(v) for v in r) + "\n")
    elif mode == "pg-long":
        sys.stdout.write("1\t" + long_body(int(sys.argv[2])).replace("\\", "\\\\").replace("\n", "\\n") + "\n")
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
