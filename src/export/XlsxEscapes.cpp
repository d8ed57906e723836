#include "export/XlsxEscapes.h"

#include <cstring>

namespace {

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

constexpr char kHex[] = "0123456789ABCDEF";

char* controlEscape(char* p, unsigned code)
{
    std::memcpy(p, "_x", 2);
    p[2] = kHex[(code >> 12) & 0xF];
    p[3] = kHex[(code >> 8) & 0xF];
    p[4] = kHex[(code >> 4) & 0xF];
    p[5] = kHex[code & 0xF];
    p[6] = '_';
    return p + 7;
}

} // namespace

namespace XlsxEscapes {

// Excel reads "_xHHHH_" in a text as the character HHHH (control
// characters are written so); a text that holds such a sequence itself
// gets its "_" written as "_x005F_" to come back as it was. Returns false
// when the longer text had to be cut to maxChars characters.
bool protectEscapes(QByteArray& text, qsizetype maxChars)
{
    QByteArray out;
    qsizetype from = 0;
    for (qsizetype at = text.indexOf("_x"); at >= 0 && at + 6 < text.size(); at = text.indexOf("_x", at + 1)) {
        const char* p = text.constData() + at;
        // The "_" may also be the start of the escape that a control
        // character, U+FFFE or U+FFFF right after it is written as.
        const auto next = static_cast<unsigned char>(p[6]);
        const bool escapeFollows = (next < 0x20 && next != '\t' && next != '\n')
            || (next == 0xEF && at + 8 < text.size() && static_cast<unsigned char>(p[7]) == 0xBF
                && (static_cast<unsigned char>(p[8]) == 0xBE || static_cast<unsigned char>(p[8]) == 0xBF));
        if (isHexDigit(p[2]) && isHexDigit(p[3]) && isHexDigit(p[4]) && isHexDigit(p[5])
            && (next == '_' || escapeFollows)) {
            out.append(text.constData() + from, at - from);
            out.append("_x005F", 6);
            from = at;
        }
    }
    if (from == 0 && out.isEmpty())
        return true;
    out.append(text.constData() + from, text.size() - from);
    text = out;
    qsizetype chars = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text.at(i)) & 0xC0) != 0x80 && ++chars > maxChars) {
            text.truncate(i);
            return false;
        }
    }
    return true;
}

// UTF-8 text into the sheet: the XML's references, control characters and
// U+FFFE, U+FFFF (no XML character either) as "_xHHHH_". At most 7 bytes
// a byte.
char* escapedText(char* p, QByteArrayView utf8)
{
    const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
    const qsizetype n = utf8.size();
    for (qsizetype i = 0; i < n; ++i) {
        const unsigned char c = s[i];
        if (c >= 0x80) {
            if (c == 0xEF && i + 2 < n && s[i + 1] == 0xBF && (s[i + 2] == 0xBE || s[i + 2] == 0xBF)) {
                p = controlEscape(p, s[i + 2] == 0xBE ? 0xFFFEu : 0xFFFFu);
                i += 2;
                continue;
            }
            *p++ = char(c);
            continue;
        }
        switch (c) {
        case '&':
            std::memcpy(p, "&amp;", 5);
            p += 5;
            break;
        case '<':
            std::memcpy(p, "&lt;", 4);
            p += 4;
            break;
        case '>':
            std::memcpy(p, "&gt;", 4);
            p += 4;
            break;
        default:
            if (c < 0x20 && c != '\t' && c != '\n')
                p = controlEscape(p, c);
            else
                *p++ = char(c);
        }
    }
    return p;
}

} // namespace XlsxEscapes
