/*
 * Passes bytes both ways between desk and hub, and decodes only the desk's side to notice an
 * ApplyInTransaction call. The test thread sets the atomic flags and the relay thread reads them
 * as bytes arrive. Arming therefore has to come before the call it is meant for. The lambdas of
 * one connection share a Relay, while the flags are common to all connections.
 */
#include "LostReply.h"

#include "RemoteConnection.h"
#include "WireCodec.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <stdexcept>

namespace {

// One desk connection relayed to the hub.
struct Relay {
    QTcpSocket* desk = nullptr;
    QTcpSocket* hub = nullptr;
    // Puts blocks together from the bytes read so far, as a call may arrive in several pieces.
    Wire::BlockReader calls;
    bool dropAnswer = false;
    QByteArray held;
    QTimer* release = nullptr;
};

} // namespace

LostReply::LostReply(quint16 hubPort)
{
    auto server = std::make_shared<std::unique_ptr<QTcpServer>>();
    m_thread = std::make_unique<ServerThread>(
        [this, server, hubPort] {
            *server = std::make_unique<QTcpServer>();
            QTcpServer* s = server->get();
            QObject::connect(s, &QTcpServer::newConnection, s, [this, s, hubPort] {
                while (QTcpSocket* d = s->nextPendingConnection()) {
                    // staysDownAfterLoss may be set in advance: it turns connections away only
                    // once an answer has been lost.
                    if ((m_lost && m_staysDown) || m_refuseNew) {
                        d->abort();
                        d->deleteLater();
                        continue;
                    }
                    auto r = std::make_shared<Relay>();
                    r->desk = d;
                    d->setParent(s);
                    r->hub = new QTcpSocket(d);
                    // Returns before the connection stands; what is written meanwhile waits in the
                    // socket's buffer.
                    r->hub->connectToHost(QHostAddress::LocalHost, hubPort);
                    r->release = new QTimer(d);
                    // Setting the flag from the test thread raises no signal here, so the release
                    // is polled every 5 ms.
                    r->release->setInterval(5);
                    QObject::connect(r->release, &QTimer::timeout, d, [this, r] {
                        if (m_holding)
                            return;
                        r->release->stop();
                        r->desk->write(r->held);
                        r->held.clear();
                    });
                    QObject::connect(d, &QTcpSocket::readyRead, d, [this, r] {
                        const QByteArray bytes = r->desk->readAll();
                        r->calls.append(bytes);
                        Wire::Block b;
                        bool cut = false;
                        while (r->calls.next(&b))
                            if (b.isCall && b.action == std::uint8_t(Wire::Action::ApplyInTransaction)) {
                                // exchange lets exactly one call use up the flag. With both flags
                                // armed, the first transaction is cut and the second loses its
                                // answer.
                                if (m_cutArmed.exchange(false))
                                    cut = true;
                                else if (m_armed.exchange(false))
                                    r->dropAnswer = true;
                            }
                        // Earlier pieces of the call may have reached the hub already, but without
                        // these last bytes it stays incomplete there.
                        if (cut) {
                            // The call never reaches the hub.
                            r->hub->abort();
                            r->desk->abort();
                            return;
                        }
                        r->hub->write(bytes);
                    });
                    QObject::connect(r->hub, &QTcpSocket::readyRead, d, [this, r] {
                        const QByteArray bytes = r->hub->readAll();
                        // After the release, new bytes still queue behind held ones until the
                        // timer has sent them, which keeps the answers in order.
                        if (m_holding || !r->held.isEmpty()) {
                            r->held += bytes;
                            r->release->start();
                            return;
                        }
                        if (!r->dropAnswer) {
                            r->desk->write(bytes);
                            return;
                        }
                        // The hub has committed and answered: the answer never arrives.
                        r->dropAnswer = false;
                        // Set before the desk's connection is cut, so lost() is already true when
                        // the desk notices the break.
                        m_lost = true;
                        r->hub->abort();
                        r->desk->abort();
                    });
                    // A close on one side is passed to the other; unlike abort, disconnectFromHost
                    // first sends what is still waiting to be written.
                    QObject::connect(d, &QTcpSocket::disconnected, d, [r] { r->hub->disconnectFromHost(); });
                    QObject::connect(r->hub, &QTcpSocket::disconnected, d, [r] { r->desk->disconnectFromHost(); });
                }
            });
            if (!s->listen(QHostAddress::LocalHost, 0))
                throw std::runtime_error("relay cannot listen");
            return s->serverPort();
        },
        [server] { server->reset(); });
    m_thread->startAndWait();
}

LostReply::~LostReply() = default;

quint16 LostReply::port() const
{
    return m_thread->port();
}

void LostReply::reconnect(RemoteConnection& con)
{
    con.open();
}
