#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>

#include <vector>

// The parts of a workbook other than its sheets, as XlsxWriter writes
// them: the same parts, attributes and order as libxlsxwriter's.
namespace XlsxParts {

// A cell format past the default one, in the order of first use: the bold
// header or a number format.
struct Style {
    bool bold = false;
    QByteArray numberFormat; // empty for the bold one
};

extern const char* const theme;

QByteArray rootRelationships();
QByteArray contentTypes(int sheets);
QByteArray workbookRelationships(int sheets);
// A sheet's name and its autofilter range ("A1:C5", empty for none).
struct Sheet {
    QString name;
    QByteArray filter;
};

QByteArray workbook(const std::vector<Sheet>& sheets);
QByteArray styles(const std::vector<Style>& styles);
// description: UTF-8 without control characters but tab and line ends.
QByteArray core(QByteArrayView description, const QDateTime& created);
QByteArray app(const std::vector<Sheet>& sheets);

// Text for an element's content: "&", "<" and ">" as references.
void appendEscaped(QByteArray& out, QByteArrayView text);

} // namespace XlsxParts
