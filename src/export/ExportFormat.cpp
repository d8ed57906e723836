#include "export/ExportFormat.h"

#include <QFileInfo>

namespace {

struct FormatName {
    ExportFormat::Format format;
    const char* name;
};
constexpr FormatName kFormats[] = {
    {ExportFormat::Format::Worksheet, "xls"},
    {ExportFormat::Format::Text, "txt"},
    {ExportFormat::Format::Xlsx, "xlsx"},
    {ExportFormat::Format::Csv, "csv"},
};

struct EncodingName {
    ExportFormat::Encoding encoding;
    const char* name;
};
constexpr EncodingName kEncodings[] = {
    {ExportFormat::Encoding::Utf8Bom, "utf-8-bom"},
    {ExportFormat::Encoding::Utf8, "utf-8"},
    {ExportFormat::Encoding::Cp950, "cp950"},
    {ExportFormat::Encoding::Big5Hkscs, "big5-hkscs"},
};

} // namespace

namespace ExportFormat {

std::optional<Format> fromName(QStringView name)
{
    for (const FormatName& f : kFormats) {
        if (name.compare(QLatin1StringView(f.name), Qt::CaseInsensitive) == 0)
            return f.format;
    }
    return std::nullopt;
}

std::optional<Format> fromFileName(const QString& fileName)
{
    const QString suffix = QFileInfo(fileName).suffix();
    if (suffix.isEmpty())
        return std::nullopt;
    return fromName(suffix);
}

QString name(Format format)
{
    for (const FormatName& f : kFormats) {
        if (f.format == format)
            return QString::fromLatin1(f.name);
    }
    return {};
}

QString extension(Format format)
{
    return QLatin1Char('.') + name(format);
}

std::optional<Encoding> encodingFromName(QStringView name)
{
    for (const EncodingName& e : kEncodings) {
        if (name.compare(QLatin1StringView(e.name), Qt::CaseInsensitive) == 0)
            return e.encoding;
    }
    return std::nullopt;
}

QString encodingName(Encoding encoding)
{
    for (const EncodingName& e : kEncodings) {
        if (e.encoding == encoding)
            return QString::fromLatin1(e.name);
    }
    return {};
}

QStringList encodingNames()
{
    QStringList names;
    for (const EncodingName& e : kEncodings)
        names << QString::fromLatin1(e.name);
    return names;
}

} // namespace ExportFormat
