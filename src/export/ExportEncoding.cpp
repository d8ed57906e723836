/*
 * Turns encodings and date styles into their command-line names and back. The encoding functions
 * walk one table, so lookup, reverse lookup and listing agree. An unknown name gives nullopt
 * rather than a default, which leaves the refusal to the caller.
 */
#include "export/ExportEncoding.h"

namespace {

struct EncodingName {
    ExportFormat::Encoding encoding;
    const char* name;
};
// encodingNames() returns this order, so the default stays first. A new enumerator needs a row
// here, or encodingName() gives an empty string for it.
constexpr EncodingName kEncodings[] = {
    {ExportFormat::Encoding::Utf8Bom, "utf-8-bom"},
    {ExportFormat::Encoding::Utf8, "utf-8"},
    {ExportFormat::Encoding::Cp950, "cp950"},
    {ExportFormat::Encoding::Big5Hkscs, "big5-hkscs"},
};

} // namespace

namespace ExportFormat {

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

std::optional<DateStyle> dateStyleFromName(QStringView name)
{
    if (name.compare(QLatin1StringView("default"), Qt::CaseInsensitive) == 0)
        return DateStyle::Default;
    if (name.compare(QLatin1StringView("roc"), Qt::CaseInsensitive) == 0)
        return DateStyle::Roc;
    return std::nullopt;
}

QString dateStyleName(DateStyle style)
{
    return style == DateStyle::Roc ? QStringLiteral("roc") : QStringLiteral("default");
}

QStringList dateStyleNames()
{
    return {dateStyleName(DateStyle::Default), dateStyleName(DateStyle::Roc)};
}

QString beforeRocNotice(qint64 dates)
{
    // Tells the operator in Chinese that this many dates fall before 1912, the first year of the
    // Republic, and were written with Gregorian years.
    return QStringLiteral("有 %1 個日期早於民國元年（1912 年），已以西元年寫出。").arg(dates);
}

QStringList encodingNames()
{
    QStringList names;
    for (const EncodingName& e : kEncodings)
        names << QString::fromLatin1(e.name);
    return names;
}

} // namespace ExportFormat
