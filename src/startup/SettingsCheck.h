#pragma once

#include "startup/ConnectionSettings.h"

#include <QString>

#include <optional>

// What a settings value must be before it is written to the data-source
// file (odbc.ini, through libodbcinst) and to the engine's alias file
// (engine.ini, CP950): both must hold it as it is and find it again.
class SettingsCheck {
public:
    // libodbcinst reads a "key=value" line into a 1000-byte buffer: 999
    // bytes of it come back, more are split into a second line, which
    // becomes a key of its own (and writing about 1000 bytes overruns its
    // heap). With the longest key written ("Trusted_Connection", 18 bytes)
    // a value of 980 bytes still comes back whole; 900 leaves a margin.
    static constexpr int MaxValueBytes = 900;

    // Why a value cannot be written to odbc.ini, as a short reason; nothing
    // when it can. Too long, a line break or other control character, or
    // blanks at either end (the ini readers drop them).
    static std::optional<QString> valueProblem(const QString& value);
    // The same for a setting, which the alias file also keeps in CP950: no
    // character CP950 lacks (bytes of the settings file that are not CP950).
    static std::optional<QString> settingProblem(const QString& value);
    // The same for the alias name, which also names the data source: a name
    // libodbcinst accepts (at most 32 bytes, none of []{}(),;?*=!@\), not
    // empty, not a section the data-source file keeps for itself ("ODBC",
    // "ODBC Data Sources") and not starting with the comment sign "#".
    static std::optional<QString> aliasProblem(const QString& name);

    // A statement limit the engines cannot keep: more seconds than
    // ConnectionProfile::MaxQueryTimeout.
    static std::optional<QString> timeoutProblem(qint64 seconds);

    // "Invalid <setting> in settings: <reason>".
    static QString refusal(const QString& setting, const QString& reason);
    // Throws an AppError with the refusal for the first setting that cannot
    // be written or kept: DBName, ServerName, UserName, Driver, AliasName,
    // QueryTimeout. The password is written to neither file and is not
    // checked.
    static void check(const ConnectionSettings& settings);
    // check(), then the profile the settings give, with what is made of
    // them checked too (a SQLite file's full path). Before anything is
    // written or opened.
    static ConnectionProfile checkedProfile(const ConnectionSettings& settings, const QString& programDir);
};
