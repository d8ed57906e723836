#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

// The export file formats and the CSV encodings, by the names the command
// line and the settings use.
namespace ExportFormat {

enum class Format { Worksheet, Text, Xlsx, Csv };
enum class Encoding { Utf8Bom, Utf8, Cp950, Big5Hkscs };

// "xls", "txt", "xlsx" or "csv", in any case.
std::optional<Format> fromName(QStringView name);
// By the file name's extension; nothing for another or none.
std::optional<Format> fromFileName(const QString& fileName);
QString name(Format format);
// The extension a file of the format gets, with its dot.
QString extension(Format format);

// "utf-8-bom", "utf-8", "cp950" or "big5-hkscs", in any case.
std::optional<Encoding> encodingFromName(QStringView name);
QString encodingName(Encoding encoding);
// Every encoding's name, the default first.
QStringList encodingNames();
inline constexpr Encoding DefaultEncoding = Encoding::Utf8Bom;

} // namespace ExportFormat
