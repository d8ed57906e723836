// The engine's alias file (engine.ini) is the operator's: any bytes at all,
// split into lines and alias entries by the session's own reader.
#include "common/AppError.h"
#include "engine/Session.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("engine.ini"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    Session session(path);
    try {
        const QStringList names = session.aliasNames();
        for (const QString& name : names) {
            // Every alias listed is found by its name.
            if (!session.findAlias(name))
                std::abort();
        }
    } catch (const AppError&) {
        // A file it refuses is reported, never half read.
    }
    return 0;
}
