// Writes qtool-export's bash completion from its template: the words of
// --format and --encoding come from the export's own tables, so that a new
// format or encoding is offered without another list to keep.

#include "export/ExportEncoding.h"
#include "export/ExportFormat.h"

#include <QFile>
#include <QStringList>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fputs("usage: qtool-export-completion TEMPLATE OUTPUT\n", stderr);
        return 1;
    }
    QFile in(QString::fromLocal8Bit(argv[1]));
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "qtool-export-completion: %s\n", qPrintable(in.errorString()));
        return 1;
    }
    QStringList formats;
    for (const ExportFormat::Format* f : ExportFormat::writable())
        formats << ExportFormat::name(*f);
    QByteArray text = in.readAll();
    text.replace("@FORMATS@", formats.join(QLatin1Char(' ')).toUtf8());
    text.replace("@ENCODINGS@", ExportFormat::encodingNames().join(QLatin1Char(' ')).toUtf8());
    text.replace("@DATESTYLES@", ExportFormat::dateStyleNames().join(QLatin1Char(' ')).toUtf8());
    QFile out(QString::fromLocal8Bit(argv[2]));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(text) != text.size() || !out.flush()) {
        std::fprintf(stderr, "qtool-export-completion: %s\n", qPrintable(out.errorString()));
        return 1;
    }
    return 0;
}
