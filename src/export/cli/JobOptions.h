#pragma once

#include "export/ExportEncoding.h"
#include "export/OutputName.h"

#include <QCommandLineOption>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

class QCommandLineParser;
namespace ExportFormat {
struct Format;
}

// qtool-export's options beyond one statement into one file: the output
// name's placeholders, split files, jobs and parameters, each in a small
// function of its own so that run() only calls them.
namespace JobOptions {

// The -o pattern of this run, checked before anything runs.
struct Output {
    OutputName pattern;
    OutputName::Run run;
    QString first; // the first file's name
    // The name of a part, counted from 1.
    QString part(int n) const { return n <= 1 ? first : pattern.name(run, n); }
    // A script statement's file, for a pattern that holds {sheet}.
    QString forSheet(const QString& sheet) const
    {
        OutputName::Run withSheet = run;
        withSheet.sheet = sheet;
        return pattern.name(withSheet, 1);
    }
};

// Throws AppError (a bad placeholder, a missing parameter, a value no file
// name holds).
Output output(const QString& pattern, const QList<QPair<QString, QString>>& params, const QDateTime& start);

// The options themselves, for the parser.
struct Options {
    QCommandLineOption job;
    QCommandLineOption splitRows;
    QCommandLineOption dateStyle;
    Options();
    // --param, --script and --sql-sheet are the command line's own.
    QList<QCommandLineOption> all() const { return {job, splitRows, dateStyle}; }
};

// The command line with a --job's settings in front of its own options,
// so that those given on the command line win (--sql and --query as one).
// Paths in the job are taken against its folder. Throws FileError when the
// job cannot be read, AppError naming its file, line and key.
QStringList withJob(const QCommandLineParser& parser, const Options& options, const QStringList& arguments);

// What they say; AppError for a value they do not take.
struct Values {
    qint64 splitRows = 0;
    ExportFormat::DateStyle dateStyle = ExportFormat::DateStyle::Default;
};
Values values(const QCommandLineParser& parser, const Options& options, const ExportFormat::Format& format);
// --param name=value, in order; a name given again (in any letter case)
// takes the last value.
QList<QPair<QString, QString>> params(const QCommandLineParser& parser);

// What --help (and so the manual page) shows after the options: a job run
// every month by a user systemd timer, its result, the cron line.
QString helpExamples();

// The files a split export has put in place so far, for the line that says
// so when it ends early.
QString writtenLine(const QStringList& files);

} // namespace JobOptions
