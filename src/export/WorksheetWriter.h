#pragma once

#include "common/AtomicFile.h"
#include "common/ReplacedCharacters.h"
#include "engine/FieldType.h"
#include "export/Cp950Cells.h"
#include "export/OutBuffer.h"

#include <QByteArrayView>
#include <QString>

#include <optional>

class RowBlock;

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
    // Date cells with the year of the Republic (see Cp950Cells).
    bool rocDates = false;

    void writeWord(quint16 value)
    {
        char* p = m_out.need(2);
        p[0] = char(value & 0xFF);
        p[1] = char(value >> 8);
        m_out.advance(p + 2);
    }
    void writeBeginRecord();
    void writeExtent();
    // Throws RangeError past 255 bytes, after the type word.
    void writeTextCell(quint16 row, quint16 col, const QString& text);
    void writeTextCell(quint16 row, quint16 col, QByteArrayView cp950Bytes);
    void writeIntegerCell(quint16 row, quint16 col, quint16 value);
    void writeNumberCell(quint16 row, quint16 col, double value);
    void writeEndRecord();
    // One cell of a row block, the record picked by the column's type (see
    // the .cpp); a Memo cell is an empty text. Throws RangeError for a text
    // past 255 bytes, EngineError for a number column's text that is no
    // number.
    void writeCell(quint16 row, quint16 col, const RowBlock& block, int blockRow, FieldType type);

    // Writes out what is buffered.
    void flush() { m_out.flush(); }
    // Writes out what is buffered and puts the file in place.
    void commit();

    // The characters the text cells wrote as "?", by sheet row (0: header).
    const ReplacedCharacters& replaced() const { return m_replaced; }
    // Dates written as Gregorian ones for want of a year of the Republic.
    qint64 datesBeforeRoc() const { return m_cells ? m_cells->beforeRoc() : 0; }

private:
    void putCellHead(quint16 type, quint16 length, quint16 row, quint16 col);
    void writeCellText(quint16 row, quint16 col, const RowBlock& block, int blockRow, FieldType type);
    void flushIfFull() { m_out.flushIfFull(); }
    // By hand: a call to memcpy for three bytes costs more than the bytes.
    void putZeros(int n)
    {
        char* p = m_out.need(n);
        for (int i = 0; i < n; ++i)
            p[i] = 0;
        m_out.advance(p + n);
    }

    AtomicFile m_file;
    OutBuffer m_out{m_file};
    QByteArray m_text; // reused for a given text's CP950 bytes
    std::optional<Cp950Cells> m_cells;
    ReplacedCharacters m_replaced;
};
