#pragma once

#include <QStringView>

struct UConverter;

// Text in Big5-HKSCS for the colon text, by ICU's table, written straight
// into the caller's room: no string a cell. Characters even HKSCS lacks
// become "?" and are counted.
class Big5HkscsText {
public:
    // Throws AppError when ICU has no such converter.
    Big5HkscsText();
    ~Big5HkscsText();
    Big5HkscsText(const Big5HkscsText&) = delete;
    Big5HkscsText& operator=(const Big5HkscsText&) = delete;

    // Bytes a text may take: two a UTF-16 unit at most.
    static qsizetype room(QStringView text) { return text.size() * 2 + 4; }
    // Writes text at p, which has room(text) bytes; returns the end.
    char* encodeInto(char* p, QStringView text);

    // Characters written as "?" so far.
    qint64 replaced() const { return m_replaced; }
    // What the operator is told of them.
    static QString notice(qint64 characters, qint64 cells);

private:
    UConverter* m_cnv = nullptr;
    qint64 m_replaced = 0;
};
