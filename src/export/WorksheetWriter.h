#pragma once

#include "common/AtomicFile.h"
#include "common/ReplacedCharacters.h"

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
class WorksheetWriter {
public:
    // Throws FileError "Cannot create file "<path>". <reason>".
    explicit WorksheetWriter(const QString& fileName);
    ~WorksheetWriter();
    WorksheetWriter(const WorksheetWriter&) = delete;
    WorksheetWriter& operator=(const WorksheetWriter&) = delete;

    quint16 maxColumns = 100;
    quint16 maxRows = 65535;

    void writeWord(quint16 value)
    {
        QByteArray& out = m_file.buffer();
        out.append(char(value & 0xFF));
        out.append(char(value >> 8));
    }
    void writeBeginRecord();
    void writeExtent();
    // Throws RangeError past 255 bytes, after the type word.
    void writeTextCell(quint16 row, quint16 col, const QString& text);
    void writeTextCell(quint16 row, quint16 col, QByteArrayView cp950Bytes);
    void writeIntegerCell(quint16 row, quint16 col, quint16 value);
    void writeNumberCell(quint16 row, quint16 col, double value);
    void writeEndRecord();
    // Picks the record by the field's type (see the .cpp).
    void writeFieldCell(quint16 row, quint16 col, const Field& field);

    // Writes out what is buffered and puts the file in place.
    void commit();

    // The characters the text cells wrote as "?", by sheet row (0: header).
    const ReplacedCharacters& replaced() const { return m_replaced; }

private:
    void putCellHead(quint16 type, quint16 length, quint16 row, quint16 col);
    void writeExactNumberCell(quint16 row, quint16 col, const Field& field);
    void flushIfFull() { m_file.flushIfFull(); }

    AtomicFile m_file;
    QByteArray m_text; // reused for each text cell's CP950 bytes
    ReplacedCharacters m_replaced;
};
