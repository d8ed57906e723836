#pragma once

#include <QDateTime>

#include "engine/ParameterValues.h"
#include "export/ExportFormat.h"
#include "export/XlsxWriter.h"

#include <atomic>
#include <memory>
#include <vector>

struct ConnectionProfile;

// A script's results in one workbook, a sheet each and last the sheet
// "SQL" that says what ran: the one path qtool-export --script and the
// window's export of a whole run both take. Nothing is in place until
// finish() has put the file there.
class ScriptWorkbook {
public:
    // target: the output, the date style and the whole text (the
    // workbook's comments).
    explicit ScriptWorkbook(const ExportFormat::Target& target);

    // The name a statement asks for: its sheet comment's, else "結果N".
    static QString sheetName(int number, const QString& sheet);
    // The statement's parameters with the values bound ("emp=A0001"), a
    // line each.
    static QString parameterLines(const QString& sql, const ParameterValues& values);
    // What the sheet "SQL" says the statements ran on; an empty driver is
    // the backend's own.
    static XlsxWriter::DatabaseRecord databaseOf(const ConnectionProfile& profile, const QString& driver = {});
    // Now, to the second: the local time is read on the thread that asks
    // for it, so a window reads it before its export goes to the worker.
    static QDateTime exportTime();

    // The next result's writer for the row loop: its sheets named after
    // sheet (empty: Sheet1, …).
    std::unique_ptr<ExportWriter> resultWriter(const QString& sheet);
    // The result just written, as the sheet "SQL" tells it.
    // The first sheet's name of the result begun last.
    const QString& lastSheet() const { return m_book.resultSheet(); }
    void add(int number, const QString& text, const ParameterValues& values, qint64 rows, double seconds);
    // The sheet "SQL", then the file in place (CancelledError once stop
    // is set, no file); the sheet "SQL"'s notices.
    // database.exported: exportTime() when not set.
    QStringList finish(XlsxWriter::DatabaseRecord database, const std::atomic<bool>& stop);

private:
    XlsxWriter m_book;
    std::vector<XlsxWriter::StatementRecord> m_records;
};
