#pragma once

#include "engine/FieldType.h"
#include "export/ExportWriter.h"

#include <QByteArray>
#include <QString>

#include <list>
#include <memory>
#include <vector>

class AtomicFile;
struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

// An Excel 2007+ workbook through libxlsxwriter in constant-memory mode:
// rows go to disk as they come, so memory stays flat however long the
// result. A header row of column names (bold, frozen, with an autofilter)
// heads every sheet; past a sheet's last row the rows go on in a new sheet.
// The statement text goes into the document's comments.
//
// The library's temporaries and the workbook it assembles have no names;
// the target is replaced only by commit().
class XlsxWriter final : public ExportWriter {
public:
    // Rows a sheet holds, header included.
    static constexpr int SheetRows = 1048576;
    // Characters a cell holds; longer texts are cut.
    static constexpr int CellCharacters = 32767;

    XlsxWriter(QString fileName, QString statement);
    ~XlsxWriter() override;
    XlsxWriter(const XlsxWriter&) = delete;
    XlsxWriter& operator=(const XlsxWriter&) = delete;

    void begin(const QList<ColumnInfo>& columns) override;
    bool writeRow(const RowBlock& block, int row) override;
    // Assembles the workbook into the nameless temporary file (most of the
    // export's end: seconds for a large sheet). A stop meanwhile cuts the
    // assembly short (see the .cpp) and drops what it wrote.
    void prepare(const std::atomic<bool>& stop) override;
    void commit() override;
    QStringList notices() const override;

    // For tests: rows a sheet holds, header included (at least 2).
    void setSheetRows(int rows) { m_sheetRows = rows; }

private:
    void addSheet();
    void closeSheet();
    void writeText(int column, QAnyStringView text);
    void writeTextBytes(int column);
    void writeNumber(int column, double value, lxw_format* format);
    void check(int error) const;
    // Throws when writing the sheet's rows to disk failed.
    void checkSheetFile(bool flush) const;
    [[noreturn]] void fail(int error) const;

    QString m_fileName;
    // Texts the library may point to until the workbook is closed.
    QByteArray m_statement;
    QByteArray m_output;
    QByteArray m_tmpdir;
    std::list<QByteArray> m_sheetNames;
    QList<ColumnInfo> m_columns;
    std::unique_ptr<AtomicFile> m_file;
    lxw_workbook* m_workbook = nullptr;
    lxw_worksheet* m_sheet = nullptr;
    int m_sheets = 0;
    int m_sheetRows = SheetRows;
    int m_row = 0; // next row of the sheet
    qint64 m_records = 0;
    lxw_format* m_header = nullptr;
    lxw_format* m_date = nullptr;
    lxw_format* m_time = nullptr;
    lxw_format* m_timeMs = nullptr;
    lxw_format* m_dateTime = nullptr;
    lxw_format* m_dateTimeMs = nullptr;
    std::vector<lxw_format*> m_columnFormats; // decimals' places; null: none
    QByteArray m_text;                        // the cell being written, NUL-terminated
    qint64 m_cutCells = 0;
    qint64 m_firstCutRecord = 0;
    int m_firstCutColumn = 0;
};
