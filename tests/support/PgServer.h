#pragma once
// A PostgreSQL server of the test run's own: a cluster in a temporary folder,
// listening on 127.0.0.1 at a free port (and on a Unix socket in the folder),
// stopped and removed with the object. initdb runs once per build (a template
// cluster under the build folder) and each server starts from a copy of it.
// PostgreSQL refuses to run as root, so as root the programs run as the
// `postgres` user through runuser. The superuser is `postgres` with the
// password password(); connections over TCP need it (scram), the socket trusts.
#include "PgConn.h"

#include <QString>

class PgServer {
public:
    PgServer();  // throws std::runtime_error when the server cannot start
    ~PgServer();
    PgServer(const PgServer&) = delete;
    PgServer& operator=(const PgServer&) = delete;

    QString host() const { return QStringLiteral("127.0.0.1"); }
    int port() const { return m_port; }
    QString socketDir() const { return m_dir; }
    QString user() const { return QStringLiteral("postgres"); }
    QString password() const { return QStringLiteral("pgtest-secret"); }

    // libpq parameters for a database of this server (over TCP with the password).
    PgConn::Params params(const QString& dbname = QStringLiteral("postgres")) const;
    PgConn connect(const QString& dbname = QStringLiteral("postgres")) const;
    // CREATE DATABASE name (UTF8); returns its connection parameters.
    PgConn::Params createDatabase(const QString& name) const;

private:
    QString m_dir;
    int m_port = 0;
};

// True when PostgreSQL's server programs are installed (tests skip otherwise
// only where the README's command did not install them).
bool pgServerAvailable();
