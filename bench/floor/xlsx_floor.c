/* The floor for the XLSX export: the rows read with libsqlite3 and written
 * with libxlsxwriter in constant-memory mode, a header row first, numbers as
 * numbers, texts as strings, NULL as no cell. No checks, no progress, no
 * formatting beyond that: what any program writing the same workbook must do.
 *
 *   xlsx_floor DATABASE SQL OUTPUT
 */
#include <sqlite3.h>
#include <xlsxwriter.h>

#include <stdio.h>

int main(int argc, char** argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: %s DATABASE SQL OUTPUT\n", argv[0]);
        return 1;
    }
    sqlite3* db = NULL;
    if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READONLY, NULL) != SQLITE_OK)
        return 2;
    sqlite3_stmt* stmt = NULL;
    if (sqlite3_prepare_v2(db, argv[2], -1, &stmt, NULL) != SQLITE_OK)
        return 2;
    lxw_workbook_options options = {.constant_memory = LXW_TRUE, .tmpdir = NULL};
    lxw_workbook* workbook = workbook_new_opt(argv[3], &options);
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, NULL);
    const int columns = sqlite3_column_count(stmt);
    for (int c = 0; c < columns; ++c)
        worksheet_write_string(sheet, 0, (lxw_col_t)c, sqlite3_column_name(stmt, c), NULL);
    lxw_row_t row = 1;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        for (int c = 0; c < columns; ++c) {
            switch (sqlite3_column_type(stmt, c)) {
            case SQLITE_INTEGER:
            case SQLITE_FLOAT:
                worksheet_write_number(sheet, row, (lxw_col_t)c, sqlite3_column_double(stmt, c), NULL);
                break;
            case SQLITE_NULL:
                break;
            default:
                worksheet_write_string(sheet, row, (lxw_col_t)c, (const char*)sqlite3_column_text(stmt, c), NULL);
                break;
            }
        }
        ++row;
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return workbook_close(workbook) == LXW_NO_ERROR ? 0 : 3;
}
