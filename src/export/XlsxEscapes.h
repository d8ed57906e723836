#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QStringView>

// A text cell's UTF-8 as an Excel sheet holds it: the XML's references,
// and "_xHHHH_" for what XML cannot carry.
namespace XlsxEscapes {

// Writes "_x005F_" for the "_" of a "_xHHHH" the text holds itself, so
// that it reads back as it was; cuts the text to maxChars characters.
// Returns false when it had to cut.
bool protectEscapes(QByteArray& text, qsizetype maxChars);
// UTF-8 text into the sheet at p: "&", "<", ">" as references, control
// characters but tab and line feed, U+FFFE and U+FFFF as "_xHHHH_". At
// most 7 bytes a byte; returns the end.
char* escapedText(char* p, QByteArrayView utf8);

// ASCII that a text cell cannot take as it is: the XML's own "&", "<",
// ">", control characters but tab and line feed (written "_xHHHH_"), and
// "_" (which may start such an escape in the text itself).
struct SpecialBytes {
    bool table[128] = {};
    constexpr SpecialBytes()
    {
        for (int c = 0; c < 0x20; ++c)
            table[c] = c != '\t' && c != '\n';
        table[int('&')] = table[int('<')] = table[int('>')] = table[int('_')] = true;
    }
};
inline constexpr SpecialBytes kSpecial;

// The common cases, inline for the row loop: a text that needs no escape,
// encoded at p. Return the end, or nullptr (p's bytes then undefined) for a
// text that needs escapes or holds a lone surrogate.
inline char* plainUtf8(char* p, QStringView text)
{
    const char16_t* u = text.utf16();
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = u[i];
        if (c < 0x80) {
            if (kSpecial.table[c])
                return nullptr;
            *p++ = char(c);
        } else if (c < 0x800) {
            p[0] = char(0xC0 | (c >> 6));
            p[1] = char(0x80 | (c & 0x3F));
            p += 2;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            if (c >= 0xDC00 || i + 1 == n || u[i + 1] < 0xDC00 || u[i + 1] > 0xDFFF)
                return nullptr; // a lone surrogate
            c = 0x10000 + ((c - 0xD800) << 10) + (char32_t(u[i + 1]) - 0xDC00);
            ++i;
            p[0] = char(0xF0 | (c >> 18));
            p[1] = char(0x80 | ((c >> 12) & 0x3F));
            p[2] = char(0x80 | ((c >> 6) & 0x3F));
            p[3] = char(0x80 | (c & 0x3F));
            p += 4;
        } else {
            if (c >= 0xFFFE)
                return nullptr;
            p[0] = char(0xE0 | (c >> 12));
            p[1] = char(0x80 | ((c >> 6) & 0x3F));
            p[2] = char(0x80 | (c & 0x3F));
            p += 3;
        }
    }
    return p;
}

inline char* plainAscii(char* p, QByteArrayView text)
{
    const auto* b = reinterpret_cast<const unsigned char*>(text.data());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const unsigned char c = b[i];
        if (c >= 0x80 || kSpecial.table[c])
            return nullptr;
        p[i] = char(c);
    }
    return p + n;
}

} // namespace XlsxEscapes
