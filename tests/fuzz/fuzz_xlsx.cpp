// The XLSX writer's texts, as Excel reads them back: the sheet's XML is
// XML (no character it forbids), and every text cell and column name,
// its entities and "_xHHHH_" escapes read as Excel reads them, is the
// value itself.
#include "FuzzCells.h"

#include "export/XlsxWriter.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>

#include <atomic>

#include <zlib.h>

namespace {

// Builds the number from its highest byte down, so the bytes 50 4B 01 02 give 0x02014B50. Four
// bytes fill the quint32, and at + bytes has to lie inside b, as there is no range check here.
quint32 le(const QByteArray& b, qsizetype at, int bytes)
{
    quint32 v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | uchar(b.at(at + i));
    return v;
}

// One member of a zip file, through its central directory.
QByteArray zipMember(const QByteArray& zip, const QByteArray& name)
{
    // The record with this signature closes the archive, so it is looked for from the back: packed
    // data further up may hold the same four bytes by chance.
    const qsizetype end = zip.lastIndexOf(QByteArray("PK\x05\x06", 4));
    FUZZ_CHECK(end >= 0 && end + 22 <= zip.size());
    const quint32 entries = le(zip, end + 10, 2);
    qsizetype at = le(zip, end + 16, 4);
    for (quint32 i = 0; i < entries; ++i) {
        // 46 bytes is the fixed part of a directory entry. They have to be there before the fields
        // below are read at offsets up to 42 + 4.
        FUZZ_CHECK(at + 46 <= zip.size() && le(zip, at, 4) == 0x02014b50);
        const quint32 method = le(zip, at + 10, 2);
        const quint32 packed = le(zip, at + 20, 4);
        const quint32 size = le(zip, at + 24, 4);
        const quint32 nameLength = le(zip, at + 28, 2);
        const quint32 extra = le(zip, at + 30, 2);
        const quint32 comment = le(zip, at + 32, 2);
        const quint32 local = le(zip, at + 42, 4);
        if (zip.mid(at + 46, nameLength) == name) {
            // The local header has name and extra lengths of its own, and its extra field may
            // differ from the directory's, so the data is found through the local ones. With the
            // header at 0, a name of 24 and no extra field, it starts at 30 + 24 = 54.
            const qsizetype data = local + 30 + le(zip, local + 26, 2) + le(zip, local + 28, 2);
            FUZZ_CHECK(data + packed <= zip.size());
            if (method == 0)
                return zip.mid(data, packed);
            // Method 0 is stored as is and 8 is deflate. No other method is unpacked here.
            FUZZ_CHECK(method == 8);
            QByteArray out(qsizetype(size), '\0');
            z_stream z{};
            // The negative window size means raw deflate, as zip files hold it. With a positive
            // one zlib would expect its own header and fail.
            FUZZ_CHECK(inflateInit2(&z, -MAX_WBITS) == Z_OK);
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zip.constData() + data));
            z.avail_in = packed;
            z.next_out = reinterpret_cast<Bytef*>(out.data());
            z.avail_out = size;
            // The output buffer is exactly the declared size and gets one call. A stream that
            // gives more does not reach Z_STREAM_END, and one that gives less fails on total_out.
            const int rc = inflate(&z, Z_FINISH);
            inflateEnd(&z);
            FUZZ_CHECK(rc == Z_STREAM_END && z.total_out == size);
            return out;
        }
        // The name, extra field and comment vary in length, so the next entry is found by adding
        // all three to the fixed 46.
        at += 46 + nameLength + extra + comment;
    }
    FUZZ_CHECK(false /* member missing */);
    return {};
}

// XML 1.0's characters.
bool xmlChar(char32_t c)
{
    // The gaps leave out the other control characters, the surrogates D800 to DFFF, and FFFE and
    // FFFF.
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD)
        || (c >= 0x10000 && c <= 0x10FFFF);
}

// Character data as an XML reader gives it: line ends as LF, entities
// replaced.
QString xmlText(const QString& raw)
{
    QString s = raw;
    // CR LF goes first, or it would end as two line feeds. Both replacements come before the
    // entities are read, so a CR written as "&#13;" stays a CR.
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QString out;
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s.at(i) != QLatin1Char('&')) {
            out += s.at(i);
            continue;
        }
        const qsizetype semi = s.indexOf(QLatin1Char(';'), i);
        // Also catches an "&" with no ";" after it, where semi is -1.
        FUZZ_CHECK(semi > i);
        const QString name = s.mid(i + 1, semi - i - 1);
        static const QHash<QString, QString> named{{QStringLiteral("amp"), QStringLiteral("&")},
                                                   {QStringLiteral("lt"), QStringLiteral("<")},
                                                   {QStringLiteral("gt"), QStringLiteral(">")},
                                                   {QStringLiteral("quot"), QStringLiteral("\"")},
                                                   {QStringLiteral("apos"), QStringLiteral("'")}};
        if (named.contains(name)) {
            out += named.value(name);
        } else {
            FUZZ_CHECK(name.startsWith(QLatin1Char('#')));
            bool ok = false;
            // "#x41" is read from its third character in base 16 and "#65" from its second in base
            // 10; both give "A".
            const uint code
                = name.startsWith(QLatin1String("#x")) ? name.mid(2).toUInt(&ok, 16) : name.mid(1).toUInt(&ok);
            FUZZ_CHECK(ok && xmlChar(code));
            out += QString::fromUcs4(reinterpret_cast<const char32_t*>(&code), 1);
        }
        // Goes on after the ";", so replaced text is not read again: "&amp;lt;" gives "&lt;" and
        // not "<".
        i = semi;
    }
    return out;
}

bool isHex(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
        || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

// Excel's reading of a shared or inline string: "_xHHHH_" is the UTF-16
// unit HHHH.
QString excelText(const QString& s)
{
    // One pass from left to right, and what an escape gives is not read again. "_x005F_x000D_"
    // therefore becomes "_" and then "x000D_" as it stands, which is how a literal "_x000D_" is
    // kept.
    QString out;
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s.at(i) == QLatin1Char('_') && i + 6 < s.size() && s.at(i + 1) == QLatin1Char('x') && isHex(s.at(i + 2))
            && isHex(s.at(i + 3)) && isHex(s.at(i + 4)) && isHex(s.at(i + 5)) && s.at(i + 6) == QLatin1Char('_')) {
            // Taken as one UTF-16 unit, so an escape may also be half of a surrogate pair.
            out += QChar(char16_t(s.mid(i + 2, 4).toUInt(nullptr, 16)));
            i += 6;
            continue;
        }
        out += s.at(i);
    }
    return out;
}

// "AB12" as column 27, row 11 (from 0).
std::pair<int, int> cellRef(const QString& ref)
{
    // The letters count from 1, as there is no zero digit: "AB" is 1 * 26 + 2 = 28, less 1 is
    // column 27.
    int col = 0;
    qsizetype i = 0;
    while (i < ref.size() && ref.at(i) >= QLatin1Char('A') && ref.at(i) <= QLatin1Char('Z'))
        col = col * 26 + (ref.at(i++).unicode() - 'A' + 1);
    return {col - 1, ref.mid(i).toInt() - 1};
}

// The sheet's inline texts by (column, row).
QHash<std::pair<int, int>, QString> inlineTexts(const QString& xml)
{
    QHash<std::pair<int, int>, QString> cells;
    qsizetype at = 0;
    // Relies on r being the first attribute, one space after "<c". Text cannot be taken for a
    // cell, as a "<" in it has to be escaped.
    while ((at = xml.indexOf(QLatin1String("<c r=\""), at)) >= 0) {
        const qsizetype refEnd = xml.indexOf(QLatin1Char('"'), at + 6);
        const auto ref = cellRef(xml.mid(at + 6, refEnd - at - 6));
        const qsizetype close = xml.indexOf(QLatin1Char('>'), refEnd);
        const QString attributes = xml.mid(refEnd, close - refEnd);
        at = close;
        // A cell closed with "/>" or of another type has no inline text. Without this the search
        // for "<t" would run on into a later cell and give its text to this one.
        if (attributes.endsWith(QLatin1Char('/')) || !attributes.contains(QLatin1String("t=\"inlineStr\"")))
            continue;
        const qsizetype t = xml.indexOf(QLatin1String("<t"), close);
        const qsizetype textStart = xml.indexOf(QLatin1Char('>'), t) + 1;
        const qsizetype textEnd = xml.indexOf(QLatin1String("</t>"), textStart);
        FUZZ_CHECK(t > 0 && textEnd >= textStart);
        // Entities first, then Excel's escapes: the XML reader is done before Excel sees the
        // string.
        cells.insert(ref, excelText(xmlText(xml.mid(textStart, textEnd - textStart))));
        at = textEnd;
    }
    return cells;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Made once and kept for the whole run. Each input uses the same file name in it.
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/fuzz_xlsx-XXXXXX"));
    if (size < 1)
        return 0;
    FuzzCells::Input in = FuzzCells::parse(data, size);
    const QString path = dir.filePath(QStringLiteral("out.xlsx"));
    {
        // The inner block destroys the writer before the file is opened for reading.
        XlsxWriter writer(path, QStringLiteral("select 1"));
        writer.begin(in.header);
        for (int r = 0; r < in.block.rowCount(); ++r)
            writer.writeRow(in.block, r);
        const std::atomic<bool> noStop{false};
        writer.prepare(noStop);
        writer.commit();
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        std::abort();
    const QByteArray sheet = zipMember(f.readAll(), "xl/worksheets/sheet1.xml");
    // Keeps the sheet in proportion to the input: 10 bytes may give at most 6000 bytes of XML.
    FUZZ_CHECK(sheet.size() <= 200 * qsizetype(size) + 4000);
    const QString xml = QString::fromUtf8(sheet);
    // Bytes that are not UTF-8 decode to U+FFFD, which does not encode back to them, so the
    // comparison fails.
    FUZZ_CHECK(xml.toUtf8() == sheet);
    for (const char32_t c : xml.toUcs4())
        FUZZ_CHECK(xmlChar(c));

    const QHash<std::pair<int, int>, QString> texts = inlineTexts(xml);
    for (int c = 0; c < in.columns; ++c) {
        if (!in.header.at(c).name.isEmpty())
            FUZZ_CHECK(texts.value({c, 0}) == in.header.at(c).name);
    }
    for (int r = 0; r < in.block.rowCount(); ++r) {
        for (int c = 0; c < in.columns; ++c) {
            // The texts lie row by row: with 3 columns, row 2, column 1 is entry 7. In the sheet
            // it is row 3, below the header. Empty values are not compared.
            const QString& want = in.texts.at(r * in.columns + c);
            if (!want.isEmpty())
                FUZZ_CHECK(texts.value({c, r + 1}) == want);
        }
    }
    return 0;
}
