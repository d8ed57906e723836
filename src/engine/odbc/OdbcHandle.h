#pragma once

#include <sql.h>
#include <sqlext.h>

#include <QString>

#include <utility>

class EngineError;

// Owns one ODBC handle (environment, connection or statement). Move-only;
// the destructor frees the handle and never throws. A connection handle
// that is still connected is disconnected first.
class OdbcHandle {
public:
    OdbcHandle() = default;
    // Allocates a handle of type under parent; throws EngineError on failure.
    OdbcHandle(SQLSMALLINT type, SQLHANDLE parent);
    ~OdbcHandle() { reset(); }

    OdbcHandle(OdbcHandle&& other) noexcept
        : m_type(other.m_type)
        , m_handle(std::exchange(other.m_handle, SQLHANDLE(nullptr)))
        , m_connected(std::exchange(other.m_connected, false))
    {
    }
    OdbcHandle& operator=(OdbcHandle&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_type = other.m_type;
            m_handle = std::exchange(other.m_handle, SQLHANDLE(nullptr));
            m_connected = std::exchange(other.m_connected, false);
        }
        return *this;
    }
    OdbcHandle(const OdbcHandle&) = delete;
    OdbcHandle& operator=(const OdbcHandle&) = delete;

    SQLHANDLE get() const { return m_handle; }
    explicit operator bool() const { return m_handle != SQL_NULL_HANDLE; }

    // Marks a connection handle as connected, so reset() disconnects it.
    void setConnected(bool on) { m_connected = on; }
    bool connected() const { return m_connected; }

    void reset() noexcept;

    // Throws the handle's diagnostics as an EngineError unless rc succeeded.
    void check(SQLRETURN rc, const char* fallback) const;
    // The handle's diagnostic records as one EngineError: the first
    // record's SQLSTATE and native code, the records' texts (the drivers'
    // own, bracketed source prefixes included) joined by line breaks;
    // fallback when there are none.
    EngineError error(const QString& fallback) const;
    static EngineError error(SQLSMALLINT type, SQLHANDLE handle, const QString& fallback);

private:
    SQLSMALLINT m_type = 0;
    SQLHANDLE m_handle = SQL_NULL_HANDLE;
    bool m_connected = false;
};

// An open connection: its environment and its connection handle, freed in
// that order's reverse. Shared by the database and every cursor made on
// it, so that a statement handle never outlives its connection and a
// transaction is rolled back on a connection that is still there.
struct OdbcConnection {
    OdbcHandle env;
    OdbcHandle dbc;
    // A read-only session whose DBMS keeps more than its transaction: the
    // batch that puts the session back after each rollback
    // (OdbcRollbackCursor::rollback()); "" for none.
    QString sessionReset;
};
