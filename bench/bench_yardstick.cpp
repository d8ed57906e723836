// The floor for the exports: fetch every row with SQLGetData as wide text,
// encode it to CP950 and write the values colon-separated, CR LF per row,
// through one large buffer. No Qt, no row cache.
//   bench_yardstick "CONNECTION STRING" "SELECT ..." OUTPUT [max-rows]

#include <sql.h>
#include <sqlext.h>
#include <unicode/ucnv.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

static void check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE h, const char* what)
{
    if (SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA)
        return;
    SQLCHAR state[6] = {}, msg[512] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    SQLGetDiagRecA(type, h, 1, state, &native, msg, sizeof msg, &len);
    std::fprintf(stderr, "%s failed: %s %s\n", what, state, msg);
    std::exit(2);
}

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s CONNECTION SQL OUTPUT [max-rows]\n", argv[0]);
        return 1;
    }
    const long long maxRows = argc > 4 ? std::atoll(argv[4]) : -1;
    UErrorCode status = U_ZERO_ERROR;
    UConverter* cnv = ucnv_open("windows-950", &status);
    ucnv_setSubstChars(cnv, "?", 1, &status);

    SQLHENV env;
    SQLHDBC dbc;
    SQLHSTMT st;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    check(SQLDriverConnectA(dbc, nullptr, (SQLCHAR*)argv[1], SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT),
          SQL_HANDLE_DBC, dbc, "connect");
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st);
    check(SQLExecDirectA(st, (SQLCHAR*)argv[2], SQL_NTS), SQL_HANDLE_STMT, st, "execute");
    SQLSMALLINT cols = 0;
    SQLNumResultCols(st, &cols);

    FILE* out = std::fopen(argv[3], "wb");
    if (!out)
        return 4;
    std::vector<char> buf;
    buf.reserve(1 << 21);
    std::vector<SQLWCHAR> wide(4096);
    std::vector<char> narrow(8192);
    long long rows = 0;
    while (maxRows < 0 || rows < maxRows) {
        SQLRETURN rc = SQLFetch(st);
        if (rc == SQL_NO_DATA)
            break;
        check(rc, SQL_HANDLE_STMT, st, "fetch");
        for (SQLSMALLINT c = 1; c <= cols; ++c) {
            if (c > 1)
                buf.push_back(':');
            SQLLEN ind = 0;
            rc = SQLGetData(st, SQLUSMALLINT(c), SQL_C_WCHAR, wide.data(), SQLLEN(wide.size() * sizeof(SQLWCHAR)),
                            &ind);
            check(rc, SQL_HANDLE_STMT, st, "get data");
            if (ind == SQL_NULL_DATA || ind <= 0)
                continue;
            const int32_t n = int32_t(ind / SQLLEN(sizeof(SQLWCHAR)));
            status = U_ZERO_ERROR;
            const int32_t len = ucnv_fromUChars(cnv, narrow.data(), int32_t(narrow.size()),
                                                reinterpret_cast<const UChar*>(wide.data()), n, &status);
            buf.insert(buf.end(), narrow.data(), narrow.data() + len);
        }
        buf.push_back('\r');
        buf.push_back('\n');
        ++rows;
        if (buf.size() >= (1u << 20)) {
            std::fwrite(buf.data(), 1, buf.size(), out);
            buf.clear();
        }
    }
    const char marker[] = "----------:N_Data_END\r\n";
    buf.insert(buf.end(), marker, marker + sizeof marker - 1);
    std::fwrite(buf.data(), 1, buf.size(), out);
    std::fclose(out);
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    ucnv_close(cnv);
    return 0;
}
