#pragma once

// Rows of typed cells made of fuzz input, for the targets that check what
// the export writers and the grid's copy make of them.
//   input: a byte of options, then cells separated by 0xFF (a byte UTF-8
//   never has), each a kind byte and its payload.
#include "engine/ColumnInfo.h"
#include "engine/RowBlock.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QTime>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace FuzzCells {

[[noreturn]] inline void fail(const char* file, int line, const char* what)
{
    std::fprintf(stderr, "%s:%d: %s\n", file, line, what);
    std::abort();
}

struct Input {
    quint8 options = 0;
    int columns = 1;
    QList<ColumnInfo> header;
    RowBlock block;
    QList<QString> texts; // each cell's text when it is a text cell, else a null string
};

inline qint64 numberOf(const QByteArray& payload)
{
    qint64 n = 0;
    std::memcpy(&n, payload.leftJustified(8, '\0').constData(), 8);
    return n;
}

// columns 1 to 4; the first row of cells names the columns (their texts);
// the kind of a column's first data cell picks its type.
inline Input parse(const uint8_t* data, size_t size)
{
    Input in;
    if (size < 1)
        return in;
    in.options = data[0];
    in.columns = 1 + (data[0] & 3);
    const QList<QByteArray> cells
        = QByteArray(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1)).split('\xFF');
    qsizetype i = 0;
    for (int c = 0; c < in.columns; ++c, ++i) {
        const QString name = i < cells.size() ? QString::fromUtf8(cells.at(i)) : QStringLiteral("c%1").arg(c);
        in.header.append({name, FieldType::String});
    }
    in.block.reset(in.columns);
    const qsizetype dataCells = (cells.size() - i) / in.columns * in.columns;
    for (qsizetype k = 0; k < dataCells; ++k) {
        const QByteArray cell = cells.at(i + k);
        const int kind = cell.isEmpty() ? 0 : uchar(cell.at(0)) % 10;
        const QByteArray payload = cell.mid(1);
        FieldType type = FieldType::String;
        QString text;
        switch (kind) {
        case 0:
            in.block.appendNull();
            break;
        case 1:
            text = QString::fromUtf8(payload);
            in.block.appendText(text);
            type = FieldType::WideString;
            break;
        case 2:
            in.block.appendInt(numberOf(payload));
            type = FieldType::LargeInt;
            break;
        case 3: {
            double d = 0;
            std::memcpy(&d, payload.leftJustified(8, '\0').constData(), 8);
            in.block.appendDouble(d);
            type = FieldType::Float;
            break;
        }
        case 4:
            in.block.appendBool(!payload.isEmpty() && payload.at(0) & 1);
            type = FieldType::Boolean;
            break;
        case 5:
            in.block.appendDate(QDate::fromJulianDay(1721426 + qint64(quint64(numberOf(payload)) % 3652059)));
            type = FieldType::Date;
            break;
        case 6:
            in.block.appendTime(QTime::fromMSecsSinceStartOfDay(int(quint64(numberOf(payload)) % 86400000)));
            type = FieldType::Time;
            break;
        case 7: {
            const quint64 n = quint64(numberOf(payload));
            in.block.appendDateTime(QDate::fromJulianDay(1721426 + qint64(n % 3652059)),
                                    QTime::fromMSecsSinceStartOfDay(int(n % 86400000)));
            type = FieldType::DateTime;
            break;
        }
        case 8: {
            // The engine's one-byte texts are ASCII.
            QByteArray ascii = payload;
            for (char& ch : ascii)
                ch = char(ch & 0x7F);
            in.block.appendAscii(ascii);
            text = QString::fromLatin1(ascii);
            break;
        }
        default:
            in.block.appendBytes(payload);
            type = FieldType::VarBytes;
            break;
        }
        if (k < in.columns)
            in.header[k].type = type;
        in.texts.append(text);
    }
    return in;
}

} // namespace FuzzCells

#define FUZZ_CHECK(ok) ((ok) ? void() : FuzzCells::fail(__FILE__, __LINE__, #ok))
