#pragma once

#include <QString>
#include <exception>

// Base of every error the program raises on purpose. The message is what the
// default error handler shows; what() gives it as UTF-8 for logs and tests.
class AppError : public std::exception {
public:
    explicit AppError(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
    const QString& message() const noexcept { return m_message; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// An error from the database layer. Keeps the driver's evidence: SQLSTATE,
// the native error code and the driver's own text (message() may carry a
// prefix such as "MainData: ").
class EngineError : public AppError {
public:
    EngineError(QString message, QString sqlState = {}, qint64 nativeCode = 0, int position = 0, QString detail = {})
        : AppError(std::move(message))
        , m_sqlState(std::move(sqlState))
        , m_nativeCode(nativeCode)
        , m_position(position)
        , m_detail(std::move(detail))
    {
    }
    const QString& sqlState() const noexcept { return m_sqlState; }
    qint64 nativeCode() const noexcept { return m_nativeCode; }
    // Where in the statement the database found the fault: 1 is its first
    // character (code points, as PostgreSQL counts); 0 when not known.
    int position() const noexcept { return m_position; }
    // What the database says besides its message, in lines as psql prints
    // them ("DETAIL:  …", "HINT:  …", "CONTEXT:  …"); empty when nothing.
    const QString& detail() const noexcept { return m_detail; }

private:
    QString m_sqlState;
    qint64 m_nativeCode;
    int m_position;
    QString m_detail;
};

// The connection was gone before the statement reached the server (or
// before it could have done anything there): running it again on a new
// connection is safe. The diagnostics are the driver's.
class ConnectionLostError : public EngineError {
public:
    explicit ConnectionLostError(const EngineError& cause) : EngineError(cause) {}
};

// A statement stopped by Database::cancel(). The diagnostics are the
// driver's, when it gave any.
class CancelledError : public EngineError {
public:
    explicit CancelledError(QString sqlState = {}, qint64 nativeCode = 0)
        : EngineError(QStringLiteral("已取消"), std::move(sqlState), nativeCode)
    {
    }
};

// "Range check error": a value that does not fit its record or type.
class RangeError : public AppError {
public:
    RangeError() : AppError(QStringLiteral("Range check error")) {}
    // Names the place: "Range check error (第 2 列第 1 欄)".
    RangeError(qint64 row, int column)
        : AppError(QStringLiteral("Range check error (第 %1 列第 %2 欄)").arg(row).arg(column))
    {
    }
};

// File-system errors (create, open, write). The text names the file and the
// system's reason, or follows the classic I/O error codes.
class FileError : public AppError {
public:
    explicit FileError(QString message, int code = 0) : AppError(std::move(message)), m_code(code) {}
    int code() const noexcept { return m_code; }

private:
    int m_code;
};

// A check that has already shown its own message ends the current user action
// quietly; the default error handler ignores it.
class SilentStop : public std::exception {
public:
    const char* what() const noexcept override { return "silent stop"; }
};
