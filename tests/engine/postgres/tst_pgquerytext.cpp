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
        QTest::newRow("escaped quote in an E string") << "select E'\\'; delete from t'"
                                                      << "";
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
        QTest::newRow("unterminated string is one statement") << "select 'a; delete from t"
                                                              << "";
        QTest::newRow("second statement") << "select 1; delete from t" << batch;
        QTest::newRow("delete") << "delete from t where id in (select 1)" << noQuery;
        QTest::newRow("parenthesis before a delete") << "(delete from t)" << noQuery;
        QTest::newRow("copy") << "copy (select 1) to '/tmp/x'" << noQuery;
        QTest::newRow("do") << "do $$ begin commit; end $$" << noQuery;
        QTest::newRow("a name that starts like select") << "selectx 1" << noQuery;
        QTest::newRow("only comments") << "/* select */ -- select" << noQuery;
    }
    void readOnly()
    {
        QFETCH(QString, sql);
        QFETCH(QString, refusal);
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
