#pragma once
// Where the contact import reads members from, chosen by [DBType] Type of
// SMSSet.ini: 0 memberhub (the desk's connection values), 2 another
// application server (the tuk* values), 1 the main account set of an
// SQL Server account catalogue and 3 the database "PaldDB101" (both reached
// through PostgreSQL, which serves the SQL Server data sources), any other
// kind nothing. Settings are read, never written.
#include "PgConn.h"
#include "RemoteConnection.h"

#include <QString>

class SmsDataSource {
public:
    SmsDataSource();

    // What the start-up shows when connecting fails; detail is the raw
    // cause (for the error log).
    struct Outcome {
        bool ok = false;
        QString message;
        QString detail;
    };

    // Closes whatever was open and connects the source of the configured
    // kind. Throws SmsSettings::ConversionError for a Type or port that is
    // no number (the caller's failure box shows it).
    Outcome ConnectDataSource();

    int kind() const { return m_kind; }
    RemoteConnection SocketCon;   // kinds 0 and 2
    PgConn ADOCon;                // kinds 1 and 3

    // Time limit of the server connection attempt (kinds 0 and 2).
    void setConnectTimeout(int ms) { m_connectTimeoutMs = ms; }

    static inline const QString NoDatabase = QStringLiteral("无法连接数据库，系统退出！");
    static inline const QString NoServer = QStringLiteral("无法连接服务器，系统退出！");
    static inline const QString SeveralMainSets = QStringLiteral("多个主帐套，不可以使用，系统退出！");

private:
    Outcome connectServer(const QString& prefix);
    Outcome connectCatalogue();
    Outcome connectLocalDatabase();

    int m_kind = 0;
    int m_connectTimeoutMs = 10000;
};

// "host", "host,port" (SQL Server's own form) or "host:port" -> libpq host and port.
PgConn::Params SqlServerParams(const QString& server, const QString& user, const QString& password, const QString& dbname);
