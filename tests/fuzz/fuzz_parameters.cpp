// The parameter scan runs on every statement before it reaches the database.
#include "common/Cp950.h"
#include "engine/ParameterScan.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString sql = Cp950::decode(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    (void)ParameterScan::parameterNames(sql);
    // Only "::" shrinks to ":"; nothing is ever added. Where "::" is the
    // database's own, the text goes as it is.
    if (ParameterScan::databaseText(sql, ParameterScan::DoubledColon::Escape).size() > sql.size())
        std::abort();
    if (ParameterScan::databaseText(sql, ParameterScan::DoubledColon::Verbatim) != sql)
        std::abort();
    return 0;
}
