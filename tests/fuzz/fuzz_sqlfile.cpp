// .SQL files are opened from anywhere the operator points the dialog.
#include "common/AtomicFile.h"
#include "statement/SqlTextFile.h"

#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

// The files are thrown away: waiting for the disk would leave only a few
// hundred inputs a run.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    AtomicFile::setSyncBeforeRename(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("input.SQL"));
    FILE* f = std::fopen(path.toLocal8Bit().constData(), "wb");
    if (!f)
        std::abort();
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    // Invalid bytes and characters without a CP950 form change on the first
    // save; after that, a text read as CP950 saves and loads as it is.
    // (One that came back as UTF-8, its CP950 bytes beginning as a UTF-8
    // byte-order mark, may still lose characters CP950 lacks.)
    SqlTextFile::save(path, SqlTextFile::load(path).text);
    const SqlTextFile::Text read = SqlTextFile::load(path);
    const QString& once = read.text;
    SqlTextFile::save(path, once);
    if (read.encoding == SqlTextFile::Encoding::Cp950 && SqlTextFile::load(path).text != once)
        std::abort();
    // A UTF-8 save reads back as it was, whatever its characters.
    SqlTextFile::save(path, once, SqlTextFile::Encoding::Utf8);
    const SqlTextFile::Text utf8 = SqlTextFile::load(path);
    if (utf8.text != once || utf8.encoding != SqlTextFile::Encoding::Utf8)
        std::abort();
    return 0;
}
