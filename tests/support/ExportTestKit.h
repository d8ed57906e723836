#pragma once

// Small fixtures shared by the export tests: a session with an in-memory
// database, the result query, a progress recorder and file helpers.

#include "common/ProgressSink.h"
#include "engine/Query.h"
#include "engine/Session.h"
#include "export/CursorRowSource.h"
#include "export/ExportFormat.h"
#include "export/ExportRowLoop.h"
#include "export/ExportRun.h"
#include "export/ExportWriter.h"
#include "support/MemoryCursor.h"
#include "support/MemoryDatabase.h"
#include "support/TestFiles.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <atomic>
#include <memory>

namespace ExportTestKit {

// The window's export of query in the format named ("xls", "txt", ...);
// statement is what a rerun runs.
inline ExportRowLoop::Result exportQuery(QStringView format, Query& query, const QString& fileName,
                                         ProgressSink& progress, const QString& statement = {})
{
    return ExportRun::fromQuery(*ExportFormat::fromName(format), {fileName, statement}, query, progress);
}

struct MemoryFixture {
    QTemporaryDir dir;
    Session session{dir.filePath(QStringLiteral("engine.ini"))};
    MemoryDatabase db{&session};
    Query query{session, QStringLiteral("QOVA")};

    MemoryFixture() { query.setObjectName(QStringLiteral("MainData")); }

    // Gives sql a canned result and opens the query on it.
    void open(const QString& sql, const QList<ColumnInfo>& columns, const QList<QVariantList>& rows)
    {
        db.addResult(sql, columns, rows);
        query.close();
        query.setSql(sql);
        query.open();
    }
    QString path(const QString& name) const { return dir.filePath(name); }
    // Every file in the folder, hidden ones too (leftover temporaries show).
    QStringList files() const
    {
        QStringList names = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
        names.removeAll(QStringLiteral("engine.ini"));
        return names;
    }
};

class RecordingProgress final : public ProgressSink {
public:
    void setRange(int minimum, int maximum) override { ranges << qMakePair(minimum, maximum); }
    void step() override { ++steps; }

    QList<QPair<int, int>> ranges;
    int steps = 0;
};

// Runs the row loop over canned rows (values as MemoryDatabase takes
// them) into writer, blockRows rows a block.
inline ExportRowLoop::Result writeRows(std::unique_ptr<ExportWriter> writer, const QList<ColumnInfo>& columns,
                                       const QList<QVariantList>& rows, int blockRows = 3)
{
    MemoryCursor cursor({columns, rows, {}}, 0, std::nullopt);
    CursorRowSource source(cursor, blockRows);
    const std::atomic<bool> cancel{false};
    return ExportRowLoop::run(columns, source, std::move(writer), cancel);
}

using TestFiles::readFile;
using TestFiles::writeFile;

#ifdef QTOOL_XLSX_READER
// Debian's openpyxl belongs to the system's Python, which a python3
// found first on PATH (a virtual environment, pyenv) may not be.
inline QString pythonExe()
{
    static const QString found = [] {
        QStringList candidates{QStringLiteral("/usr/bin/python3"), QStringLiteral("python3")};
        if (const QString own = qEnvironmentVariable("QTOOL_PYTHON"); !own.isEmpty())
            candidates.prepend(own);
        for (const QString& exe : candidates) {
            QProcess probe;
            probe.start(exe, {QStringLiteral("-c"), QStringLiteral("import openpyxl")});
            if (probe.waitForFinished(30000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0)
                return exe;
        }
        return QString();
    }();
    return found;
}

// Reads path back through openpyxl; rows > 0 streams only that many rows
// of each sheet.
inline QJsonObject readXlsx(const QString& path, int rows = 0)
{
    QProcess p;
    QStringList args{QStringLiteral(QTOOL_XLSX_READER), path};
    if (rows > 0)
        args << QString::number(rows);
    p.start(pythonExe(), args);
    if (!p.waitForFinished(120000) || p.exitCode() != 0) {
        qWarning() << p.readAllStandardError();
        return {};
    }
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

#endif

} // namespace ExportTestKit
