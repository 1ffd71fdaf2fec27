#pragma once

#include "ServerLimits.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

class ServerObject;

// Serves one client connection: the framing, the key handshake and the calls on its own TFDServer.
// Before the key is proven only the two small handshake calls are read (a
// block of more than PreKeyCallPayload bytes is an invalid packet), and a
// large call takes its size from the memory budget of all connections.
class RemoteCallInterpreter {
public:
    // Hello is 2 bytes, Authenticate 72.
    static constexpr std::uint32_t PreKeyCallPayload = 256;
    // Calls up to this size need no share of the budget.
    static constexpr std::uint32_t SmallCallPayload = 64 * 1024;

    RemoteCallInterpreter(QString programFolder, QByteArray connectionKey, ServerLimits limits = {});
    // Serves another kind of server object (its own providers and database)
    // over the same wire and key: the factory makes the object of the
    // connection when the client creates it.
    using ObjectFactory = std::function<std::unique_ptr<ServerObject>()>;
    RemoteCallInterpreter(ObjectFactory objects, QByteArray connectionKey, ServerLimits limits = {});
    ~RemoteCallInterpreter();
    RemoteCallInterpreter(const RemoteCallInterpreter&) = delete;
    RemoteCallInterpreter& operator=(const RemoteCallInterpreter&) = delete;

    // Bytes received from the peer in; bytes to send back out (possibly several replies, possibly empty
    // while a block is incomplete). *closeConnection is set when the connection must end after the reply
    // is sent (bad block -> the reply carries "Invalid data packet"; refused key).
    QByteArray feed(const QByteArray& bytes, bool* closeConnection);
    bool authenticated() const;
    // A block has begun to arrive and is not complete yet.
    bool receivingBlock() const;
    // Why the connection was closed before the key was proven (a wrong key, a
    // call without the key, a bad packet); empty when it was not.
    QString refusedBeforeKey() const;
    // Once the connection is to close on a call refused while it arrived: the
    // bytes of that call still to come (at most one largest block), which the
    // listener reads and drops so that a client still sending gets the answer.
    // 0 before the key is proven: nothing more of such a peer is read.
    std::int64_t unreadCallBytes() const;
    // Asked when the key is proven; false refuses the connection ("Too many
    // connections") instead of admitting it.
    void setAdmission(std::function<bool()> admit);
    // Handed to the server object: true stops its running statement.
    void setStopCheck(std::function<bool()> check);
    // Bytes of large calls being received on all connections of the process.
    static std::int64_t callMemoryInUse();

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
