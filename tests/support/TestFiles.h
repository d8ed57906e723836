#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// Files a test lays out before it runs the code under test, and reads back.
namespace TestFiles {

// Writes bytes as the whole file (an empty file for none); false when it
// could not, so that a test can say so: QVERIFY(writeFile(...)).
inline bool writeFile(const QString& path, QByteArrayView bytes = {})
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    const bool written = bytes.isEmpty() || f.write(bytes.data(), bytes.size()) == bytes.size();
    return f.flush() && written;
}

inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArrayLiteral("<missing>");
    return f.readAll();
}

} // namespace TestFiles
