/*
 * Checks which SQL texts a read-only session accepts, without a server. Each data row pairs a text
 * with the exact message the check must throw, or "" where the text must pass. Qt Test builds the
 * rows once and then runs the test function once per row, which hands the text to
 * PgQueryText::checkReadOnly and compares what was thrown. Many rows are built so that a wrong
 * reading of one lexical rule would hide a second statement or see one that is not there.
 */
#include "common/AppError.h"
#include "engine/postgres/PgQueryText.h"

#include <QTest>

// What a read-only PostgreSQL session lets through, read by the server's
// lexical rules: a ";" inside quotes or comments ends nothing.
class TestPgQueryText : public QObject {
    Q_OBJECT
private slots:
    void readOnly_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("refusal"); // "" when it passes
        // Both messages are compared whole, so a change of wording in the check has to be made
        // here too.
        const QString batch = "only one SQL statement allowed";
        const QString noQuery = "only a query (SELECT, WITH, VALUES, TABLE, SHOW or EXPLAIN) runs in a read-only "
                                "session";
        QTest::newRow("select") << "select 1"
                                << "";
        QTest::newRow("capitals, trailing semicolons and blanks") << "SELECT 1 ;; \n"
                                                                  << "";
        QTest::newRow("leading semicolon") << "; select 1"
                                           << "";
        QTest::newRow("parentheses and comments first") << "/* a */ ( -- b\n (select 1))"
                                                        << "";
        QTest::newRow("with") << "with x as (select 1) select * from x"
                              << "";
        QTest::newRow("semicolon in a string") << "select 'a;b'"
                                               << "";
        QTest::newRow("doubled quote keeps the string") << "select 'it''s; fine'"
                                                        << "";
        // After C++ unescaping the SQL is E'\'; delete from t'. The backslash takes the second
        // quote into the string, so the semicolon lies inside it.
        QTest::newRow("escaped quote in an E string") << "select E'\\'; delete from t'"
                                                      << "";
        // The same backslash without the E: the string is 'a\' and ends there, which leaves the
        // semicolon outside.
        QTest::newRow("backslash in a plain string ends nothing") << "select 'a\\'; delete from t" << batch;
        QTest::newRow("semicolon in a quoted name") << "select 1 as \"a;b\""
                                                    << "";
        QTest::newRow("nested comment") << "select 1 /* /* ; */ ; */"
                                        << "";
        QTest::newRow("dollar quote") << "select $q$ ; $q$"
                                      << "";
        QTest::newRow("empty dollar tag") << "select $$ ; $$"
                                          << "";
        QTest::newRow("$1 is no dollar quote") << "select $1; delete from t" << batch;
        QTest::newRow("$ inside a name is no dollar quote") << "select a$b$ from t; delete from t" << batch;
        QTest::newRow("line comment ends at the line") << "select 1 -- ;\n; delete from t" << batch;
        // An open string runs to the end of the text, so no semicolon stands outside it. The check
        // lets it pass and does not report the missing quote.
        QTest::newRow("unterminated string is one statement") << "select 'a; delete from t"
                                                              << "";
        QTest::newRow("second statement") << "select 1; delete from t" << batch;
        QTest::newRow("delete") << "delete from t where id in (select 1)" << noQuery;
        QTest::newRow("parenthesis before a delete") << "(delete from t)" << noQuery;
        QTest::newRow("copy") << "copy (select 1) to '/tmp/x'" << noQuery;
        // The semicolons are inside the dollar quote, so the first word is what refuses this, not
        // the statement count.
        QTest::newRow("do") << "do $$ begin commit; end $$" << noQuery;
        QTest::newRow("a name that starts like select") << "selectx 1" << noQuery;
        QTest::newRow("only comments") << "/* select */ -- select" << noQuery;

        // The server's rules where a reader of its own would go wrong.
        const QString hidden = "select 1 %1$a$; commit; begin read write; delete from t where id = 2; commit; "
                               "select 2 %1$a$";
        // Read as a blank, the character would leave $a$ to open a dollar quote that hides the
        // commits and the delete up to the last $a$. Read as a letter, it makes one name with $a$,
        // and the semicolon after it ends the statement.
        QTest::newRow("U+3000 and a dollar sign are a name, not a blank and a dollar quote")
            << hidden.arg(QChar(0x3000)) << batch;
        QTest::newRow("U+00A0 likewise") << hidden.arg(QChar(0x00a0)) << batch;
        QTest::newRow("U+2003 likewise") << hidden.arg(QChar(0x2003)) << batch;
        QTest::newRow("U+205F likewise") << hidden.arg(QChar(0x205f)) << batch;
        QTest::newRow("a name after U+3000 is one statement") << QString("select 1 %1 from t").arg(QChar(0x3000)) << "";
        QTest::newRow("$ after a letter >= U+0080 goes on the name")
            << QString("select %1$x$; delete from t; select $x$").arg(QChar(0xe9)) << batch;
        QTest::newRow("vertical tab and form feed are blanks") << "\v\fselect\v1\f;\v"
                                                               << "";
        QTest::newRow("a line comment ends at a carriage return") << "select 1 -- x\r; delete from t" << batch;
        QTest::newRow("a dollar quote may follow a number") << "select 1$x$; delete from t; $x$"
                                                            << "";
        QTest::newRow("a dollar quote may follow a parameter") << "select $1$x$; delete from t; $x$"
                                                               << "";
        // The semicolon after the closing $x$ separates statements. A server that reads 1 and then
        // the name _0$x$ finds a separator even earlier, so both readings are refused.
        QTest::newRow("1_0 is a number, then a dollar quote (version 16 on)")
            << "select 1_0$x$ ; $x$; delete from t" << batch;
        QTest::newRow("an E string after a number with an exponent") << "select 1e5E'\\'; delete from t; --'"
                                                                     << "";
        // The second piece keeps the escapes of the first: its \' does not close it, and the
        // string runs to the last quote.
        QTest::newRow("an E string goes on, with escapes, on the next line") << "select E'a'\n'\\'; delete from t; --'"
                                                                             << "";
        QTest::newRow("and ends there too") << "select E'a'\n'\\' x' ; delete from t; select ''" << batch;
        QTest::newRow("a string goes on across a comment and a line break") << "select 'a' -- c\n'; delete' from t"
                                                                            << "";
        QTest::newRow("no string goes on without a line break") << "select 'a' ';' ; delete from t" << batch;
        QTest::newRow("U& strings know no backslash") << "select U&'\\'; delete from t; --'" << batch;
        QTest::newRow("a quoted name with U&") << "select 1 as U&\"a;b\""
                                               << "";
        // With standard strings there are two strings here and no semicolon outside them. With
        // backslash escapes the first string ends after the comma, and the delete becomes a
        // statement. The row expects the refusal although the first reading is harmless.
        QTest::newRow("a backslash quote ends a plain string only with standard strings")
            << "select 'a\\' , '; delete from t; select '" << batch;
        QTest::newRow("a comment opened twice closes twice") << "select 1 /* /* */ ; delete from t"
                                                             << "";
        // Put together from pieces, because a NUL within a plain literal would end the text there.
        QTest::newRow("NUL") << QString("select 1") + QChar(0) + "; delete from t"
                             << "the text holds a NUL character, which PostgreSQL does not take";
    }
    void readOnly()
    {
        QFETCH(QString, sql);
        QFETCH(QString, refusal);
        // Stays null when nothing is thrown, which compares equal to the "" of the passing rows.
        QString said;
        try {
            PgQueryText::checkReadOnly(sql);
        } catch (const EngineError& e) {
            said = e.message();
        }
        QCOMPARE(said, refusal);
    }
};

QTEST_GUILESS_MAIN(TestPgQueryText)
#include "tst_pgquerytext.moc"
