#pragma once

#include <QString>
#include <QStringList>

// What a PostgreSQL login may do that a read-only session cannot stop:
// functions that write server files, run server programs or create
// replication slots act outside the transaction that is rolled back.
namespace PgSessionRisks {

struct Rights {
    bool superuser = false;
    bool replication = false;           // REPLICATION: slots that keep WAL
    bool writeServerFiles = false;      // pg_write_server_files
    bool executeServerPrograms = false; // pg_execute_server_program
};

// One row of four integers (1 or 0), in Rights' order, for the login.
QString query();

// The lines to show the operator once connected; none for a plain login.
QStringList warnings(const Rights& rights);

} // namespace PgSessionRisks
