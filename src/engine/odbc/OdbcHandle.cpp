/*
 * Allocates and frees ODBC handles and turns failed return codes into EngineError. check() hands a
 * failure to error(), which reads the diagnostic records stored on the handle, so it must run
 * before another call on that handle replaces them. reset() leaves the handle null, so repeating
 * it does nothing.
 */
#include "engine/odbc/OdbcHandle.h"

#include "common/AppError.h"

#include <QStringList>

#include <vector>

OdbcHandle::OdbcHandle(SQLSMALLINT type, SQLHANDLE parent) : m_type(type)
{
    const SQLRETURN rc = SQLAllocHandle(type, parent, &m_handle);
    if (!SQL_SUCCEEDED(rc)) {
        m_handle = SQL_NULL_HANDLE;
        if (parent != SQL_NULL_HANDLE) {
            // A failed allocation leaves its diagnostics on the parent: a connection for a
            // statement, otherwise an environment.
            const SQLSMALLINT parentType = type == SQL_HANDLE_STMT ? SQL_HANDLE_DBC : SQL_HANDLE_ENV;
            throw error(parentType, parent, QStringLiteral("Cannot allocate an ODBC handle"));
        }
        throw EngineError(QStringLiteral("Cannot allocate an ODBC handle"));
    }
}

void OdbcHandle::reset() noexcept
{
    if (m_handle == SQL_NULL_HANDLE)
        return;
    // ODBC refuses to free a connection handle that is still connected.
    if (m_type == SQL_HANDLE_DBC && m_connected)
        SQLDisconnect(m_handle);
    if (m_type == SQL_HANDLE_STMT)
        SQLFreeStmt(m_handle, SQL_CLOSE);
    SQLFreeHandle(m_type, m_handle);
    m_handle = SQL_NULL_HANDLE;
    m_connected = false;
}

void OdbcHandle::check(SQLRETURN rc, const char* fallback) const
{
    if (!SQL_SUCCEEDED(rc))
        throw error(QString::fromLatin1(fallback));
}

EngineError OdbcHandle::error(const QString& fallback) const
{
    return error(m_type, m_handle, fallback);
}

EngineError OdbcHandle::error(SQLSMALLINT type, SQLHANDLE handle, const QString& fallback)
{
    QString firstState;
    qint64 firstNative = 0;
    QStringList texts;
    // Records count from 1; a null handle skips the loop and yields the fallback.
    for (SQLSMALLINT rec = 1; handle != SQL_NULL_HANDLE; ++rec) {
        SQLWCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        std::vector<SQLWCHAR> text(1024);
        SQLRETURN rc
            = SQLGetDiagRecW(type, handle, rec, state, &native, text.data(), SQLSMALLINT(text.size()), &length);
        // length excludes the terminator: 1023 characters fit the buffer, while 1024 need a second
        // read with room for 1025.
        if (rc == SQL_SUCCESS_WITH_INFO && length >= SQLSMALLINT(text.size())) {
            text.resize(size_t(length) + 1);
            rc = SQLGetDiagRecW(type, handle, rec, state, &native, text.data(), SQLSMALLINT(text.size()), &length);
        }
        if (!SQL_SUCCEEDED(rc))
            break;
        if (rec == 1) {
            firstState = QString::fromUtf16(reinterpret_cast<const char16_t*>(state), 5);
            firstNative = native;
        }
        const qsizetype n = std::min<qsizetype>(length, qsizetype(text.size()) - 1);
        QString message = QString::fromUtf16(reinterpret_cast<const char16_t*>(text.data()), n).trimmed();
        if (!message.isEmpty() && !texts.contains(message))
            texts << message;
    }
    // The first record's state and native code survive even when no record has text.
    if (texts.isEmpty())
        return EngineError(fallback, firstState, firstNative);
    return EngineError(texts.join(QLatin1Char('\n')), firstState, firstNative);
}
