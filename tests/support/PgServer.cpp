/*
 * Starts a throwaway PostgreSQL server for a test run and removes it with the object. A template
 * cluster is initialised once under a file lock, and each server copies it into its own temporary
 * folder, adjusts ownership and modes, and starts on a probed port. Every PostgreSQL program goes
 * through runPg, which switches user when the tests run as root and turns failures into
 * exceptions. Databases are then created over an ordinary connection to the running server.
 */
#include "PgServer.h"

#include "PgPrograms.h"

#include "TestDir.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QThread>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

namespace {

QString pgBinDir() { return PgPrograms::binDir(); }

bool runningAsRoot() { return ::geteuid() == 0; }

// Runs a PostgreSQL program (as postgres when we are root); throws with its output on failure.
void runPg(const QString& program, const QStringList& args, int timeoutMs = 120000)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    // The postgres user may have no access to the folder the tests were started from, whereas /tmp
    // is open to it.
    p.setWorkingDirectory(QStringLiteral("/tmp"));
    const QString exe = pgBinDir() + u'/' + program;
    // The "--" ends runuser's own options, so switches such as -D reach the PostgreSQL program.
    if (runningAsRoot())
        p.start(QStringLiteral("runuser"), QStringList{QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--"), exe} + args);
    else
        p.start(exe, args);
    if (!p.waitForStarted(10000))
        throw std::runtime_error(("cannot start " + program).toStdString());
    if (!p.waitForFinished(timeoutMs) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        // Standard error is merged in, so the exception carries the program's own explanation. The
        // kill matters after a timeout, when the process is still running.
        const QString out = QString::fromLocal8Bit(p.readAll());
        p.kill();
        p.waitForFinished(2000);
        throw std::runtime_error((program + QStringLiteral(": ") + out).toStdString());
    }
}

// Gives a folder to the postgres user when we run as root.
void giveToPostgres(const QString& path)
{
    if (!runningAsRoot())
        return;
    QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("postgres:postgres"), path});
}

int freePort()
{
    // The port is free only at the moment of the probe: the socket closes on return and another
    // process may take the number.
    QTcpServer s;
    if (!s.listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("no free port");
    return s.serverPort();
}

// The template cluster of this build, made once under a file lock.
QString templateCluster(const QString& password)
{
    // Under /tmp, not the build folder: the postgres user must reach it.
    const QString root = QStringLiteral("/tmp/member-pg-template-%1")
                             .arg(QString::number(qHash(buildDir()), 16));
    // The folder name holds a hash of buildDir(), which keeps the templates of different build
    // folders apart.
    const QString data = root + QStringLiteral("/data");
    QDir().mkpath(root);
    ::chmod(root.toLocal8Bit().constData(), 0755);
    // The lock file lies beside the root folder, not in it, so handing the root to postgres leaves
    // the lock's owner unchanged.
    const QByteArray lockPath = (root + QStringLiteral(".lock")).toLocal8Bit();
    // Test processes starting together queue on this lock: the first runs initdb, and the others
    // then find PG_VERSION and skip it.
    const int fd = ::open(lockPath.constData(), O_CREAT | O_RDWR, 0644);
    if (fd < 0)
        throw std::runtime_error("cannot lock the template cluster");
    ::flock(fd, LOCK_EX);
    try {
        if (!QFileInfo::exists(data + QStringLiteral("/PG_VERSION"))) {
            // initdb refuses a folder that is not empty, so remains without a PG_VERSION are
            // cleared first.
            QDir(data).removeRecursively();
            const QString pwfile = root + QStringLiteral("/pwfile");
            QFile f(pwfile);
            f.open(QIODevice::WriteOnly);
            f.write(password.toUtf8() + '\n');
            // The password must be on disk, and the file owned by postgres when running as root,
            // before initdb reads it.
            f.close();
            giveToPostgres(root);
            runPg(QStringLiteral("initdb"),
                  {QStringLiteral("-D"), data, QStringLiteral("-U"), QStringLiteral("postgres"), QStringLiteral("-E"), QStringLiteral("UTF8"),
                   QStringLiteral("--locale=C"), QStringLiteral("--no-sync"), QStringLiteral("--auth-local=trust"),
                   QStringLiteral("--auth-host=scram-sha-256"), QStringLiteral("--pwfile=") + pwfile});
            QFile::remove(pwfile);
        }
    } catch (...) {
        ::flock(fd, LOCK_UN);
        ::close(fd);
        // The descriptor has no owning object, so this path unlocks and closes it by hand, as the
        // normal path does.
        throw;
    }
    ::flock(fd, LOCK_UN);
    ::close(fd);
    return data;
}

} // namespace

bool pgServerAvailable() { return !pgBinDir().isEmpty(); }

PgServer::PgServer()
{
    if (!pgServerAvailable())
        throw std::runtime_error("PostgreSQL server programs are not installed");
    // The password is fixed in the template by initdb and copied with it. A changed password() has
    // no effect while an existing template is reused.
    const QString tmpl = templateCluster(password());
    char pattern[] = "/tmp/member-pg-XXXXXX";
    // mkdtemp writes the chosen name over the X's, hence the writable array.
    if (!::mkdtemp(pattern))
        throw std::runtime_error("cannot make a temporary folder");
    m_dir = QString::fromLocal8Bit(pattern);
    ::chmod(pattern, 0755);
    const QString data = m_dir + QStringLiteral("/data");
    if (QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), tmpl, data}) != 0)
        throw std::runtime_error("cannot copy the template cluster");
    // The copy changes owner when running as root. The data folder then gets mode 0700, because
    // PostgreSQL will not start on one that other users can access.
    giveToPostgres(m_dir);
    ::chmod(data.toLocal8Bit().constData(), 0700);
    // A port taken between the probe and the start is retried with another.
    for (int attempt = 0;; ++attempt) {
        m_port = freePort();
        try {
            // With -w, pg_ctl returns once the server is ready, or fails after 60 seconds, well
            // inside runPg's 120. The settings that are switched off trade crash safety for speed,
            // which suits a cluster that is deleted afterwards.
            runPg(QStringLiteral("pg_ctl"),
                  {QStringLiteral("-D"), data, QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("60"),
                   QStringLiteral("-l"), m_dir + QStringLiteral("/server.log"), QStringLiteral("-o"),
                   QStringLiteral("-p %1 -k %2 -c listen_addresses=127.0.0.1 -c fsync=off -c synchronous_commit=off "
                                  "-c full_page_writes=off -c max_connections=50 -c shared_buffers=16MB")
                       .arg(m_port)
                       .arg(m_dir),
                   QStringLiteral("start")});
            break;
        } catch (...) {
            // Attempts 0, 1 and 2 make three tries. After the last one the folder is removed here,
            // since a constructor that throws gets no destructor call.
            if (attempt >= 2) {
                QDir(m_dir).removeRecursively();
                throw;
            }
        }
    }
}

PgServer::~PgServer()
{
    // An immediate stop skips the shutdown checkpoint, which is no loss as the data is deleted
    // next. Exceptions are swallowed because one leaving a destructor would end the process.
    try {
        runPg(QStringLiteral("pg_ctl"),
              {QStringLiteral("-D"), m_dir + QStringLiteral("/data"), QStringLiteral("-m"), QStringLiteral("immediate"),
               QStringLiteral("-w"), QStringLiteral("stop")},
              30000);
    } catch (...) {
    }
    QDir(m_dir).removeRecursively();
}

PgConn::Params PgServer::params(const QString& dbname) const
{
    return {{QStringLiteral("host"), host()},
            {QStringLiteral("port"), QString::number(m_port)},
            {QStringLiteral("dbname"), dbname},
            {QStringLiteral("user"), user()},
            {QStringLiteral("password"), password()}};
}

PgConn PgServer::connect(const QString& dbname) const { return PgConn(params(dbname)); }

PgConn::Params PgServer::createDatabase(const QString& name) const
{
    PgConn c = connect();
    // A database name cannot be a bound parameter, so it is quoted into the text. template0 allows
    // an encoding that differs from the cluster's default template.
    c.exec(QStringLiteral("CREATE DATABASE %1 ENCODING 'UTF8' TEMPLATE template0").arg(c.quoteIdentifier(name)));
    return params(name);
}
