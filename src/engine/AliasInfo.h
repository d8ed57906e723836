#pragma once

#include <QString>
#include <QStringList>

// One engine alias as the configuration file keeps it.
struct AliasInfo {
    QString name;
    QString driver;     // "SQL SERVER"
    QStringList params; // name=value lines: DATABASE NAME, USER NAME, ODBC DSN
    QString param(const QString& key) const;
};
