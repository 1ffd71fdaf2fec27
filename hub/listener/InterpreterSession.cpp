// The program's sessions: one remote-call interpreter per connection. Kept in
// its own file so that tests with their own sessions do not need it.
#include "PortList.h"
#include "SocketDispatcher.h"

#include "server/RemoteCallInterpreter.h"
#include "server/ServerLimits.h"

namespace {
// Adapts RemoteCallInterpreter to the ConnectionSession interface. Calls are forwarded as they
// come, so the state of a connection lives in the interpreter and ends with this object.
class InterpreterSession : public ConnectionSession {
public:
    InterpreterSession(const QString& programFolder, const QByteArray& key, const ServerLimits& limits)
        : m_interpreter(programFolder, key, limits)
    {
    }
    QByteArray feed(const QByteArray& bytes, bool* closeConnection) override
    {
        return m_interpreter.feed(bytes, closeConnection);
    }
    void setWriter(Writer writer) override { m_interpreter.setOutput(std::move(writer)); }
    void setRegisteredOnly(bool on) override { m_interpreter.setRegisteredOnly(on); }
    bool authenticated() const override { return m_interpreter.authenticated(); }
    bool receivingBlock() const override { return m_interpreter.receivingBlock(); }
    QString refusedBeforeKey() const override { return m_interpreter.refusedBeforeKey(); }
    qint64 unreadCallBytes() const override { return m_interpreter.unreadCallBytes(); }
    void setStopCheck(std::function<bool()> check) override { m_interpreter.setStopCheck(std::move(check)); }
    void setAdmission(std::function<bool()> admit) override { m_interpreter.setAdmission(std::move(admit)); }

private:
    RemoteCallInterpreter m_interpreter;
};
} // namespace

SessionFactory interpreterSessionFactory(QString programFolder, QByteArray connectionKey, const ServerLimits& limits)
{
    // Captured by value, so the factory can be called after the caller's limits object is gone.
    // Its sessions all get these same limits, since nothing updates the copy.
    return [programFolder, connectionKey, limits]() -> std::unique_ptr<ConnectionSession> {
        return std::make_unique<InterpreterSession>(programFolder, connectionKey, limits);
    };
}

SessionFactory interpreterSessionFactory(QString programFolder, QByteArray connectionKey)
{
    return interpreterSessionFactory(std::move(programFolder), std::move(connectionKey), ServerLimits{});
}

// Delegates with a fresh limits holder, so a list built this way also picks up the limits that
// loadPortSettings reads.
PortList::PortList(SettingsStore store, QString programFolder, QByteArray connectionKey, QObject* parent)
    : PortList(std::move(store), std::move(programFolder), std::move(connectionKey),
               std::make_shared<SharedServerLimits>(), parent)
{
}

// The limits of the server objects come from the same store as the ports, read at every load.
PortList::PortList(SettingsStore store, QString programFolder, QByteArray connectionKey,
                   std::shared_ptr<SharedServerLimits> limits, QObject* parent)
    : PortList(std::move(store),
               [programFolder, connectionKey, limits]() -> std::unique_ptr<ConnectionSession> {
                   // get() runs for each new session, so sessions created after a load start with
                   // the limits that load put into the holder.
                   return std::make_unique<InterpreterSession>(programFolder, connectionKey, limits->get());
               },
               parent)
{
    // The lambda above has its own copy of the shared pointer, so this move does not empty it.
    // Both refer to one holder: what is set through m_limits is what get() returns there.
    m_limits = std::move(limits);
}
