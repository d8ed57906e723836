// Settings files come from the operator's disk: any bytes at all.
#include "common/Cp950.h"
#include "startup/ConnectionSettings.h"
#include "startup/ProfileIni.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const ProfileIni ini = ProfileIni::fromBytes(bytes);
    for (const char* key : {"DBName", "ServerName", "UserName", "Pwd", "AliasName", "Driver"}) {
        const auto value = ini.value(QStringLiteral("db Info"), QString::fromLatin1(key));
        // The value limit holds on the CP950 form, whatever the input.
        if (value && Cp950::encode(*value).size() > ProfileIni::MaxValueBytes)
            std::abort();
    }
    ConnectionSettings settings;
    settings.serverName = ini.readString(QStringLiteral("db Info"), QStringLiteral("ServerName"), QString());
    (void)settings.host();
    (void)settings.port();
    return 0;
}
