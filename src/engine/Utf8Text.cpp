/*
 * Turns UTF-8 bytes into text cells of a RowBlock by the cheapest route that fits. append() tries
 * plain ASCII first, then decodes into the block's own buffer, and falls back to Qt's decoder when
 * decode() gives up.
 */
#include "engine/Utf8Text.h"

#include "engine/RowBlock.h"

#include <QChar>
#include <QString>
#include <QStringDecoder>

#include <cstring>

bool Utf8Text::isAscii(QByteArrayView bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype size = bytes.size();
    qsizetype i = 0;
    // Eight bytes a step while they are ASCII.
    for (; i + 8 <= size; i += 8) {
        // Copied because the bytes may be unaligned; the mask tests the top bit of all eight at
        // once.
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
    const auto follows = [](unsigned char b) { return (b & 0xC0) == 0x80; };
    char16_t* o = out;
    // One branch a sequence length, each with only the checks it needs.
    while (p < end) {
        const unsigned c = *p;
        if (c < 0x80) {
            *o++ = char16_t(c);
            ++p;
        } else if (c < 0xE0) {
            // Below 0xC2 lie stray continuation bytes and the overlong leads 0xC0 and 0xC1. The
            // length is tested before p[1] is read.
            if (c < 0xC2 || end - p < 2 || !follows(p[1]))
                return -1;
            *o++ = char16_t(((c & 0x1F) << 6) | (p[1] & 0x3F));
            p += 2;
        } else if (c < 0xF0) {
            if (end - p < 3 || !follows(p[1]) || !follows(p[2]))
                return -1;
            // E2 82 AC gives 0x2000 | 0x80 | 0x2C, which is U+20AC.
            const unsigned u = ((c & 0x0F) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
            if (u < 0x800 || (u >= 0xD800 && u < 0xE000) || (u >= 0xFDD0 && u < 0xFDF0) || u >= 0xFFFE)
                return -1;
            *o++ = char16_t(u);
            p += 3;
        } else {
            if (c >= 0xF5 || end - p < 4 || !follows(p[1]) || !follows(p[2]) || !follows(p[3]))
                return -1;
            const unsigned u = ((c & 0x07) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu);
            // The last test catches the final two code points of each plane, such as U+1FFFE and
            // U+1FFFF.
            if (u < 0x10000 || u > 0x10FFFF || (u & 0xFFFE) == 0xFFFE)
                return -1;
            *o++ = QChar::highSurrogate(u);
            *o++ = QChar::lowSurrogate(u);
            p += 4;
        }
    }
    return o - out;
}

void Utf8Text::append(RowBlock& block, QByteArrayView utf8)
{
    if (isAscii(utf8)) {
        block.appendAscii(utf8);
        return;
    }
    // A unit a byte at most; nothing is added when decoding gives up.
    const qsizetype units = decode(utf8, block.beginUtf16(utf8.size()));
    // On -1 the units already written lie past the block's end and are simply overwritten by the
    // next append. In the fallback, ConvertInitialBom keeps a leading U+FEFF, and Stateless stops
    // the decoder from holding back a cut-off sequence at the end.
    if (units >= 0)
        block.endUtf16(units);
    else
        block.appendText(QString(QStringDecoder(
            QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom | QStringDecoder::Flag::Stateless)(utf8)));
}
