// The statement the operator types, checked before anything runs.
#include "common/Cp950.h"
#include "statement/QueryRule.h"

#include <cstdint>
#include <cstdlib>

namespace {

// The rule on bytes, written independently: lower A-Z only, then look for
// "select" and "--".
bool expected(const QByteArray& cp950)
{
    QByteArray lowered = cp950;
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z')
            c = char(c + 32);
    return lowered.contains("select") && !lowered.contains("--");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Half the input is the selection, half the whole text.
    const QString text = Cp950::decode(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    const QString selected = text.left(text.size() / 2);
    const QString statement = QueryRule::chooseStatement(selected, text);
    if (statement != selected && statement != text)
        std::abort();
    if (QueryRule::isQueryOnly(statement) != expected(Cp950::encode(statement)))
        std::abort();
    return 0;
}
