// The parameter scan runs on every statement before it reaches the database.
#include "common/Cp950.h"
#include "engine/ParameterScan.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {

// The bound statement is the text the database gets, each parameter a
// ":name" in it, taking the value of its name; written with placeholders
// and mapped back, every place lands inside the text.
void checkBinding(const QString& sql, ParameterScan::DoubledColon doubled)
{
    const QStringList names = ParameterScan::parameterNames(sql);
    ParameterValues values;
    for (qsizetype i = 0; i < names.size(); i += 2)
        values.set(names.at(i), QString::number(i));
    const ParameterScan::Binding bound = ParameterScan::bind(sql, doubled, values);
    const BoundStatement& s = bound.statement;
    const QStringList distinct = ParameterScan::distinctNames(sql);
    if (s.text() != ParameterScan::databaseText(sql, doubled) || s.parameters().size() != names.size()
        || s.values().size() != distinct.size())
        std::abort();
    QString missing;
    for (const QString& name : names) {
        if (!values.value(name)) {
            missing = name;
            break;
        }
    }
    if (bound.missing != missing)
        std::abort();
    qsizetype after = 0;
    for (qsizetype i = 0; i < s.parameters().size(); ++i) {
        const BoundStatement::Parameter& p = s.parameters().at(i);
        if (p.start < after || p.start + p.length > s.text().size() || s.text().at(p.start) != QLatin1Char(':')
            || s.text().mid(p.start + 1, p.length - 1) != names.at(i) || p.value < 0 || p.value >= distinct.size()
            || !ParameterValues::sameName(names.at(i), distinct.at(p.value)))
            std::abort();
        after = p.start + p.length;
    }
    // The first places and the last: each call walks the whole text.
    const int length = int(s.rendered(BoundStatement::dollarNumber).toUcs4().size());
    const int textLength = int(s.text().toUcs4().size());
    for (int position = 1; position <= length;
         position = position < 256 ? position + 1 : std::max(position + 1, length)) {
        const int back = s.textPosition(position, BoundStatement::dollarNumber);
        if (back < 1 || back > textLength)
            std::abort();
    }
}

} // namespace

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
    checkBinding(sql, ParameterScan::DoubledColon::Escape);
    checkBinding(sql, ParameterScan::DoubledColon::Verbatim);
    return 0;
}
