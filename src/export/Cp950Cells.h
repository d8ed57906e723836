#pragma once

#include "engine/DateTimeFormatter.h"
#include "engine/FieldType.h"

#include <QByteArray>

#include <limits>
#include <vector>

class IcuConverter;
class OutBuffer;
class RowBlock;

// A cell's text in CP950, as the text export and the worksheet's text
// cells hold it: the bytes of Cp950::encode(CellText::text(...)), without
// a string per cell. Numbers are written from their ASCII forms, dates and
// times from their parts and the locale's pieces encoded once; text goes
// through the codec's table. Byte cells go out unchanged. Characters
// written as "?" count in Cp950::replacedCount(). Takes ValueText's
// formats as they are when it is made.
class Cp950Cells {
public:
    Cp950Cells();
    // With patterns of its own rather than ValueText's.
    explicit Cp950Cells(const DateTimeFormatter& formatter);

    // Dates with the year of the Republic of China, "115/01/02", and
    // date-times "115/01/02 13:05:00"; a date before 1912 as its Gregorian
    // one ("1911/12/31"), counted in beforeRoc().
    void setRocDates(bool on) { m_roc = on; }
    qint64 beforeRoc() const { return m_beforeRoc; }
    // For a caller that writes cells a second time.
    void keepBeforeRoc(qint64 count) { m_beforeRoc = count; }
    // Texts through hkscs instead of the CP950 table (it counts what it
    // replaces); the formatter's pieces stay CP950, which HKSCS holds.
    void setHkscs(IcuConverter* hkscs) { m_hkscs = hkscs; }

    void write(OutBuffer& out, const RowBlock& block, int row, int column, FieldType type) const;
    // The same into a byte array, appended.
    void append(QByteArray& out, const RowBlock& block, int row, int column, FieldType type) const;

private:
    static constexpr int kTimeText = 24;

    template <class Out>
    void put(Out& out, const RowBlock& block, int row, int column, FieldType type) const;
    template <class Out>
    void putDate(Out& out, qint64 julianDay) const;
    template <class Out>
    void putTime(Out& out, int msecs) const;
    // msecs < 0: the date alone.
    template <class Out>
    void putRoc(Out& out, qint64 julianDay, int msecs) const;
    template <class Out>
    void putText(Out& out, QStringView text) const;

    // The time pattern as fixed pieces: a value costs a few stores, not a
    // walk through the formatter's steps.
    struct TimeOp {
        enum Kind : quint8 { Literal, Hour12, Hour24, Minute, Second, HalfOfDay } kind;
        quint8 width;
        quint8 size[2];
        char text[2][kTimeText]; // HalfOfDay: before and after noon
    };
    bool compileTime();

    DateTimeFormatter m_formatter;
    std::vector<TimeOp> m_timeOps;
    bool m_timeCompiled = false;
    int m_timeRoom = 0;               // bytes a time may take, with the copies' slack
    std::vector<QByteArray> m_pieces; // the formatter's pieces in CP950
    bool m_piecesExact = true;        // every piece has a CP950 form
    // The last date written: rows of one day follow each other.
    mutable qint64 m_lastDay = std::numeric_limits<qint64>::min();
    mutable char m_lastDate[64];
    mutable int m_lastDateSize = 0;
    bool m_roc = false;
    mutable qint64 m_beforeRoc = 0;
    IcuConverter* m_hkscs = nullptr;
};
