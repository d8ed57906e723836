#pragma once

#include "engine/ParameterValues.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

// The value last given to each parameter name (names ignore letter case,
// see ParameterValues), so that the next statement with that name starts
// from it, in this run of the program and in the next ones. Kept in a file
// of the user's own: the values are what the statements look for (an
// employee's number, a period), so the file is made 0600 (never a moment
// readable by others, whatever the umask) and its folder, when made here,
// 0700, as the query history's. Without a file, in memory only.
class ParameterMemory {
public:
    // Names kept; the ones given longest ago go first.
    static constexpr int kMaxNames = 200;

    explicit ParameterMemory(QString filePath = {});

    // parameters.json in the qtool folder of $XDG_CONFIG_HOME
    // (~/.config without it).
    static QString defaultPath();
    const QString& filePath() const { return m_path; }

    // The values last given, for those of names that have one.
    ParameterValues valuesFor(const QStringList& names) const;
    // Keeps values as the ones last given and writes the file. Never
    // throws: the first time in the program's run that the file could not
    // be written it gives the reason, later times nothing (the values are
    // kept for this run all the same).
    std::optional<QString> remember(const ParameterValues& values);

private:
    using Entries = QList<std::pair<QString, QString>>; // newest first
    // The file's entries; none when it is missing, unreadable or not ours.
    std::optional<Entries> readFile() const;
    // The file's entries, or this run's where the file has none.
    Entries current() const;
    void writeFile(const Entries& entries) const;

    QString m_path;
    Entries m_entries;
};
