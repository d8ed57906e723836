/*
 * Builds the SQL that reads the login's rights and the warning shown for them.
 * PgOdbcDialect::sessionWarnings runs query(), fills a Rights from the row by column position, and
 * hands it to warnings(), so the select list and those reads must keep the same order.
 */
#include "engine/postgres/PgSessionRisks.h"

namespace PgSessionRisks {

QString query()
{
    // By the roles' oids: a server older than the predefined roles answers
    // false instead of failing on an unknown name.
    return QStringLiteral(
        "select r.rolsuper::int, r.rolreplication::int, "
        "coalesce((select pg_catalog.pg_has_role(current_user, g.oid, 'USAGE') from pg_catalog.pg_roles g "
        "where g.rolname = 'pg_write_server_files'), false)::int, "
        "coalesce((select pg_catalog.pg_has_role(current_user, g.oid, 'USAGE') from pg_catalog.pg_roles g "
        "where g.rolname = 'pg_execute_server_program'), false)::int "
        "from pg_catalog.pg_roles r where r.rolname = current_user");
}

QStringList warnings(const Rights& rights)
{
    // Comes first because a superuser line already names all three abilities; the other flags add
    // nothing to it.
    if (rights.superuser)
        return {QStringLiteral("注意：此登入是超級使用者，唯讀工作階段擋不住它的某些函數"
                               "（寫入伺服器上的檔案、執行伺服器上的程式、建立複寫槽）")};
    QStringList can;
    if (rights.writeServerFiles)
        can << QStringLiteral("寫入伺服器上的檔案");
    if (rights.executeServerPrograms)
        can << QStringLiteral("執行伺服器上的程式");
    if (rights.replication)
        can << QStringLiteral("建立複寫槽");
    if (can.isEmpty())
        return {};
    // However many rights are held, one line results.
    return {QStringLiteral("注意：此登入可") + can.join(QStringLiteral("、"))
            + QStringLiteral("，唯讀工作階段擋不住它的某些函數")};
}

} // namespace PgSessionRisks
