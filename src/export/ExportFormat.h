#pragma once

#include "export/ExportEncoding.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <functional>
#include <memory>
#include <span>

class ExportWriter;

// The export file formats, one row each, by the names the command line
// uses. The export window's list,
// the command line's --format values and help, and the bash completion all
// come from the rows: a new format is its writer and one row here.
namespace ExportFormat {

// What a writer is made from.
struct Target {
    QString fileName;
    // The statement the rows come from (a workbook keeps it in its
    // comments; a rerun runs it again).
    QString statement;
    Encoding encoding = DefaultEncoding;
    DateStyle dateStyle = DateStyle::Default;
    // Split files: after splitRows data rows the export goes on in the
    // next file (0: one file). partName(n) names the n-th, from 2 on;
    // without it fileName gets "-n" before its extension.
    qint64 splitRows = 0;
    std::function<QString(int part)> partName{};
    // Each file's name once it is in place.
    std::function<void(const QString& fileName)> written{};
};

// Where the window's export of a format takes its rows from.
enum class Rows {
    // The rows on show, then the rest of the statement; the bar has no
    // maximum and the grid stays where it was.
    OnShow,
    // The same, after the whole result is fetched for the bar's maximum;
    // the grid then stands on the first row not written (past the end
    // when every row was).
    Counted,
    // The editor's whole text run again (it must be a query), the window
    // taking no input meanwhile; the bar's maximum is the count of the
    // result shown before, and the grid ends past the last row.
    Rerun,
};

// Options a format takes besides its file.
enum Option : unsigned {
    NoOptions = 0,
    TakesEncoding = 1,
    // A workbook (XlsxWriter): a script's results go into one file, a
    // sheet each, with the sheet "SQL".
    HoldsSheets = 2,
    // cp950 (its default) or big5-hkscs.
    TakesBig5Encoding = 4,
};

struct Format {
    // --format value and file extension, lower case; empty for a format
    // without a writer.
    const char* name;
    // Its phrase in the command line's help: "a worksheet".
    const char* description;
    // The export window's list: its caption and its picture, a page of
    // that colour with that letter.
    const char* caption;
    unsigned iconRgb;
    char iconLetter;
    // The save dialog's default suffix and filter.
    const char* dialogSuffix;
    const char* dialogFilter;
    Rows rows;
    // Data rows one file holds (0: no limit; past it the writer cuts).
    qint64 maxRows;
    unsigned options;
    // Null: listed, and exporting nothing.
    std::unique_ptr<ExportWriter> (*makeWriter)(const Target& target);

    bool takes(Option option) const { return (options & option) != 0; }
    bool writes() const { return makeWriter != nullptr; }
};

// Every row, in the export window's order.
std::span<const Format> all();
// The rows with a writer: what the command line offers.
QList<const Format*> writable();

// "xls", "txt", "xlsx" or "csv", in any case; nothing for a row without a
// writer.
const Format* fromName(QStringView name);
// By the file name's extension; nothing for another or none.
const Format* fromFileName(const QString& fileName);
QString name(const Format& format);
// Whether --encoding may name encoding for the format.
bool takesEncoding(const Format& format, Encoding encoding);
// The extension a file of the format gets, with its dot.
QString extension(const Format& format);

} // namespace ExportFormat
