#pragma once

#include "export/AtomicFile.h"

#include <QByteArrayView>
#include <QString>

#include <memory>

class Field;
class ProgressSink;
class Query;

// Writes a single-sheet worksheet in the early binary record format: begin
// record, extent, cells, end record. The file appears under its name only
// when commit() is called; a writer dropped without it leaves any existing
// file of that name as it was.
class TXLSWriter {
public:
    // Throws FileError "Cannot create file "<path>". <reason>".
    explicit TXLSWriter(const QString& fileName);
    ~TXLSWriter();
    TXLSWriter(const TXLSWriter&) = delete;
    TXLSWriter& operator=(const TXLSWriter&) = delete;

    quint16 MaxCols = 100;
    quint16 MaxRows = 65535;

    void PutWord(quint16 value)
    {
        QByteArray& out = m_file.buffer();
        out.append(char(value & 0xFF));
        out.append(char(value >> 8));
    }
    void PutBeginRecord();
    void PutExtent();
    // Throws RangeError past 255 bytes, after the type word.
    void PutTextCell(quint16 row, quint16 col, const QString& text);
    void PutTextCell(quint16 row, quint16 col, QByteArrayView cp950Bytes);
    void PutIntegerCell(quint16 row, quint16 col, quint16 value);
    void PutNumberCell(quint16 row, quint16 col, double value);
    void PutEndRecord();
    // Picks the record by the field's type (see the .cpp).
    void PutFieldCell(quint16 row, quint16 col, const Field& field);

    // Writes out what is buffered and puts the file in place.
    void commit();

    const QString& fileName() const { return m_file.targetPath(); }

private:
    void putCellHead(quint16 type, quint16 length, quint16 row, quint16 col);
    void flushIfFull() { m_file.flushIfFull(); }

    AtomicFile m_file;
    QByteArray m_text;   // reused for each text cell's CP950 bytes
};

// Writes the open query's rows to a worksheet: header row of field names,
// then one row per record from the first, at most MaxRows of them. Returns
// how many records were left out because of that limit (0 normally).
// A uniDirectional query is streamed: its record count is not read, so the
// progress maximum is unknown (0).
qint64 ExportQueryToXls(Query& query, const QString& fileName, ProgressSink& progress);

// What the operator is told when the row limit cut the result.
QString rowsLeftOutMessage(qint64 leftOut);
