#pragma once
// What the benchmarks that go through memberhub share.
#include "listener/SocketDispatcher.h"

#include <QFile>
#include <QString>
#include <QThread>

#include <atomic>
#include <memory>
#include <stdexcept>

// The hub's listener (TSocketDispatcher with the program's interpreter
// sessions) on 127.0.0.1 and a free port, accepting on a thread of its own:
// the desk's calls block the main thread while the server answers.
class HubThread : public QThread {
public:
    HubThread(QString folder, QByteArray key) : m_folder(std::move(folder)), m_key(std::move(key)) {}
    ~HubThread() override
    {
        quit();
        wait();
    }
    quint16 startAndWait()
    {
        start();
        while (!m_ready)
            QThread::msleep(2);
        if (!m_error.isEmpty())
            throw std::runtime_error(m_error.toStdString());
        return m_port;
    }

protected:
    void run() override
    {
        std::unique_ptr<TSocketDispatcher> dispatcher;
        try {
            dispatcher = std::make_unique<TSocketDispatcher>(interpreterSessionFactory(m_folder, m_key));
            dispatcher->setPort(0);
            dispatcher->open(QHostAddress::LocalHost);
            m_port = dispatcher->port();
        } catch (const std::exception& e) {
            m_error = QString::fromUtf8(e.what());
        }
        m_ready = true;
        if (m_error.isEmpty())
            exec();
        dispatcher.reset();   // ends the connection threads here, where it lives
    }

private:
    QString m_folder;
    QByteArray m_key;
    std::atomic<quint16> m_port{0};
    std::atomic<bool> m_ready{false};
    QString m_error;
};

// A figure of /proc/self/status in KiB ("VmRSS:", "VmHWM:" ...; -1 where /proc cannot tell).
inline long procStatusKb(const QByteArray& field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').value(0).toLong();
    return -1;
}

// The process's resident memory in KiB.
inline long vmRssKb() { return procStatusKb("VmRSS:"); }
