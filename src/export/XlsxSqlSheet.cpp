// The sheet "SQL" of a script's workbook: what ran, on what, and when.
#include "export/XlsxWriter.h"

#include "engine/RowBlock.h"

namespace {

ColumnInfo column(const QString& name, FieldType type, qint64 size = 0)
{
    ColumnInfo c;
    c.name = name;
    c.type = type;
    c.size = size;
    return c;
}

// A row of a label and its text, the other columns empty.
void appendLabelled(RowBlock& block, int columns, const QString& label, const QString& text)
{
    block.appendText(label);
    block.appendText(text);
    for (int c = 2; c < columns; ++c)
        block.appendNull();
}

} // namespace

void XlsxWriter::addSqlSheet(const std::vector<StatementRecord>& statements, const DatabaseRecord& database)
{
    const QList<ColumnInfo> columns{
        column(QStringLiteral("語句"), FieldType::Integer),
        column(QStringLiteral("工作表"), FieldType::WideString, 31),
        column(QStringLiteral("SQL"), FieldType::WideString, 60),
        column(QStringLiteral("參數"), FieldType::WideString, 30),
        column(QStringLiteral("列數"), FieldType::LargeInt),
        column(QStringLiteral("執行秒數"), FieldType::Float),
    };
    const int n = int(columns.size());
    // Its name was kept for it from the start.
    startResult(columns, sqlSheetName(), true);
    RowBlock block;
    block.reset(n);
    for (const StatementRecord& s : statements) {
        block.appendInt(s.number);
        block.appendText(s.sheet);
        // A cell's line break is LF, as Excel makes one (a CR would show).
        block.appendText(QString(s.text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n'));
        block.appendText(s.parameters);
        block.appendInt(s.rows);
        // Milliseconds are what a run time is read to.
        block.appendDouble(double(qRound64(s.seconds * 1000)) / 1000);
    }
    for (int c = 0; c < n; ++c)
        block.appendNull();
    appendLabelled(block, n, QStringLiteral("驅動程式"), database.driver);
    appendLabelled(block, n, QStringLiteral("伺服器"), database.server);
    appendLabelled(block, n, QStringLiteral("資料庫"), database.database);
    appendLabelled(block, n, QStringLiteral("登入"), database.login);
    block.appendText(QStringLiteral("導出時間"));
    block.appendDateTime(database.exported.date(), database.exported.time());
    for (int c = 2; c < n; ++c)
        block.appendNull();
    for (int r = 0; r < block.rowCount(); ++r)
        writeRow(block, r);
    endResult();
}
