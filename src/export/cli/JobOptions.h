#pragma once

#include "export/OutputName.h"

#include <QList>
#include <QPair>
#include <QString>

// qtool-export's options beyond one statement into one file: the output
// name's placeholders (and, below, jobs, parameters and split files), each
// in a small function of its own so that run() only calls them.
namespace JobOptions {

// The -o pattern of this run, checked before anything runs.
struct Output {
    OutputName pattern;
    OutputName::Run run;
    QString first; // the first file's name
    // The name of a part, counted from 1.
    QString part(int n) const { return n <= 1 ? first : pattern.name(run, n); }
};

// Throws AppError (a bad placeholder, a missing parameter, a value no file
// name holds).
Output output(const QString& pattern, const QList<QPair<QString, QString>>& params, const QDateTime& start);

} // namespace JobOptions
