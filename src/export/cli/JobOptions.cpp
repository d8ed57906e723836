#include "export/cli/JobOptions.h"

namespace JobOptions {

Output output(const QString& pattern, const QList<QPair<QString, QString>>& params, const QDateTime& start)
{
    Output out{OutputName::parse(pattern), {}, {}};
    out.run.start = start;
    out.run.params = params;
    out.first = out.pattern.name(out.run, 1);
    return out;
}

} // namespace JobOptions
