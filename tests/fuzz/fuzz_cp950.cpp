// Every file the program reads or writes passes through the converter.
#include "common/Cp950.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString decoded = Cp950::decode(bytes);
    const QByteArray encoded = Cp950::encode(decoded);
    // Decoding what was encoded is stable: one more round changes nothing.
    if (Cp950::encode(Cp950::decode(encoded)) != encoded)
        std::abort();
    // The appending form writes the same bytes after what is there.
    QByteArray appended("x");
    Cp950::appendEncoded(appended, decoded);
    if (appended.mid(1) != encoded)
        std::abort();
    // Arbitrary UTF-16 (lone surrogates included) must encode too.
    const QString raw(reinterpret_cast<const QChar*>(data), qsizetype(size / 2));
    (void)Cp950::encode(raw);
    return 0;
}
