/*
 * Gathers the results of a script's statements in one workbook and records beside them what ran.
 * For each statement the caller takes a resultWriter(), lets it write the rows and then calls
 * add(). finish() comes last: it turns the records into the sheet "SQL", prepares the file and
 * commits it. The writers share m_book, so the ScriptWorkbook must outlive them.
 */
#include "export/ScriptWorkbook.h"

#include "common/AppError.h"
#include "engine/BackendRegistry.h"
#include "engine/ConnectionProfile.h"
#include "engine/ParameterScan.h"

namespace {

void stopIfAsked(const std::atomic<bool>& stop)
{
    if (stop.load(std::memory_order_relaxed))
        throw CancelledError();
}

} // namespace

ScriptWorkbook::ScriptWorkbook(const ExportFormat::Target& target)
    : m_book(target.fileName, target.statement, XlsxWriter::Sheets::ResultsAndSql)
{
    m_book.setDateStyle(target.dateStyle);
}

QString ScriptWorkbook::sheetName(int number, const QString& sheet)
{
    return sheet.isEmpty() ? QStringLiteral("結果%1").arg(number) : sheet;
}

// A parameter without a value still gets its line, "emp=" with nothing after it.
QString ScriptWorkbook::parameterLines(const QString& sql, const ParameterValues& values)
{
    QStringList lines;
    for (const QString& name : ParameterScan::distinctNames(sql))
        lines << name + QLatin1Char('=') + values.value(name).value_or(QString());
    return lines.join(QLatin1Char('\n'));
}

XlsxWriter::DatabaseRecord ScriptWorkbook::databaseOf(const ConnectionProfile& profile, const QString& driver)
{
    XlsxWriter::DatabaseRecord record;
    record.driver = driver.isEmpty() ? BackendRegistry::forKind(profile.kind).driverNames.value(0) : driver;
    if (profile.usesOdbc())
        record.driver += QStringLiteral(" (ODBC)");
    // Host db1 with port 1500 reads "db1,1500".
    record.server = profile.port.isEmpty() ? profile.host : profile.host + QLatin1Char(',') + profile.port;
    record.database = profile.databaseFile.isEmpty() ? profile.database : profile.databaseFile;
    record.login = profile.user;
    return record;
}

QDateTime ScriptWorkbook::exportTime()
{
    // To the second, as a clock is read.
    const QDateTime now = QDateTime::currentDateTime();
    return QDateTime(now.date(), QTime(now.time().hour(), now.time().minute(), now.time().second()));
}

std::unique_ptr<ExportWriter> ScriptWorkbook::resultWriter(const QString& sheet)
{
    return std::make_unique<XlsxResultWriter>(m_book, sheet);
}

// Takes the sheet's name from the book now, so it has to come before the next result begins.
void ScriptWorkbook::add(int number, const QString& text, const ParameterValues& values, qint64 rows, double seconds)
{
    m_records.push_back({number, m_book.resultSheet(), text, parameterLines(text, values), rows, seconds});
}

QStringList ScriptWorkbook::finish(XlsxWriter::DatabaseRecord database, const std::atomic<bool>& stop)
{
    if (!database.exported.isValid())
        database.exported = exportTime();
    m_book.addSqlSheet(m_records, database);
    stopIfAsked(stop);
    m_book.prepare(stop);
    const QStringList notices = m_book.notices();
    // The last look at stop: after it commit() puts the file in place.
    stopIfAsked(stop);
    m_book.commit();
    return notices;
}
