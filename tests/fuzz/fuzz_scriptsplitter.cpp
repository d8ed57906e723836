// A script cut into statements: every statement is the piece of the text
// where it says it is, in order, none empty; on PostgreSQL each is one
// statement to the server's lexer and they are as many as it counts in the
// whole text; elsewhere a statement cut again is itself.
#include "engine/postgres/PgQueryText.h"
#include "statement/ScriptSplitter.h"

#include <cstdint>
#include <cstdlib>

namespace {

using ScriptSplitter::Dialect;

bool blank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == u'\v';
}

void check(const QString& text, Dialect dialect)
{
    const QList<ScriptSplitter::Statement> statements = ScriptSplitter::split(text, dialect);
    qsizetype from = 0;
    int line = 1;
    for (const ScriptSplitter::Statement& s : statements) {
        if (s.text.isEmpty() || blank(s.text.front()) || blank(s.text.back()) || s.line < line)
            std::abort();
        if (s.position < from || QStringView(text).mid(s.position, s.text.size()) != s.text)
            std::abort();
        from = s.position + s.text.size();
        line = s.line;
        if (dialect == Dialect::PostgreSql) {
            if (PgQueryText::shape(s.text).statements != 1)
                std::abort();
        } else if (dialect != Dialect::SqlServer) {
            // (On SQL Server a statement may begin with a GO that was not
            // alone on its line, which alone on the first line cuts.)
            const QList<ScriptSplitter::Statement> again = ScriptSplitter::split(s.text, dialect);
            if (again.size() != 1 || again.front().text != s.text)
                std::abort();
        }
    }
    if (dialect == Dialect::PostgreSql && statements.size() != PgQueryText::shape(text).statements)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const Dialect d : {Dialect::Standard, Dialect::Sqlite, Dialect::PostgreSql, Dialect::SqlServer})
        check(text, d);
    return 0;
}
