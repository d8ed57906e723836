#pragma once

#include "export/CellBytes.h"
#include "export/ExportEncoding.h"
#include "export/ExportWriter.h"
#include "export/XlsxParts.h"
#include "export/XlsxSheetNames.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <memory>
#include <vector>

class AtomicFile;
class ZipStream;

// An Excel 2007+ workbook written as the rows come: each sheet's XML is
// made in a buffer and deflated straight into the zip archive, so memory
// stays flat and no temporary file is written, however long the result.
// A header row of column names (bold, frozen, with an autofilter) heads
// every sheet; past a sheet's last row the rows go on in a new sheet. The
// statement text goes into the document's comments. Texts are inline
// strings, as libxlsxwriter wrote them in its constant-memory mode.
//
// As an ExportWriter it writes one result, its sheets Sheet1, Sheet2, ….
// A script's workbook holds several, one after another (beginResult(),
// writeRow(), endResult(), through XlsxResultWriter for the row loop),
// each in sheets named after it, and may end in a sheet "SQL" that says
// what ran (addSqlSheet()); prepare() and commit() then end the workbook.
class XlsxWriter final : public ExportWriter {
public:
    // Rows a sheet holds, header included.
    static constexpr int SheetRows = 1048576;
    // Characters a cell holds; longer texts are cut.
    static constexpr int CellCharacters = 32767;
    // Columns a sheet holds.
    static constexpr int SheetColumns = 16384;

    // One statement of a script, as its sheet "SQL" tells it.
    struct StatementRecord {
        int number = 0;
        QString sheet;
        QString text;
        // Its parameters' values ("name=value", a line each); empty for
        // none.
        QString parameters;
        qint64 rows = 0;
        double seconds = 0;
    };
    // What the statements ran on, and when they were exported.
    struct DatabaseRecord {
        QString driver;
        QString server;
        QString database;
        QString login;
        QDateTime exported;
    };
    enum class Sheets { Results, ResultsAndSql };
    static QString sqlSheetName() { return QStringLiteral("SQL"); }

    // With ResultsAndSql the name "SQL" is kept for addSqlSheet() from the
    // start: a result of that name takes "SQL (2)".
    XlsxWriter(QString fileName, QString statement, Sheets sheets = Sheets::Results);
    // With DateStyle::Roc dates keep their serials and show the year of
    // the Republic ("[$-zh-TW]e/mm/dd"); a date before 1912 keeps the
    // Gregorian format and is told. Before begin().
    void setDateStyle(ExportFormat::DateStyle style) { m_roc = style == ExportFormat::DateStyle::Roc; }
    ~XlsxWriter() override;
    XlsxWriter(const XlsxWriter&) = delete;
    XlsxWriter& operator=(const XlsxWriter&) = delete;

    void begin(const QList<ColumnInfo>& columns) override;
    bool writeRow(const RowBlock& block, int row) override;
    void prepare(const std::atomic<bool>& stop) override;
    void commit() override;
    // The result's notices, once it has ended.
    QStringList notices() const override;

    // A result of a workbook of several: its first sheet named after
    // sheetName (made a name Excel takes, unique), the next ones
    // "NAME (2)", …; an empty name gives Sheet1, Sheet2, ….
    void beginResult(const QList<ColumnInfo>& columns, const QString& sheetName);
    void endResult();
    // The name the result's first sheet was given.
    const QString& resultSheet() const { return m_resultSheet; }
    // After the last result: the sheet "SQL", one row a statement, then
    // the database and the time of the export.
    void addSqlSheet(const std::vector<StatementRecord>& statements, const DatabaseRecord& database);

    // For tests: zip sizes and offsets from this one on take their zip64
    // forms (normally from 4 GiB on).
    void setZip64Limit(quint64 limit);

private:
    // Cell formats: the bold header, the dates and times, then one a
    // decimal scale (1 to 30).
    // The Gregorian* ones serve dates before 1912 in the ROC style.
    enum Format : int {
        Header,
        Date,
        Time,
        TimeMs,
        DateTime,
        DateTimeMs,
        GregorianDate,
        GregorianDateTime,
        GregorianDateTimeMs,
        FirstScale,
        FormatCount = FirstScale + 30
    };
    struct Column {
        char prefix[16]; // "<c r=\"" and the column's letters
        int prefixSize = 0;
        int format = -1; // decimals' places; -1: none
    };

    void open();
    void startResult(const QList<ColumnInfo>& columns, const QString& sheetName, bool nameKept);
    QString nextSheetName();
    void addSheet();
    void closeSheet();
    // The sheet's start up to its dimension, the same length whatever the
    // range, so the real one can take its place at the end.
    static QByteArray sheetHead(QByteArrayView range);
    QByteArray usedRange() const;

    // The sheet's XML goes through this buffer to the deflater.
    char* need(qsizetype bytes)
    {
        if (m_xmlEnd - m_p < bytes)
            drain(bytes);
        return m_p;
    }
    void drain(qsizetype room);
    void put(QByteArrayView bytes);

    // The " s=\"N\"" of a format, its number given at first use.
    const QByteArray& style(int format);
    // The style attribute of a format at p (nothing for -1).
    char* putStyle(char* p, int format);
    char* openRow(char* p);
    char* cellStart(char* p, int column);
    void putNumber(int column, double value, int format);
    void putInteger(int column, qint64 value, int format);
    void putBool(int column, bool value);
    // A text cell; a text that had to be cut is counted when countCut.
    void putText(int column, QAnyStringView text, int format, bool countCut);
    bool putTextDirect(int column, QAnyStringView text, int format);
    void putTextBytes(int column, QByteArrayView utf8, int format);
    void putBlank(int column, int format);
    // The cell of a row's column, by its kind.
    void putCell(const RowBlock& block, int row, int column);
    void putIntCell(int column, qint64 value);
    void putDoubleCell(int column, double value);
    void putDateCell(int column, qint64 julianDay);
    void putDateTimeCell(int column, qint64 julianDay, int msecs);
    void putBytesCell(int column, QByteArrayView bytes);
    void countCutCell(int column);
    // The format of a date (Date, DateTime or DateTimeMs) on that day.
    int dateFormat(qint64 julianDay, int format)
    {
        if (!m_roc || julianDay >= CellBytes::RocFirstDay)
            return format;
        ++m_beforeRoc;
        return format == Date ? GregorianDate : format == DateTime ? GregorianDateTime : GregorianDateTimeMs;
    }

    QString m_fileName;
    QByteArray m_statement; // UTF-8, for the document's comments
    QList<ColumnInfo> m_columns;
    std::vector<Column> m_cols;
    std::unique_ptr<AtomicFile> m_file;
    std::unique_ptr<ZipStream> m_zip;
    quint64 m_zip64Limit = 0;

    // Two buffers: one filled here while the archive's thread deflates the
    // other.
    std::unique_ptr<char[]> m_xml;
    qsizetype m_xmlCapacity = 0;
    std::unique_ptr<char[]> m_xmlOther;
    qsizetype m_otherCapacity = 0;
    char* m_p = nullptr;
    char* m_xmlEnd = nullptr;

    std::vector<XlsxParts::Style> m_styles;    // in the order of first use
    std::vector<QByteArray> m_styleAttributes; // by format; empty until used
    std::vector<XlsxParts::Sheet> m_sheetList; // each sheet's name and filter range
    XlsxSheetNames m_names;

    int m_sheets = 0;
    // The result being written: the name it asked for, its sheets so far.
    QString m_resultName;
    QString m_resultSheet;
    int m_resultSheets = 0;
    bool m_nameKept = false; // the name was kept for it (the sheet "SQL")
    bool m_inResult = false;
    QStringList m_resultNotices;
    int m_row = 0; // next row of the sheet
    char m_rowDigits[16] = {};
    int m_rowDigitCount = 0;
    bool m_rowOpen = false;
    qint64 m_records = 0;
    QByteArray m_text; // the cell being written, when it needs escapes or a cut
    bool m_roc = false;
    qint64 m_beforeRoc = 0;
    qint64 m_cutCells = 0;
    qint64 m_firstCutRecord = 0;
    int m_firstCutColumn = 0;
};

// One result of a script's workbook, as the row loop writes it: its sheets
// end in prepare(); the workbook's file is put in place by its owner, once
// every result is in (commit() does nothing).
class XlsxResultWriter final : public ExportWriter {
public:
    XlsxResultWriter(XlsxWriter& book, QString sheetName) : m_book(book), m_sheetName(std::move(sheetName)) {}

    void begin(const QList<ColumnInfo>& columns) override { m_book.beginResult(columns, m_sheetName); }
    bool writeRow(const RowBlock& block, int row) override { return m_book.writeRow(block, row); }
    void prepare(const std::atomic<bool>& /*stop*/) override { m_book.endResult(); }
    void commit() override {}
    QStringList notices() const override { return m_book.notices(); }

private:
    XlsxWriter& m_book;
    QString m_sheetName;
};
