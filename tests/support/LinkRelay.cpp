/*
 * Runs the relay script as a child process and learns its port from the "ready <port>" line it
 * prints. The constructor asks for port 0 and keeps the number reported; up() asks for that same
 * number again.
 */
#include "support/LinkRelay.h"

#include <QThread>

LinkRelay::LinkRelay(QString target) : m_target(std::move(target))
{
    start(0);
}

LinkRelay::~LinkRelay()
{
    down();
}

bool LinkRelay::start(int port)
{
    m_relay.start(QStringLiteral("python3"),
                  {qEnvironmentVariable("QTOOL_FIXTURES") + "/tcp_relay.py", QStringLiteral("--to"), m_target,
                   QStringLiteral("--port"), QString::number(port)});
    if (!m_relay.waitForStarted(10000))
        return false;
    // Output may arrive in pieces, so this waits for a whole line; a timeout or the relay's exit
    // ends it.
    while (!m_relay.canReadLine() && m_relay.waitForReadyRead(10000)) {
    }
    const QByteArray line = m_relay.readLine().trimmed();
    if (!line.startsWith("ready "))
        return false;
    m_port = line.mid(6).toInt();
    return true;
}

void LinkRelay::down()
{
    if (m_relay.state() == QProcess::NotRunning)
        return;
    m_relay.kill();
    m_relay.waitForFinished(10000);
}

bool LinkRelay::up()
{
    // The port may linger a moment after the last relay went.
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (start(m_port))
            return true;
        // QProcess refuses to start while its process still runs, so a failed relay gets time to
        // exit first.
        m_relay.waitForFinished(1000);
        QThread::msleep(100);
    }
    return false;
}
