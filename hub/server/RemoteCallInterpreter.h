#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

class ServerObject;

// Serves one client connection: the framing, the key handshake and the calls on its own TFDServer.
class RemoteCallInterpreter {
public:
    RemoteCallInterpreter(QString programFolder, QByteArray connectionKey);
    // Serves another kind of server object (its own providers and database)
    // over the same wire and key: the factory makes the object of the
    // connection when the client creates it.
    using ObjectFactory = std::function<std::unique_ptr<ServerObject>()>;
    RemoteCallInterpreter(ObjectFactory objects, QByteArray connectionKey);
    ~RemoteCallInterpreter();
    RemoteCallInterpreter(const RemoteCallInterpreter&) = delete;
    RemoteCallInterpreter& operator=(const RemoteCallInterpreter&) = delete;

    // Bytes received from the peer in; bytes to send back out (possibly several replies, possibly empty
    // while a block is incomplete). *closeConnection is set when the connection must end after the reply
    // is sent (bad block -> the reply carries "Invalid data packet"; refused key).
    QByteArray feed(const QByteArray& bytes, bool* closeConnection);
    bool authenticated() const;

    // With an output set, every reply block goes to it as soon as it is made (the
    // blocks of a large row set while the next ones are still being encoded) and
    // feed() returns nothing. The output writes the bytes, in order, and may
    // wait for the peer to keep up. Without one, feed() returns all blocks.
    using Output = std::function<void(const QByteArray&)>;
    void setOutput(Output output);

    // Registered-only (the listener's "仅注册的机器"): the object is created
    // only while its class registration enables the socket transport
    // (Sockets = "1"); otherwise every call that needs it fails "Class not registered".
    void setRegisteredOnly(bool on);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
