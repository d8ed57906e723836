#pragma once

#include "common/AppError.h"
#include "common/SecureWipe.h"
#include "engine/ColumnInfo.h"
#include "engine/Database.h"

#include <QHash>
#include <QList>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>

class Session;

// A Database for tests: statements are answered from canned results.
// Statements match after trimming and collapsing whitespace, ignoring case.
// Values are QVariants (an invalid/null QVariant is NULL): strings for text
// and decimal columns ("12.50"), integers, doubles, bools, QDate, QTime,
// QDateTime, QByteArray for byte columns.
class MemoryDatabase : public Database {
public:
    // Registers itself in session (when given) under databaseName.
    explicit MemoryDatabase(Session* session = nullptr, QString databaseName = QStringLiteral("Qova"));
    ~MemoryDatabase() override;

    struct Result {
        QList<ColumnInfo> columns;
        QList<QVariantList> rows;
        // Set: rows without end, row n (from 0) made by it; rows unused.
        std::function<QVariantList(qint64)> endless;
    };

    void addResult(const QString& sql, const QList<ColumnInfo>& columns, const QList<QVariantList>& rows);
    // A result that never ends (a recursive CTE without a stop).
    void addEndlessResult(const QString& sql, const QList<ColumnInfo>& columns,
                          std::function<QVariantList(qint64)> row);
    // The statement is carried out (recorded) and yields no result set.
    void addNoResult(const QString& sql);
    void addError(const QString& sql, const EngineError& error);
    // Fails open() with this error until cleared (std::nullopt).
    void setOpenError(std::optional<EngineError> error) { m_openError = std::move(error); }
    // Fails the n-th fetch of every cursor opened later (1-based; 0 = never).
    void setFetchErrorAt(int fetchCall, const EngineError& error);
    void setTableNames(const QList<TableName>& names) { m_tableNames = names; }
    // Called with the call number before every fetch of cursors opened
    // later, on the fetching thread: a test holds a fetch there.
    void setBeforeFetch(std::function<void(int)> hook) { m_beforeFetch = std::move(hook); }
    void setIdentifierRules(const IdentifierRules& rules) { m_identifierRules = rules; }

    // Every statement execute() received, in order: its text (a parameter
    // as ":name", see BoundStatement) and its parameters' values.
    const QStringList& executed() const { return m_executed; }
    const QList<QStringList>& executedValues() const { return m_executedValues; }
    int openCount() const { return m_openCount; }

    // Database
    QString databaseName() const override { return m_databaseName; }
    ConnectionProfile profile() const override { return m_profile; }
    void setProfile(const ConnectionProfile& profile) override
    {
        m_profile = profile;
        m_profile.password = secureCopy(profile.password);
    }
    bool connected() const override { return m_connected; }
    void open() override;
    void close() noexcept override { m_connected = false; }
    QList<TableName> tableNames() override;
    IdentifierRules identifierRules() override { return m_identifierRules; }
    std::unique_ptr<Cursor> execute(const BoundStatement& statement) override;
    void cancel() noexcept override {}

    // A column description in one call: col("Name", FieldType::String).
    static ColumnInfo col(const QString& name, FieldType type, qint64 size = 0, int scale = 0);

private:
    static QString normalized(const QString& sql);

    Session* m_session;
    QString m_databaseName;
    ConnectionProfile m_profile;
    bool m_connected = false;
    int m_openCount = 0;
    QHash<QString, Result> m_results;
    QHash<QString, EngineError> m_errors;
    QStringList m_noResult;
    std::optional<EngineError> m_openError;
    int m_fetchErrorAt = 0;
    std::optional<EngineError> m_fetchError;
    QList<TableName> m_tableNames;
    IdentifierRules m_identifierRules;
    QStringList m_executed;
    QList<QStringList> m_executedValues;
    std::function<void(int)> m_beforeFetch;
};
