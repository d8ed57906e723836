// objects.ini is edited by hand and may hold anything.
#include "common/LocaleCompare.h"
#include "engine/TableName.h"
#include "workbench/ObjectDescriptions.h"
#include "workbench/TableTreeBuilder.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    ObjectDescriptions descriptions;
    descriptions.parse(bytes);
    QStringList names;
    QList<TableName> tables;
    for (const QString& line : descriptions.lines()) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString name = line.left(eq);
        // The first line of a name wins, so its own line must be found.
        const bool earlier = std::any_of(names.cbegin(), names.cend(),
                                         [&](const QString& n) { return LocaleCompare::equal(n, name); });
        if (!earlier && descriptions.description(name) != line.mid(eq + 1))
            std::abort();
        names << name;
        tables.append({QString(), name});
    }
    (void)TableTreeBuilder::build(tables, descriptions);
    return 0;
}
