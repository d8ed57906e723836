#pragma once

#include <QProcess>
#include <QString>

// A relay in front of the test PostgreSQL server (tests/fixtures/
// tcp_relay.py) that can be stopped with SIGSTOP: to a client it is a
// server that stopped answering, cancel requests included.
class StalledServer {
public:
    // Starts the relay; port() is 0 when it did not start.
    StalledServer();
    ~StalledServer();
    StalledServer(const StalledServer&) = delete;
    StalledServer& operator=(const StalledServer&) = delete;

    int port() const { return m_port; }
    QString serverName() const { return QStringLiteral("127.0.0.1,%1").arg(m_port); }
    void stop();
    void resume();

private:
    QProcess m_relay;
    int m_port = 0;
};
