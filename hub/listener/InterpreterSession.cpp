// The program's sessions: one remote-call interpreter per connection. Kept in
// its own file so that tests with their own sessions do not need it.
#include "PortList.h"
#include "SocketDispatcher.h"

#include "server/RemoteCallInterpreter.h"

namespace {
class InterpreterSession : public ConnectionSession {
public:
    InterpreterSession(const QString& programFolder, const QByteArray& key) : m_interpreter(programFolder, key) {}
    QByteArray feed(const QByteArray& bytes, bool* closeConnection) override
    {
        return m_interpreter.feed(bytes, closeConnection);
    }
    void setWriter(Writer writer) override { m_interpreter.setOutput(std::move(writer)); }
    void setRegisteredOnly(bool on) override { m_interpreter.setRegisteredOnly(on); }

private:
    RemoteCallInterpreter m_interpreter;
};
} // namespace

SessionFactory interpreterSessionFactory(QString programFolder, QByteArray connectionKey)
{
    return [programFolder, connectionKey]() -> std::unique_ptr<ConnectionSession> {
        return std::make_unique<InterpreterSession>(programFolder, connectionKey);
    };
}

PortList::PortList(SettingsStore store, QString programFolder, QByteArray connectionKey, QObject* parent)
    : PortList(std::move(store), interpreterSessionFactory(std::move(programFolder), std::move(connectionKey)), parent)
{
}
