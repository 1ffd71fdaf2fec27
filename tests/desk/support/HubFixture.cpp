/*
 * Gives a desk test its own program folder, a way to reach a hub on this machine, and a server
 * that answers with nonsense. DeskFolder resets the process-wide objects (DM, golPub, the hooks,
 * TFrmMain's runners) when it is made and again when it goes, so tests do not see each other's
 * state and two of them must not overlap. pointAt only writes the connection settings, while
 * connect sets up DM().SocketCon directly and opens it.
 */
#include "HubFixture.h"

#include "DM.h"
#include "DeskHooks.h"
#include "FrmMain.h"
#include "IniFile.h"
#include "NetSettings.h"
#include "QuoletPublic.h"
#include "RemoteConnection.h"
#include "SettingsStore.h"
#include "Template.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>

#include <stdexcept>

std::unique_ptr<RemoteConnection> openOtherDesk(quint16 port)
{
    auto c = std::make_unique<RemoteConnection>();
    c->setHost(QStringLiteral("127.0.0.1"));
    c->setPort(port);
    c->setKey(HubServer::Key);
    c->open();
    return c;
}

// ---- GarbageServer ----------------------------------------------------------

GarbageServer::GarbageServer()
{
    // Shared by the two functions below, so that the server is made in the one and deleted in the
    // other, on the thread that runs it; Qt sockets must be used on the thread they live in.
    auto server = std::make_shared<std::unique_ptr<QTcpServer>>();
    m_thread = std::make_unique<ServerThread>(
        [server] {
            *server = std::make_unique<QTcpServer>();
            QTcpServer* s = server->get();
            QObject::connect(s, &QTcpServer::newConnection, s, [s] {
                while (QTcpSocket* c = s->nextPendingConnection()) {
                    c->setParent(s);
                    QObject::connect(c, &QTcpSocket::readyRead, c, [c] {
                        // What was asked is thrown away; each arrival of bytes gets the same HTTP
                        // reply, which is no data block.
                        c->readAll();
                        c->write("HTTP/1.0 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
                    });
                }
            });
            // Port 0 lets the system choose a free port, so tests running side by side do not
            // collide; the chosen one is returned for port().
            if (!s->listen(QHostAddress::LocalHost, 0))
                throw std::runtime_error("garbage server cannot listen");
            return s->serverPort();
        },
        [server] { server->reset(); });
    m_thread->startAndWait();
}

GarbageServer::~GarbageServer() = default;

quint16 GarbageServer::port() const
{
    return m_thread->port();
}

// ---- DeskFolder --------------------------------------------------------------------

DeskFolder::DeskFolder(bool withLocalFiles)
{
    // The resets come before AppDir and the message sink are set below, since ResetGolPub would
    // undo them.
    ReleaseDM();
    ResetGolPub();
    DeskHooks::resetAll();
    TFrmMain::setSettingsRunner({});
    // A function that does nothing, so a desk that quits during a test does not end the test
    // program.
    TFrmMain::setQuit([] {});
    TFrmMain::setCaptionEditorRunner({});

    if (withLocalFiles) {
        // The folders have to exist before the generators create their files in them.
        QDir(path()).mkpath(QStringLiteral("tmp"));
        QDir(path()).mkpath(QStringLiteral("Report"));
        Schema::buildTempDb(m_dir.file(QStringLiteral("tmp/Temp.db")));
        Schema::buildDitDb(m_dir.file(QStringLiteral("Report/dit.mdb")));
        QFile::copy(sourceDir() + QStringLiteral("/desk/files/language.ini"), m_dir.file(QStringLiteral("language.ini")));
        // The category list names of the shipped language.cs (other sections
        // stay out: captions are the design ones unless a test writes them).
        const QString categories = QStringLiteral("FrmBTypebsSkinTabControl1");
        const IniFile shipped(sourceDir() + QStringLiteral("/desk/files/language.cs"));
        IniFile local(m_dir.file(QStringLiteral("language.cs")));
        for (const QString& key : shipped.keys(categories))
            local.writeString(categories, key, shipped.readString(categories, key));
    }
    TQuoletPublic& pub = golPub();
    pub.AppDir = path();
    // The sink keeps `this`, so golPub has to be reset before this object goes, as the destructor
    // does. A plain message returns false; only a question asks `answer`.
    pub.setMessageSink([this](const QString& text, bool ask) {
        messages << text;
        return ask ? answer(text) : false;
    });
}

DeskFolder::~DeskFolder()
{
    // Runs before the member m_dir is destroyed, so DM lets go of the folder's files while the
    // folder still exists.
    ReleaseDM();
    ResetGolPub();
    DeskHooks::resetAll();
    TFrmMain::setSettingsRunner({});
    TFrmMain::setQuit({});
    TFrmMain::setCaptionEditorRunner({});
}

void DeskFolder::setNet(const QString& name, const QString& value)
{
    NetSettings::WriteNetSetting(name, value);
}

void DeskFolder::pointAt(quint16 port, const QString& mode)
{
    setNet(NetSettings::NetType, mode);
    setNet(NetSettings::Port, QString::number(port));
    setNet(QStringLiteral("QXoneFBServer"), QStringLiteral("127.0.0.1"));
    setNet(QStringLiteral("QXtwoFBServer"), QStringLiteral("127.0.0.1"));
    setNet(NetSettings::Key, QString::fromUtf8(HubServer::Key));
}

void DeskFolder::connect(quint16 port)
{
    RemoteConnection& con = DM().SocketCon;
    con.setHost(QStringLiteral("127.0.0.1"));
    con.setPort(port);
    con.setKey(HubServer::Key);
    con.open();
    DM().OpenDitCon(path());
}

QString DeskFolder::text(const QString& id)
{
    // The id is also the default, so an id missing from the file comes back as itself.
    return IniFile(sourceDir() + QStringLiteral("/desk/files/language.ini")).readString(QStringLiteral("china"), id, id);
}

bool DeskFolder::shown(const QString& id) const
{
    const QString t = text(id);
    for (const QString& m : messages)
        if (m.startsWith(t))
            return true;
    return false;
}
