/*
 * Turns editor text into the bytes of a statement file and back, choosing the encoding when it
 * reads. load() opens the file, takes its bytes through readLimited() and hands them to decode();
 * an open error, an excess size or a read error becomes a FileError instead. save() goes the other
 * way through an AtomicFile and reports what CP950 could not hold. Both directions share kUtf8Bom,
 * so a text saved as UTF-8 is recognised as UTF-8 when it is loaded.
 */
#include "statement/SqlTextFile.h"

#include "common/AppError.h"
#include "common/AtomicFile.h"
#include "common/Cp950.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace {

const QByteArray kUtf8Bom = QByteArrayLiteral("\xEF\xBB\xBF");

QString shownPath(const QString& path)
{
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

} // namespace

namespace SqlTextFile {

QString dialogFilter()
{
    return QStringLiteral("SQL File( *.sql ) (*.sql)");
}

QString withSqlExtension(const QString& fileName)
{
    if (fileName.endsWith(QStringLiteral(".sql"), Qt::CaseInsensitive))
        return fileName;
    return fileName + QStringLiteral(".SQL");
}

ReplacedCharacters lostInCp950(const QString& text)
{
    ReplacedCharacters lost;
    // Text that maps whole returns here, so the walk line by line is paid for only when something
    // is lost.
    if (Cp950::unmappable(text).isEmpty())
        return lost;
    qint64 line = 0;
    for (const QStringView l : QStringView(text).split(QLatin1Char('\n')))
        lost.addCell(++line, 0, l);
    return lost;
}

ReplacedCharacters save(const QString& path, const QString& text, Encoding encoding)
{
    AtomicFile file(QFileInfo(path).absoluteFilePath(), AtomicFile::Style::Document);
    if (encoding == Encoding::Utf8) {
        file.buffer() = kUtf8Bom + text.toUtf8();
        file.commit();
        return {};
    }
    // The counter runs on across calls, so only its change over this one encoding tells whether a
    // character was replaced.
    const quint64 replacedBefore = Cp950::replacedCount();
    Cp950::appendEncoded(file.buffer(), text);
    file.commit();
    if (Cp950::replacedCount() == replacedBefore)
        return {};
    return lostInCp950(text);
}

Text decode(QByteArrayView bytes)
{
    const bool bom = bytes.startsWith(kUtf8Bom);
    if (!bom) {
        if (std::optional<QString> text = Cp950::decodeExact(bytes))
            return {std::move(*text), Encoding::Cp950};
    }
    // The mark is taken off here: a U+FEFF after it is the text's own.
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    // Stateless makes a sequence cut off at the end an error instead of holding it for a next
    // call. Such bytes reach the last return, which reads all of them, the mark included, as
    // CP950.
    QString text = utf8(bom ? bytes.sliced(kUtf8Bom.size()) : bytes);
    if (!utf8.hasError())
        return {std::move(text), Encoding::Utf8};
    return {Cp950::decode(bytes), Encoding::Cp950};
}

QString tooLargeReason()
{
    return QStringLiteral("The file is larger than %1 MB, longer than any statement.").arg(MaxBytes >> 20);
}

std::optional<QByteArray> readLimited(QFile& file)
{
    if (file.size() > MaxBytes)
        return std::nullopt;
    // A buffer the size of the file, not one of the largest size allowed
    // (which costs more than the rest of a small file's load); a pipe
    // (size 0) or a file still growing reads the rest after it.
    QByteArray bytes = file.read(file.size() + 1);
    // A regular file that has not grown is at its end here. A pipe has given at most 1 byte, and
    // this read may add 16777216 more: 16777217 in all, one over MaxBytes, which the next test
    // refuses.
    if (!file.atEnd() && file.error() == QFileDevice::NoError)
        bytes += file.read(MaxBytes + 1 - bytes.size());
    if (bytes.size() > MaxBytes)
        return std::nullopt;
    return bytes;
}

QString readAsUtf8Text(const QString& path)
{
    return QStringLiteral("「%1」不是 Big5 (CP950) 文字，已以 UTF-8 讀入").arg(QFileInfo(path).fileName());
}

Text load(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(QStringLiteral("Cannot open file \"%1\". %2").arg(shownPath(path), file.errorString()));
    const std::optional<QByteArray> bytes = readLimited(file);
    if (!bytes)
        throw FileError(QStringLiteral("Cannot open file \"%1\". %2").arg(shownPath(path), tooLargeReason()));
    // readLimited() hands back what it got even when a read failed, so without this test a file
    // cut short would load as if it were whole.
    if (file.error() != QFileDevice::NoError)
        throw FileError(QStringLiteral("Cannot open file \"%1\". %2").arg(shownPath(path), file.errorString()));
    return decode(*bytes);
}

} // namespace SqlTextFile
