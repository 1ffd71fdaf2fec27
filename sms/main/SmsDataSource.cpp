/*
 * Connects the one data source named by the settings file and reports an Outcome that keeps the
 * text to show apart from the raw cause. ConnectDataSource reads the kind and hands over to a
 * branch, which goes either through SocketCon to an application server or through ADOCon to
 * PostgreSQL. Connection values come from the machine's settings store, and SqlServerParams turns
 * those for PostgreSQL into libpq parameters. Errors thrown while opening become failed Outcomes,
 * whereas a kind or port that is no number leaves as an exception.
 */
#include "SmsDataSource.h"

#include "AccountSetPlace.h"

#include "ProgramFolder.h"
#include "SettingsStore.h"
#include "SmsSettings.h"
#include "vqenet.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace {

QString netValue(const QString& name)
{
    return SettingsStore::machine().readString(RegKeys::Net, name);
}

// Passwords may be stored protected; one stored earlier in clear reads as is.
QString netPassword(const QString& keyPath, const QString& name)
{
    // A password that cannot be read counts as empty, so the failure shows up, if at all, when the
    // connection is opened.
    try {
        return SettingsStore::machine().readProtected(keyPath, name);
    } catch (const std::exception&) {
        return QString();
    }
}

} // namespace

SmsDataSource::SmsDataSource() = default;

PgConn::Params SqlServerParams(const QString& server, const QString& user, const QString& password, const QString& dbname)
{
    PgConn::Params p;
    QString host = server.trimmed();
    QString port;
    // The last separator counts: "dbhost,1433" gives host "dbhost" and port "1433". A separator in
    // first place is not split off, because no host would remain.
    const qsizetype sep = host.lastIndexOf(QRegularExpression(QStringLiteral("[,:]")));
    // An IPv6 address has colons of its own; only "[v6]:port" carries a port then.
    if (sep > 0 && (host.at(sep) == QLatin1Char(',') || host.count(QLatin1Char(':')) == 1 || host.at(sep - 1) == QLatin1Char(']'))) {
        port = host.mid(sep + 1).trimmed();
        host = host.left(sep).trimmed();
    }
    // The brackets only set an IPv6 address apart from its port; libpq expects the bare address.
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    // Empty values are left out, not passed on, so that libpq applies its own defaults.
    // connectLocalDatabase relies on this when it passes three empty strings.
    if (!host.isEmpty())
        p[QStringLiteral("host")] = host;
    if (!port.isEmpty())
        p[QStringLiteral("port")] = port;
    if (!user.isEmpty())
        p[QStringLiteral("user")] = user;
    if (!password.isEmpty())
        p[QStringLiteral("password")] = password;
    p[QStringLiteral("dbname")] = dbname;
    // libpq counts this in seconds.
    p[QStringLiteral("connect_timeout")] = QStringLiteral("10");
    return p;
}

SmsDataSource::Outcome SmsDataSource::ConnectDataSource()
{
    if (!SmsSettings::exists())
        return {false, NoDatabase, QStringLiteral("SMSSet.ini missing")};
    // Stored before connecting, so kind() gives the configured kind even when the connection then
    // fails.
    m_kind = SmsSettings::DataSourceKind();
    ADOCon.close();
    switch (m_kind) {
    case 0:
        return connectServer(QStringLiteral("QX"));
    case 1:
        return connectCatalogue();
    case 2:
        return connectServer(QStringLiteral("tuk"));
    case 3:
        return connectLocalDatabase();
    // A kind without a source is a success with nothing connected, so callers need kind() to tell
    // the difference.
    default:
        return {true, {}, {}};
    }
}

SmsDataSource::Outcome SmsDataSource::connectServer(const QString& prefix)
{
    // The prefix selects one of two parallel groups of values: "QX" reads QXNetType, "tuk" reads
    // tukNetType.
    const QString mode = netValue(prefix + QStringLiteral("NetType"));
    // The port must be a number: no default applies (an empty one is said
    // as such, and the start-up goes no further).
    const QString portName = prefix + QStringLiteral("FBPort");
    const int port = SmsSettings::ToInt(netValue(portName), QStringLiteral("服务器端口（%1）").arg(portName));
    QString address;
    // The first two modes read a stored address, the third asks vqegetIP for one. Any other mode
    // leaves the address empty and ends in the NoServer outcome below.
    if (mode == QLatin1String("One"))
        address = netValue(prefix + QStringLiteral("oneFBServer"));
    else if (mode == QLatin1String("Two"))
        address = netValue(prefix + QStringLiteral("twoFBServer"));
    else if (mode == QLatin1String("Three"))
        address = vqegetIP(netValue(prefix + QStringLiteral("FBCompany")), netValue(prefix + QStringLiteral("FBServer")),
                           netPassword(RegKeys::Net, prefix + QStringLiteral("FBPWD")));

    SocketCon.close();
    if (address.trimmed().isEmpty())
        return {false, NoServer, QStringLiteral("no server address for network mode '%1'").arg(mode)};
    if (port < 1 || port > 65535)
        return {false, NoServer, QStringLiteral("port %1 out of range").arg(port)};
    SocketCon.setHost(address.trimmed());
    SocketCon.setPort(quint16(port));
    SocketCon.setConnectTimeout(m_connectTimeoutMs);
    QByteArray key;
    // The "tuk" server may have a key of its own; when that is empty or unreadable, the general
    // key is used, as for "QX".
    if (prefix == QLatin1String("tuk"))
        key = netPassword(RegKeys::Net, QStringLiteral("tukFBKey")).toUtf8();
    if (key.isEmpty())
        key = RemoteConnection::keyFromSettings();
    SocketCon.setKey(key);
    try {
        SocketCon.open();
    } catch (const std::exception& e) {
        SocketCon.close();
        return {false, NoServer, QString::fromUtf8(e.what())};
    }
    return {true, {}, {}};
}

// Works in two steps on the same ADOCon: the catalogue yields the name of the main account set,
// then a connection to that set replaces the one to the catalogue.
SmsDataSource::Outcome SmsDataSource::connectCatalogue()
{
    const QString server = netValue(QStringLiteral("ServerIP"));
    const QString user = netValue(QStringLiteral("LoginName"));
    const QString password = netPassword(RegKeys::Net, QStringLiteral("Pwd"));
    if (server.trimmed().isEmpty())
        return {false, NoDatabase, QStringLiteral("ServerIP empty")};
    QString dbName;
    try {
        ADOCon = PgConn(SqlServerParams(server, user, password, AccountSetPlace::CatalogueDatabase));
        // is_Pos may be a boolean or a number.
        const PgResult main = ADOCon.exec(QStringLiteral("select * from Account where is_Pos::int = 1"));
        // Exactly one main set is accepted, as nothing here could choose between two; the detail
        // then reads "2 main account sets".
        if (main.rows() != 1) {
            ADOCon.close();
            return {false, SeveralMainSets, QStringLiteral("%1 main account sets").arg(main.rows())};
        }
        dbName = main.text(0, QStringLiteral("DBName")).trimmed();
    } catch (const std::exception& e) {
        ADOCon.close();
        return {false, NoDatabase, QString::fromUtf8(e.what())};
    }
    try {
        // Where the set lives is the hub manager's description, not ours.
        ADOCon = PgConn(AccountSetPlace::setParams(SqlServerParams(server, user, password, AccountSetPlace::CatalogueDatabase), dbName));
        // An opened connection is not enough: the set must also be reachable through it, otherwise
        // ADOCon is closed again.
        if (!AccountSetPlace::reachesSet(ADOCon, dbName)) {
            ADOCon.close();
            return {false, NoDatabase, QStringLiteral("account set %1 does not exist").arg(dbName)};
        }
    } catch (const std::exception& e) {
        ADOCon.close();
        return {false, NoDatabase, QString::fromUtf8(e.what())};
    }
    return {true, {}, {}};
}

SmsDataSource::Outcome SmsDataSource::connectLocalDatabase()
{
    PgConn::Params params;
    // Only the existence of "net" matters here, not its content: with it the stored server values
    // apply, without it the local server.
    if (QFileInfo(ProgramFolder::file(QStringLiteral("net"))).exists()) {
        const SettingsStore store = SettingsStore::machine();
        params = SqlServerParams(store.readString(RegKeys::Kv, QStringLiteral("DBServer")),
                                 store.readString(RegKeys::Kv, QStringLiteral("DBUser")),
                                 netPassword(RegKeys::Kv, QStringLiteral("DBPWD")), QStringLiteral("PaldDB101"));
    } else {
        // The local server as the program's own user (libpq's defaults).
        params = SqlServerParams(QString(), QString(), QString(), QStringLiteral("PaldDB101"));
    }
    try {
        ADOCon = PgConn(params);
    } catch (const std::exception& e) {
        ADOCon.close();
        return {false, NoServer, QString::fromUtf8(e.what())};
    }
    return {true, {}, {}};
}
