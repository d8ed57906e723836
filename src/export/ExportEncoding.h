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

} // namespace ExportFormat
