/*
 * Puts a relay process between client and server and freezes it with signals; a stopped process
 * keeps its sockets open, so a client waits instead of seeing the connection close. The
 * constructor takes the port from the relay's "ready <port>" line.
 */
#include "support/StalledServer.h"

#include <csignal>
#include <sys/types.h>

StalledServer::StalledServer()
{
    const QString target
        = qEnvironmentVariable("QTOOL_TEST_PG_HOST") + ":" + qEnvironmentVariable("QTOOL_TEST_PG_PORT");
    m_relay.start(QStringLiteral("python3"),
                  {qEnvironmentVariable("QTOOL_FIXTURES") + "/tcp_relay.py", QStringLiteral("--to"), target});
    if (!m_relay.waitForStarted(10000))
        return;
    while (!m_relay.canReadLine() && m_relay.waitForReadyRead(10000)) {
    }
    const QByteArray line = m_relay.readLine().trimmed();
    if (line.startsWith("ready "))
        m_port = line.mid(6).toInt();
}

StalledServer::~StalledServer()
{
    // Without a process processId() is 0, and kill() with 0 would signal the test's own process
    // group.
    if (m_relay.state() == QProcess::NotRunning)
        return;
    resume();
    m_relay.kill();
    m_relay.waitForFinished(10000);
}

void StalledServer::stop()
{
    ::kill(pid_t(m_relay.processId()), SIGSTOP);
}

void StalledServer::resume()
{
    ::kill(pid_t(m_relay.processId()), SIGCONT);
}
