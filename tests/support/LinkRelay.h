#pragma once

#include <QProcess>
#include <QString>

// A relay (tests/fixtures/tcp_relay.py) in front of a test server, on a
// port of its own that stays the same when it is taken down and brought
// back: to a client, taking it down is the server going away (every
// connection through it ends, new ones are refused).
class LinkRelay {
public:
    // host:port of the server to reach.
    explicit LinkRelay(QString target);
    ~LinkRelay();
    LinkRelay(const LinkRelay&) = delete;
    LinkRelay& operator=(const LinkRelay&) = delete;

    // 0 when the relay did not start.
    int port() const { return m_port; }
    void down();
    // Listens on port() again; false when it could not.
    bool up();

private:
    bool start(int port);

    QString m_target;
    QProcess m_relay;
    int m_port = 0;
};
