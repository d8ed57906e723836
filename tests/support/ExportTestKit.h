#pragma once

// Small fixtures shared by the export tests: a session with an in-memory
// database, the result query, a progress recorder and file helpers.

#include "common/ProgressSink.h"
#include "engine/Query.h"
#include "engine/Session.h"
#include "support/MemoryDatabase.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace ExportTestKit {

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

inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArrayLiteral("<missing>");
    return f.readAll();
}

inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
}

} // namespace ExportTestKit
