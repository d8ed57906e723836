#!/usr/bin/env python3
"""Builds the demo attendance database and the two files that sit beside the
program: the settings file qtool.ini and the table descriptions objects.ini.

    python3 demo/make_demo.py --out DIR

Deterministic: the same script always gives the same rows.  Salary is
NUMERIC(10,2) rather than DECIMAL(10,2): the SQLite ODBC driver reports
DECIMAL columns as text, NUMERIC ones as numbers.  The files are
written under temporary names and renamed, so an interrupted run never
leaves a half-written database behind.
"""

import argparse
import datetime
import os
import random
import sqlite3

SEED = 950

SURNAMES = "陳林黃張李王吳劉蔡楊許鄭謝洪郭邱曾廖賴徐周葉蘇莊呂江何蕭羅高"
GIVEN = ["志明", "春嬌", "淑芬", "家豪", "美玲", "俊傑", "雅婷", "建宏", "怡君",
         "宗翰", "佩珊", "冠宇", "欣怡", "承恩", "詩涵", "柏翰", "婉婷", "信宏",
         "秀英", "文雄", "麗華", "國華", "慧君", "子瑜"]

DEPARTMENTS = [
    ("D01", "總經理室", "A0001"),
    ("D02", "人事部", "A0002"),
    ("D03", "財務部", "A0003"),
    ("D04", "生產部", None),
    ("D05", "品管部", "A0005"),
    ("D06", "業務部", None),
    ("D07", "資訊部", "A0007"),
]

# (number, name, paid)
LEAVE_KINDS = [
    (1, "事假", 0), (2, "病假", 1), (3, "特休", 1), (4, "婚假", 1),
    (5, "喪假", 1), (6, "公假", 1), (7, "產假", 1), (8, "補休", 1),
]

REASONS = ["家中有事", "感冒就醫", "出國旅遊", "參加婚禮", "辦理證件",
           "小孩生病", "回診", None, None]

HOLIDAYS = [
    ("2025-01-01", "開國紀念日"), ("2025-01-28", "農曆除夕"),
    ("2025-01-29", "春節"), ("2025-02-28", "和平紀念日"),
    ("2025-04-04", "兒童節"), ("2025-05-01", "勞動節"),
    ("2025-05-31", "端午節"), ("2025-10-06", "中秋節"),
    ("2025-10-10", "國慶日"), ("2026-01-01", "開國紀念日"),
]

# objects.ini: a description for every table but Holiday, which shows
# its bare name in the table tree.
DESCRIPTIONS = [
    ("Department", "部門資料"),
    ("Employee", "員工基本資料"),
    ("LeaveKind", "假別"),
    ("LeaveRecord", "請假記錄"),
    ("ClockIn", "刷卡記錄"),
]

SETTINGS = [
    "[db Info]",
    "Driver=SQLite",
    "DBName=demo.db",
    "ServerName=",
    "UserName=",
    "Pwd=",
    "AliasName=QOVA",
]

EMPLOYEES = 200
FIRST_DAY = datetime.date(2025, 1, 1)
DAYS = 375           # 200 employees x 375 days x 2 clock-ins = 150,000 rows
MACHINES = ["大門01", "大門02", "廠區01", "廠區02"]

SCHEMA = """
CREATE TABLE Department (
  DeptNo   VARCHAR(4) PRIMARY KEY,
  DeptName VARCHAR(20) NOT NULL,
  Manager  VARCHAR(10)
);
CREATE TABLE Employee (
  WorkNo    VARCHAR(10) PRIMARY KEY,
  Name      VARCHAR(20) NOT NULL,
  DeptNo    VARCHAR(4) NOT NULL REFERENCES Department(DeptNo),
  Sex       VARCHAR(2),
  Birthday  DATE,
  HireDate  DATE NOT NULL,
  LeaveDate DATE,
  Salary    NUMERIC(10,2),
  Phone     VARCHAR(20),
  Memo      VARCHAR(100)
);
CREATE TABLE LeaveKind (
  KindNo   INTEGER PRIMARY KEY,
  KindName VARCHAR(10) NOT NULL,
  Paid     INTEGER NOT NULL
);
CREATE TABLE LeaveRecord (
  ID        INTEGER PRIMARY KEY,
  WorkNo    VARCHAR(10) NOT NULL REFERENCES Employee(WorkNo),
  KindNo    INTEGER NOT NULL REFERENCES LeaveKind(KindNo),
  StartTime DATETIME NOT NULL,
  EndTime   DATETIME NOT NULL,
  Hours     REAL NOT NULL,
  Reason    VARCHAR(50),
  Approved  INTEGER NOT NULL
);
CREATE TABLE ClockIn (
  ID        INTEGER PRIMARY KEY,
  WorkNo    VARCHAR(10) NOT NULL REFERENCES Employee(WorkNo),
  ClockTime DATETIME NOT NULL,
  Kind      VARCHAR(4) NOT NULL,
  Machine   VARCHAR(10),
  Temperature REAL
);
CREATE TABLE Holiday (
  HolidayDate DATE PRIMARY KEY,
  Name        VARCHAR(20) NOT NULL
);
CREATE INDEX ClockIn_WorkNo ON ClockIn(WorkNo, ClockTime);
"""


def day_text(d):
    return d.strftime("%Y-%m-%d")


def time_text(t):
    return t.strftime("%Y-%m-%d %H:%M:%S")


def employees(rnd):
    rows = []
    for n in range(1, EMPLOYEES + 1):
        work_no = "A%04d" % n
        name = rnd.choice(SURNAMES) + rnd.choice(GIVEN)
        dept = DEPARTMENTS[0][0] if n == 1 else rnd.choice(DEPARTMENTS)[0]
        sex = rnd.choice(["男", "女"])
        birthday = datetime.date(1960, 1, 1) + datetime.timedelta(days=rnd.randrange(16000))
        hired = datetime.date(2005, 1, 1) + datetime.timedelta(days=rnd.randrange(7000))
        left = hired + datetime.timedelta(days=rnd.randrange(300, 3000)) if n % 23 == 0 else None
        salary = round(rnd.uniform(26400, 98000), 2)
        phone = "09%02d-%03d-%03d" % (rnd.randrange(100), rnd.randrange(1000),
                                      rnd.randrange(1000)) if n % 7 else None
        memo = "試用期" if n % 31 == 0 else ("夜班；輪休" if n % 17 == 0 else None)
        rows.append((work_no, name, dept, sex if n % 50 else None, day_text(birthday),
                     day_text(hired), day_text(left) if left else None,
                     "%.2f" % salary if n % 40 else None, phone, memo))
    return rows


def clock_ins(rnd):
    rows = []
    ident = 0
    for day in range(DAYS):
        date = FIRST_DAY + datetime.timedelta(days=day)
        base = datetime.datetime(date.year, date.month, date.day)
        for n in range(1, EMPLOYEES + 1):
            work_no = "A%04d" % n
            arrive = base + datetime.timedelta(hours=7, minutes=rnd.randrange(30, 100),
                                               seconds=rnd.randrange(60))
            leave = base + datetime.timedelta(hours=17, minutes=rnd.randrange(0, 150),
                                              seconds=rnd.randrange(60))
            machine = rnd.choice(MACHINES)
            temperature = round(rnd.uniform(35.8, 37.4), 1) if rnd.random() < 0.8 else None
            ident += 1
            rows.append((ident, work_no, time_text(arrive), "上班", machine, temperature))
            ident += 1
            rows.append((ident, work_no, time_text(leave), "下班",
                         machine if rnd.random() < 0.97 else None, None))
    return rows


def leave_records(rnd):
    rows = []
    for ident in range(1, 3001):
        work_no = "A%04d" % rnd.randrange(1, EMPLOYEES + 1)
        kind = rnd.choice(LEAVE_KINDS)[0]
        date = FIRST_DAY + datetime.timedelta(days=rnd.randrange(DAYS))
        start = datetime.datetime(date.year, date.month, date.day, rnd.choice([8, 9, 13]), 0)
        hours = rnd.choice([1.0, 2.0, 4.0, 8.0, 1.5])
        end = start + datetime.timedelta(hours=hours)
        rows.append((ident, work_no, kind, time_text(start), time_text(end), hours,
                     rnd.choice(REASONS), 1 if rnd.random() < 0.9 else 0))
    return rows


def write_database(path):
    rnd = random.Random(SEED)
    if os.path.exists(path):
        os.remove(path)
    db = sqlite3.connect(path)
    try:
        db.executescript(SCHEMA)
        with db:
            db.executemany("INSERT INTO Department VALUES (?,?,?)", DEPARTMENTS)
            db.executemany("INSERT INTO LeaveKind VALUES (?,?,?)", LEAVE_KINDS)
            db.executemany("INSERT INTO Holiday VALUES (?,?)", HOLIDAYS)
            db.executemany("INSERT INTO Employee VALUES (?,?,?,?,?,?,?,?,?,?)", employees(rnd))
            db.executemany("INSERT INTO LeaveRecord VALUES (?,?,?,?,?,?,?,?)", leave_records(rnd))
            db.executemany("INSERT INTO ClockIn VALUES (?,?,?,?,?,?)", clock_ins(rnd))
    finally:
        db.close()


def write_cp950_lines(path, lines):
    with open(path, "wb") as f:
        f.write("".join(line + "\r\n" for line in lines).encode("cp950"))


def main():
    parser = argparse.ArgumentParser(description="Build the demo database and settings.")
    parser.add_argument("--out", required=True, help="folder of the qtool program")
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    targets = [
        ("demo.db", write_database),
        ("objects.ini", lambda p: write_cp950_lines(p, ["%s=%s" % d for d in DESCRIPTIONS])),
        ("qtool.ini", lambda p: write_cp950_lines(p, SETTINGS)),
    ]
    for name, writer in targets:
        final = os.path.join(args.out, name)
        temp = final + ".tmp"
        writer(temp)
        os.replace(temp, final)


if __name__ == "__main__":
    main()
