/*
 * Writes small tables through CsvWriter into a temporary directory and compares the finished file
 * byte for byte. The data-driven tests cover the form of values by type, the quoting, and the
 * encodings with their notices about characters that could not be written; the last test writes
 * several rows over an old file. writeRows() takes the writer, the columns and the rows, and its
 * result carries the row count and the notices. The file is read only after writeRows() has
 * returned.
 */
#include "support/ExportTestKit.h"

#include "export/CsvWriter.h"

#include <QtTest>

#include <limits>

using namespace ExportTestKit;
using T = FieldType;
using Encoding = ExportFormat::Encoding;

Q_DECLARE_METATYPE(ExportFormat::Encoding)

class tst_CsvWriter : public QObject {
    Q_OBJECT
private slots:
    void value_data();
    void value();
    void quoting_data();
    void quoting();
    void encoding_data();
    void encoding();
    void wholeFile();
};

// One column "F", one row: the file is "F" CR LF, the field, CR LF.
void tst_CsvWriter::value_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QByteArray>("field");
    const auto row = [](const char* name, T type, const QVariant& v, const QByteArray& field) {
        QTest::newRow(name) << int(type) << v << field;
    };
    row("integer -7", T::Integer, -7, "-7");
    row("integer NULL: empty", T::Integer, QVariant(), "");
    // A double has 53 bits for its digits, so this value would come out as 9223372036854775808 if
    // it passed through one.
    row("largeint 2^63-1 exact", T::LargeInt, std::numeric_limits<qint64>::max(), "9223372036854775807");
    row("largeint -2^63 exact", T::LargeInt, std::numeric_limits<qint64>::min(), "-9223372036854775808");
    row("float 0.1 shortest", T::Float, 0.1, "0.1");
    row("float 0.1+0.2 shortest exact", T::Float, 0.1 + 0.2, "0.30000000000000004");
    row("float 1e300", T::Float, 1e300, "1e+300");
    row("float -0", T::Float, -0.0, "-0");
    row("float NaN", T::Float, std::numeric_limits<double>::quiet_NaN(), "NaN");
    row("float -infinity", T::Float, -std::numeric_limits<double>::infinity(), "-Infinity");
    // The decimal is handed over as text and keeps its last zero; by way of a double it would
    // become 12.5. The 20 digits of the next row would not survive that way either.
    row("bcd 12.50 as given", T::Bcd, QStringLiteral("12.50"), "12.50");
    row("fmtbcd 12345678901234.567891 exact", T::FmtBcd, QStringLiteral("12345678901234.567891"),
        "12345678901234.567891");
    row("boolean true", T::Boolean, true, "true");
    row("boolean false", T::Boolean, false, "false");
    row("date", T::Date, QDate(2024, 2, 29), "2024-02-29");
    row("date in year 44", T::Date, QDate(44, 3, 15), "0044-03-15");
    // QDate has no year 0: its -1 is 1 BC, which ISO 8601 numbers 0000.
    row("date 1 BC is year 0", T::Date, QDate(-1, 1, 1), "0000-01-01");
    row("time", T::Time, QTime(7, 5, 9), "07:05:09");
    row("time with milliseconds", T::Time, QTime(23, 59, 59, 5), "23:59:59.005");
    // With Qt::UTC the clock time doesn't depend on the time zone of the machine that runs the
    // test.
    row("datetime", T::DateTime, QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59), Qt::UTC), "1999-12-31T23:59:59");
    row("datetime with milliseconds", T::DateTime, QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5, 670), Qt::UTC),
        "2024-01-02T03:04:05.670");
    row("string", T::String, QStringLiteral("A001"), "A001");
    // The same empty field as for NULL above: the file doesn't tell the two apart.
    row("string empty", T::String, QStringLiteral(""), "");
    // The length 3 keeps the leading zero byte, which would otherwise end the array at once.
    row("bytes as hexadecimal", T::VarBytes, QByteArray("\x00\x1F\xAB", 3), "001FAB");
    row("guid", T::Guid, QStringLiteral("{0A-1}"), "{0A-1}");
}

void tst_CsvWriter::value()
{
    QFETCH(int, type);
    QFETCH(QVariant, value);
    QFETCH(QByteArray, field);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.csv"));
    writeRows(std::make_unique<CsvWriter>(path, Encoding::Utf8), {MemoryDatabase::col(QStringLiteral("F"), T(type))},
              {{value}});
    // The last line ends with CR LF too, so for NULL the file is "F", CR LF, CR LF.
    QCOMPARE(readFile(path), "F\r\n" + field + "\r\n");
}

// The rows pin down when a field is quoted: when it holds a comma, a quote, CR or LF, when it
// starts with a blank, or when it ends with a blank or a tab. A blank inside the text, a semicolon
// or a colon doesn't call for quotes.
void tst_CsvWriter::quoting_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("field");
    QTest::newRow("plain") << QStringLiteral("ab") << QByteArray("ab");
    QTest::newRow("comma") << QStringLiteral("a,b") << QByteArray("\"a,b\"");
    QTest::newRow("quote doubled") << QStringLiteral("say \"hi\"") << QByteArray("\"say \"\"hi\"\"\"");
    // One character becomes four: the opening quote, the quote doubled, and the closing one.
    QTest::newRow("lone quote") << QStringLiteral("\"") << QByteArray("\"\"\"\"");
    QTest::newRow("CR") << QStringLiteral("a\rb") << QByteArray("\"a\rb\"");
    QTest::newRow("LF") << QStringLiteral("a\nb") << QByteArray("\"a\nb\"");
    QTest::newRow("leading blank") << QStringLiteral(" a") << QByteArray("\" a\"");
    QTest::newRow("trailing blank") << QStringLiteral("a ") << QByteArray("\"a \"");
    QTest::newRow("trailing tab") << QStringLiteral("a\t") << QByteArray("\"a\t\"");
    QTest::newRow("inner blank") << QStringLiteral("a b") << QByteArray("a b");
    QTest::newRow("semicolon and colon") << QStringLiteral("a;b:c") << QByteArray("a;b:c");
    QTest::newRow("non-ASCII with comma") << QStringLiteral("陳,大文") << QByteArray("\"陳,大文\"");
    QTest::newRow("non-ASCII with blank") << QStringLiteral("陳 ") << QByteArray("\"陳 \"");
}

void tst_CsvWriter::quoting()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, field);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("q.csv"));
    // The header is quoted by the same rule.
    writeRows(std::make_unique<CsvWriter>(path, Encoding::Utf8),
              {MemoryDatabase::col(text, T::String), MemoryDatabase::col(QStringLiteral("n"), T::Integer)},
              {{text, 1}});
    // text is both the header and the value, so the same field is expected twice. The second
    // column shows that the separator follows the closing quote: "a,b",n and then "a,b",1.
    QCOMPARE(readFile(path), field + ",n\r\n" + field + ",1\r\n");
}

void tst_CsvWriter::encoding_data()
{
    QTest::addColumn<Encoding>("encoding");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes"); // the text as written
    QTest::addColumn<QStringList>("notices");
    // The characters part the encodings: CP950 has 陳 and €, Big5-HKSCS has 堃 and 喆 as well, and
    // neither has 😀.
    const QString names = QStringLiteral("陳堃喆€😀");
    QTest::newRow("utf-8 with BOM") << Encoding::Utf8Bom << names << names.toUtf8() << QStringList();
    QTest::newRow("utf-8") << Encoding::Utf8 << names << names.toUtf8() << QStringList();
    // B3AF is 陳, 3F 3F stand for 堃 and 喆, A3E1 is € and the last 3F is 😀, which is two UTF-16
    // units but gives one "?". The notice therefore counts 3 characters in 1 value and names the
    // row and column of each, from 1.
    QTest::newRow("cp950: what it lacks is ?")
        << Encoding::Cp950 << names << QByteArray::fromHex("B3AF3F3FA3E13F")
        << QStringList{QStringLiteral("有 3 個字元無法以 Big5 (CP950) 表示，已寫成「?」，共 1 個欄位值："
                                      "第 1 列第 1 欄「堃」、第 1 列第 1 欄「喆」、第 1 列第 1 欄「😀」。")};
    // Only 😀 is lost here, and this notice gives the counts without the places.
    QTest::newRow("big5-hkscs: the names it adds")
        << Encoding::Big5Hkscs << names << QByteArray::fromHex("B3AFFB69FB46A3E13F")
        << QStringList{QStringLiteral("有 1 個字元無法以 Big5-HKSCS 表示，已寫成「?」，共 1 個欄位值。")};
    QTest::newRow("cp950 plain") << Encoding::Cp950 << QStringLiteral("陳大文") << QByteArray::fromHex("B3AFA46AA4E5")
                                 << QStringList();
    QTest::newRow("big5-hkscs plain") << Encoding::Big5Hkscs << QStringLiteral("陳大文")
                                      << QByteArray::fromHex("B3AFA46AA4E5") << QStringList();
    // Both characters end in byte 0x5C, the backslash in ASCII. It is half of a character here, so
    // the field must be neither quoted nor changed.
    QTest::newRow("cp950 trail byte 0x5C stays unquoted")
        << Encoding::Cp950 << QStringLiteral("許功") << QByteArray::fromHex("B35CA55C") << QStringList();
}

// The file: BOM (utf-8-bom only), header "名", CR LF, the text, CR LF.
void tst_CsvWriter::encoding()
{
    QFETCH(Encoding, encoding);
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, notices);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("e.csv"));
    const auto result = writeRows(std::make_unique<CsvWriter>(path, encoding),
                                  {MemoryDatabase::col(QStringLiteral("名"), T::WideString)}, {{text}});
    // 名 is A6 57 in CP950 and in Big5-HKSCS alike, so one branch serves both. The header passes
    // through the same encoding as the values.
    const QByteArray header = encoding == Encoding::Utf8Bom || encoding == Encoding::Utf8 ? QByteArray("\xE5\x90\x8D")
                                                                                          : QByteArray("\xA6\x57");
    const QByteArray bom = encoding == Encoding::Utf8Bom ? QByteArray("\xEF\xBB\xBF") : QByteArray();
    // In hexadecimal a failure shows the bytes themselves, even where they aren't valid text.
    QCOMPARE(readFile(path).toHex(' '), (bom + header + "\r\n" + bytes + "\r\n").toHex(' '));
    // Rows in which nothing was replaced expect an empty list, so a needless notice fails as well.
    QCOMPARE(result.notices, notices);
}

// Several rows and columns, blocks of three rows, the default encoding;
// the old file is replaced and nothing else is left.
void tst_CsvWriter::wholeFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("emp.csv"));
    writeFile(path, "old");
    QList<QVariantList> rows;
    QByteArray expected = "\xEF\xBB\xBFWorkNo,name,n\r\n";
    // Odd rows have NULL as their name: the first line is A1,,1 and the second A2,陳,2. Seven rows
    // in blocks of three leave a last block of one, so a block that isn't full is written too.
    for (int i = 1; i <= 7; ++i) {
        rows << QVariantList{QStringLiteral("A%1").arg(i), i % 2 ? QVariant() : QVariant(QStringLiteral("陳")), i};
        expected
            += "A" + QByteArray::number(i) + "," + (i % 2 ? "" : "\xE9\x99\xB3") + "," + QByteArray::number(i) + "\r\n";
    }
    // No encoding is passed, and the expected text starts with EF BB BF: the default is UTF-8 with
    // a BOM.
    const auto result = writeRows(std::make_unique<CsvWriter>(path),
                                  {MemoryDatabase::col(QStringLiteral("WorkNo"), T::String),
                                   MemoryDatabase::col(QStringLiteral("name"), T::WideString),
                                   MemoryDatabase::col(QStringLiteral("n"), T::Integer)},
                                  rows);
    QCOMPARE(result.rows, qint64(7));
    QCOMPARE(readFile(path), expected);
    // Hidden files are listed as well, so a temporary file left behind under a dot name would be
    // found.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("emp.csv")});
}

QTEST_GUILESS_MAIN(tst_CsvWriter)
#include "tst_csvwriter.moc"
