#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

// The encodings a CSV file is written in, by the names the command line
// uses.
namespace ExportFormat {

enum class Encoding { Utf8Bom, Utf8, Cp950, Big5Hkscs };
inline constexpr Encoding DefaultEncoding = Encoding::Utf8Bom;

// "utf-8-bom", "utf-8", "cp950" or "big5-hkscs", in any case.
std::optional<Encoding> encodingFromName(QStringView name);
QString encodingName(Encoding encoding);
// Every encoding's name, the default first.
QStringList encodingNames();

// How dates are written: the formats' own forms, or with the year of the
// Republic of China (民國年: 115/01/02).
enum class DateStyle { Default, Roc };
// "default" or "roc", in any case.
std::optional<DateStyle> dateStyleFromName(QStringView name);
QString dateStyleName(DateStyle style);
// Every style's name, the default first.
QStringList dateStyleNames();
// What the operator is told of dates written as Gregorian ones.
QString beforeRocNotice(qint64 dates);

} // namespace ExportFormat
