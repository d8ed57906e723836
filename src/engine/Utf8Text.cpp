#include "engine/Utf8Text.h"

#include "engine/RowBlock.h"

#include <QChar>
#include <QString>

#include <cstring>

bool Utf8Text::isAscii(QByteArrayView bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype size = bytes.size();
    qsizetype i = 0;
    // Eight bytes a step while they are ASCII.
    for (; i + 8 <= size; i += 8) {
        quint64 word;
        std::memcpy(&word, p + i, sizeof word);
        if (word & 0x8080808080808080ULL)
            return false;
    }
    for (; i < size; ++i)
        if (p[i] >= 0x80)
            return false;
    return true;
}

qsizetype Utf8Text::decode(QByteArrayView utf8, char16_t* out)
{
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const auto* const end = p + utf8.size();
    char16_t* o = out;
    while (p < end) {
        const unsigned c = *p;
        if (c < 0x80) {
            *o++ = char16_t(c);
            ++p;
            continue;
        }
        unsigned u = 0;
        int length = 0;
        if (c >= 0xC2 && c < 0xE0) {
            u = c & 0x1F;
            length = 2;
        } else if (c >= 0xE0 && c < 0xF0) {
            u = c & 0x0F;
            length = 3;
        } else if (c >= 0xF0 && c < 0xF5) {
            u = c & 0x07;
            length = 4;
        } else {
            return -1;
        }
        if (end - p < length)
            return -1;
        for (int k = 1; k < length; ++k) {
            if ((p[k] & 0xC0) != 0x80)
                return -1;
            u = (u << 6) | (p[k] & 0x3F);
        }
        const unsigned least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
        if (u < least || u > 0x10FFFF || (u >= 0xD800 && u < 0xE000) || (u >= 0xFDD0 && u < 0xFDF0)
            || (u & 0xFFFE) == 0xFFFE || (u == 0xFEFF && o == out))
            return -1;
        if (u >= 0x10000) {
            *o++ = QChar::highSurrogate(u);
            *o++ = QChar::lowSurrogate(u);
        } else {
            *o++ = char16_t(u);
        }
        p += length;
    }
    return o - out;
}

void Utf8Text::append(RowBlock& block, QByteArrayView utf8, std::vector<char16_t>& scratch)
{
    if (isAscii(utf8)) {
        block.appendAscii(utf8);
        return;
    }
    if (scratch.size() < size_t(utf8.size()))
        scratch.resize(size_t(utf8.size()));
    const qsizetype units = decode(utf8, scratch.data());
    if (units >= 0)
        block.appendText(scratch.data(), units);
    else
        block.appendText(QString::fromUtf8(utf8));
}
