#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <map>
#include <optional>

// A saved export that runs unattended: a small INI file, UTF-8 with or
// without a byte-order mark, read by qtool-export --job and written by the
// export window.
//
//   [job]
//   Settings=~/.config/qtool/qtool.ini   ; a ";" or "#" after a blank starts a comment
//   Sql=monthly-late.SQL                 ; or Query=select …
//   Script=1
//   Format=xlsx
//   Output=reports/遲到_{date:yyyyMM}_{param:dept}.xlsx
//   Encoding=big5-hkscs
//   SplitRows=65535
//   DateStyle=roc
//   SqlSheet=1
//   [params]
//   dept=D01
//
// Section and key names ignore letter case; a value is trimmed. Each
// value is checked as it is read: errors name the file, the line and the
// key.
class ExportJob {
public:
    // The [job] keys, as written in files.
    static constexpr const char* Keys[]
        = {"Settings", "Sql", "Query", "Script", "Format", "Output", "Encoding", "SplitRows", "DateStyle", "SqlSheet"};

    struct Entry {
        QString value;
        int line = 0;
    };

    // Throws FileError when the file cannot be read, AppError for what it
    // says ("FILE:LINE: Key: why").
    static ExportJob read(const QString& path);

    // What the export window saves; empty values are left out.
    struct Draft {
        QString sqlFile; // beside the job: its bare name
        QString format;
        QString output;
        QString encoding;
        QList<QPair<QString, QString>> params;
    };
    static QByteArray text(const Draft& draft);

    // A [job] key by its name as in Keys.
    std::optional<Entry> value(const char* key) const;
    const QList<QPair<QString, Entry>>& params() const { return m_params; }
    // "FILE:LINE: Key", for a message about the value.
    QString where(const char* key) const;
    // A path of the file against its folder ("~/" against the home).
    QString resolved(const QString& path) const;
    // Script= and SqlSheet=: 1, true or yes; 0, false or no.
    bool flag(const char* key) const;

    const QString& fileName() const { return m_fileName; }
    // Its folder, absolute.
    const QString& folder() const { return m_folder; }

private:
    void readLine(const QString& line, int number, QString& section);
    void checkValue(const char* key, const Entry& entry) const;
    [[noreturn]] void fail(int line, const QString& what) const;

    QString m_fileName;
    QString m_folder;
    std::map<QString, Entry> m_values; // by the key's name in Keys
    QList<QPair<QString, Entry>> m_params;
    bool m_hasJob = false;
};
