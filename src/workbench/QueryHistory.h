#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

class HistoryFile;

// The statements run in the query window and the editor's text when it
// closed, newest first, kept in a SQLite file that several windows and
// programs may share. The file opens on first use and stays open.
class QueryHistory {
public:
    // How many entries the file keeps; older ones are dropped.
    static constexpr int kMaxEntries = 1000;

    struct Entry {
        enum class Outcome { Rows, Error, Closed };
        QDateTime when;
        QString text;
        Outcome outcome = Outcome::Rows;
        int rows = 0;         // Rows: the rows fetched when it ended
        bool allRows = false; // Rows: those were all of them
        QString message;      // Error: the error's text
        // One line for a list: "12 筆", "錯誤：…" and so on.
        QString outcomeText() const;
    };

    explicit QueryHistory(QString filePath);
    ~QueryHistory();
    QueryHistory(QueryHistory&&) noexcept;

    // history.sqlite3 in the qtool folder of $XDG_DATA_HOME
    // (~/.local/share without it).
    static QString defaultPath();

    const QString& filePath() const { return m_path; }

    // Adds an entry and drops the oldest beyond kMaxEntries. A Closed entry
    // with no text, or with the text of the newest entry, adds nothing.
    // Throws FileError when the file cannot be written.
    void add(const Entry& entry) const;
    // As add(), but never throws: the first failure for this file in the
    // program's run gives its message, later ones nothing, so that a
    // broken file is reported once and never stops a statement.
    std::optional<QString> tryAdd(const Entry& entry) const;
    // Newest first; an absent file is an empty history. Throws FileError.
    QList<Entry> entries() const;

private:
    // The open file, made when absent; a failure closes it, so that the
    // next call tries afresh.
    HistoryFile& file() const;

    QString m_path;
    mutable std::unique_ptr<HistoryFile> m_file;
};
