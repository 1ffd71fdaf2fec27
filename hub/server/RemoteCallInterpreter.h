#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

class TFDServer;

// Serves one client connection: the framing, the key handshake and the calls on its own TFDServer.
class RemoteCallInterpreter {
public:
    RemoteCallInterpreter(QString programFolder, QByteArray connectionKey);
    ~RemoteCallInterpreter();
    RemoteCallInterpreter(const RemoteCallInterpreter&) = delete;
    RemoteCallInterpreter& operator=(const RemoteCallInterpreter&) = delete;

    // Bytes received from the peer in; bytes to send back out (possibly several replies, possibly empty
    // while a block is incomplete). *closeConnection is set when the connection must end after the reply
    // is sent (bad block -> the reply carries "Invalid data packet"; refused key).
    QByteArray feed(const QByteArray& bytes, bool* closeConnection);
    bool authenticated() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
