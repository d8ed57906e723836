"""The benchmarks' table: big (id, name, amount, note), N rows, in a SQLite file.
   python3 bench/make_big_sqlite.py FILE N"""
import sqlite3
import sys

db = sqlite3.connect(sys.argv[1])
n = int(sys.argv[2])
db.execute("CREATE TABLE big (id INTEGER, name VARCHAR(20), amount DOUBLE PRECISION, note VARCHAR(40))")
names = ["陳大文", "林小美", "王承恩", "Lin", "Chen"]
db.executemany("INSERT INTO big VALUES (?, ?, ?, ?)",
               ((i, names[i % 5], i * 1.25, "note:%d" % (i % 977)) for i in range(1, n + 1)))
db.commit()
