/*
 * Keeps account sets on a PostgreSQL server, each a schema with a row in the catalogue
 * public.account, and creates, empties, backs up, restores, rebuilds and drops them. SQL goes
 * through the one connection the object holds, while dumps and restores run PostgreSQL's own
 * programs as child processes with the same connection values. A set name handed in by a caller
 * enters SQL text only after schema() has checked and quoted it. Changes to a set run in a
 * transaction, so leaving by an exception undoes them.
 */
#include "AccountSetManager.h"

#include "PgPrograms.h"
#include "vqemm.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Named with its schema because create() and rebuild() point search_path at a set's own schema,
// where a bare name would not find the catalogue.
const QString Catalogue = QStringLiteral("public.account");

// The tables a rebuild neither empties before copying nor switches identity for.
bool keepsTemplateRows(const QString& table)
{
    return table.compare(QLatin1String("B_GoodsDepPrice"), Qt::CaseInsensitive) == 0
        || table.compare(QLatin1String("B_UserDeparment"), Qt::CaseInsensitive) == 0;
}

// This table is emptied before copying like the ordinary ones, but its triggers stay on, so
// whatever the template attaches to it runs during the copy.
bool isUserTable(const QString& table)
{
    return table.compare(QLatin1String("B_User"), Qt::CaseInsensitive) == 0;
}

// Table names of the rebuild list are data: only plain identifiers are used.
bool plainIdentifier(const QString& name)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]{0,62}$"));
    return re.match(name).hasMatch();
}

AccountSetRow rowAt(const PgResult& r, int i)
{
    AccountSetRow row;
    row.id = r.value(i, "a_id").toLongLong();
    row.name = r.text(i, "a_name");
    row.company = r.text(i, "company");
    row.dbName = r.text(i, "dbname");
    row.isPos = r.value(i, "is_pos").toBool();
    return row;
}

} // namespace

// The connection is opened from m_params, not from params, which has been moved from by then; so
// m_params must stay declared ahead of m_con. An empty toolDir means the folder PgPrograms
// reports.
AccountSetManager::AccountSetManager(PgConn::Params params, QString programFolder, QString toolDir)
    : m_params(std::move(params))
    , m_folder(std::move(programFolder))
    , m_toolDir(toolDir.isEmpty() ? PgPrograms::binDir() : std::move(toolDir))
    , m_con(m_params)
{
    // CASCADE lists every dropped object as a notice; nobody reads them.
    m_con.exec(QStringLiteral("SET client_min_messages = warning"));
}

bool AccountSetManager::validSetName(const QString& name) { return AccountSetPlace::validSetName(name); }

bool AccountSetManager::validFileName(const QString& name)
{
    // The name becomes part of a path under Data, so no separator may get through: the loop admits
    // letters and digits of any script, underscore, hyphen and dot. 2026.main passes, .main and
    // a..b do not.
    if (name.isEmpty() || name.size() > MaxFileName || name.startsWith(QLatin1Char('.')) || name.contains(QLatin1String("..")))
        return false;
    for (QChar c : name)
        if (!(c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('-') || c == QLatin1Char('.')) || c.isSurrogate())
            return false;
    return true;
}

bool AccountSetManager::validDbName(const QString& dbName) { return AccountSetPlace::validDbName(dbName); }

// Returns the text of the first rule broken, or an empty string when the input can be used.
// Missing fields are looked for before malformed ones, so a blank name is reported as missing, not
// as invalid.
QString AccountSetManager::checkNewSet(const NewAccountSet& set)
{
    using namespace AccountSetTexts;
    if (set.fileName.trimmed().isEmpty())
        return FileNameMissing;
    if (set.setName.trimmed().isEmpty())
        return SetNameMissing;
    if (set.company.trimmed().isEmpty())
        return CompanyMissing;
    if (set.admin.trimmed().isEmpty())
        return AdminMissing;
    if (set.password != set.confirm)
        return PasswordsDiffer;
    if (!validFileName(set.fileName))
        return FileNameInvalid;
    if (!validSetName(set.setName))
        return SetNameInvalid;
    return {};
}

// Only the last path component counts: /a.b/shop becomes /a.b/shop.cbt, while /a.b/shop.old stays
// as it is. An empty choice stays empty, which backup() and restore() then refuse.
QString AccountSetManager::withBackupExtension(const QString& file)
{
    if (file.isEmpty() || QFileInfo(file).fileName().contains(QLatin1Char('.')))
        return file;
    return file + QStringLiteral(".cbt");
}

QString AccountSetManager::templateFile() const
{
    return QDir(m_folder).filePath(QStringLiteral("Template/Template"));
}

QString AccountSetManager::dataFile(const QString& fileName) const
{
    if (!validFileName(fileName))
        throw AccountSetError(AccountSetTexts::FileNameInvalid);
    return QDir(m_folder).filePath(QStringLiteral("Data/zqvruv_") + fileName);
}

QString AccountSetManager::backupFolder() const
{
    return QDir(m_folder).filePath(QStringLiteral("BackUp"));
}

// Identifiers cannot be bound as $1 parameters, so this check and quoting stand between a caller's
// name and the SQL text. Some methods call it and drop the result, just to have a bad name throw
// before anything is done.
QString AccountSetManager::schema(const QString& dbName)
{
    if (!validDbName(dbName))
        throw AccountSetError(QStringLiteral("Not an account set: %1").arg(dbName));
    return m_con.quoteIdentifier(dbName);
}

// SET LOCAL ends with the transaction, so a PgTransaction must be open; outside one the setting
// would not outlast its own statement. The path names the set alone, without public.
void AccountSetManager::useSet(const QString& dbName)
{
    m_con.exec(QStringLiteral("SET LOCAL search_path TO ") + schema(dbName));
}

// Can be run repeatedly, since both statements do nothing when their object exists. Methods that
// read or write the catalogue need it to have run once on this database.
void AccountSetManager::ensureCatalogue()
{
    m_con.execScript(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS public.account ("
        " A_ID serial PRIMARY KEY, A_Name varchar(50) NOT NULL, Company varchar(100),"
        " DBName varchar(128) NOT NULL, is_Pos boolean NOT NULL DEFAULT false);"
        // Schemas are told apart by exact name, but two sets whose names differ
        // only in case would confuse every operator.
        "CREATE UNIQUE INDEX IF NOT EXISTS account_dbname ON public.account (lower(DBName));"));
}

QList<AccountSetRow> AccountSetManager::list()
{
    const PgResult r = m_con.exec(QStringLiteral("SELECT * FROM ") + Catalogue
                                  + QStringLiteral(" WHERE DBName LIKE 'zqvtuk\\_%' ORDER BY A_ID"));
    QList<AccountSetRow> out;
    for (int i = 0; i < r.rows(); ++i)
        out.append(rowAt(r, i));
    return out;
}

std::optional<AccountSetRow> AccountSetManager::mainSet()
{
    for (const AccountSetRow& row : list())
        if (row.isPos)
            return row;
    return std::nullopt;
}

void AccountSetManager::create(const NewAccountSet& set)
{
    const QString refusal = checkNewSet(set);
    if (!refusal.isEmpty())
        throw AccountSetError(refusal);
    const QString dbName = schemaPrefix() + set.setName;
    try {
        QDir().mkpath(QDir(m_folder).filePath(QStringLiteral("Data")));
        const QString file = dataFile(set.fileName);
        // A data file that is already there is used as it stands, not replaced by the template.
        // The copy lies outside the transaction and stays on disk when a later step fails.
        if (!QFileInfo::exists(file) && !QFile::copy(templateFile(), file))
            throw AccountSetError(QStringLiteral("Cannot copy the template %1 to %2").arg(templateFile(), file));
        QFile script(file);
        if (!script.open(QIODevice::ReadOnly))
            throw AccountSetError(QStringLiteral("Cannot read %1").arg(file));
        const QString sql = QString::fromUtf8(script.readAll());

        const QString hash = EncrypKeydll(set.password);
        PgTransaction tx(m_con);
        // The order matters: search_path needs the schema, the script's unqualified tables then
        // land in it, and the procedure and B_User come from that script. A second set of the same
        // name fails here, and the catalogue's unique index catches names differing only in case;
        // either way nothing of the attempt stays in the database.
        m_con.exec(QStringLiteral("CREATE SCHEMA ") + schema(dbName));
        useSet(dbName);
        m_con.execScript(sql);
        m_con.exec(QStringLiteral("INSERT INTO ") + Catalogue + QStringLiteral(" (A_Name, Company, DBName) VALUES ($1, $2, $3)"),
                   { set.setName, set.company, dbName });
        m_con.exec(QStringLiteral("CALL MP_CreateDefalut()"));
        m_con.exec(QStringLiteral("INSERT INTO B_User (U_ID, UserName, Pwd, is_Admin, U_Group) VALUES ($1, $2, $3, $4, $5)"),
                   { QStringLiteral("00"), set.admin, hash, 1, 0 });
        tx.commit();
    } catch (const std::exception& e) {
        // The cause goes with the message so the caller can log it.
        throw AccountSetError(AccountSetTexts::CreateFailed + QLatin1Char('\n') + QString::fromUtf8(e.what()));
    }
}

void AccountSetManager::setMain(qint64 id)
{
    PgTransaction tx(m_con);
    // One statement flags the chosen row and clears the rest: with ids 1, 2 and 3 and id 2, the
    // column becomes false, true, false. An id that is not in the catalogue clears all.
    m_con.exec(QStringLiteral("UPDATE ") + Catalogue + QStringLiteral(" SET is_Pos = (A_ID = $1)"), { id });
    tx.commit();
}

void AccountSetManager::remove(const AccountSetRow& row)
{
    PgTransaction tx(m_con);
    // Read again: the list on screen may be older than the catalogue.
    const QVariant isPos = m_con.scalar(QStringLiteral("SELECT is_Pos FROM ") + Catalogue + QStringLiteral(" WHERE A_ID = $1"), { row.id });
    // Either source is enough to refuse: a set made main after the list was loaded is caught by
    // the value just read, and one shown as main must be listed anew first.
    if (row.isPos || isPos.toBool())
        throw AccountSetError(AccountSetTexts::MainNotDeletable);
    m_con.exec(QStringLiteral("SET LOCAL lock_timeout = '10s'"));
    m_con.exec(QStringLiteral("DROP SCHEMA ") + schema(row.dbName) + QStringLiteral(" CASCADE"));
    m_con.exec(QStringLiteral("DELETE FROM ") + Catalogue + QStringLiteral(" WHERE A_ID = $1"), { row.id });
    tx.commit();
}

void AccountSetManager::clear(const QString& dbName, bool baseData)
{
    PgTransaction tx(m_con);
    useSet(dbName);
    // The procedure takes the choice the other way round: baseData true is passed as 0, false as
    // 1.
    m_con.exec(QStringLiteral("CALL MP_ClearAccount($1)"), { baseData ? 0 : 1 });
    tx.commit();
}

AdminCheck AccountSetManager::checkAdmin(const QString& dbName, const QString& id, const QString& password)
{
    if (id.isEmpty())
        return AdminCheck::MissingId;
    if (password.isEmpty())
        return AdminCheck::MissingPassword;
    // LIMIT 2 is enough to tell one match from several: an ID on two admin rows is answered as
    // Wrong, like an unknown ID or a bad password. Verifying the hash here keeps the typed
    // password out of the SQL.
    const PgResult r = m_con.exec(QStringLiteral("SELECT Pwd FROM ") + schema(dbName)
                                  + QStringLiteral(".B_User WHERE U_ID = $1 AND is_Admin = 1 LIMIT 2"), { id });
    if (r.rows() == 1 && VerifyKeydll(password, r.text(0, 0)))
        return AdminCheck::Confirmed;
    return AdminCheck::Wrong;
}

namespace {
// A session connected to the set counts while idle: the programs reading a
// set connect with its application name (AccountSetPlace), $2. Any other
// session counts while it holds a lock on one of the set's objects ($1 the schema).
const char* SessionsOfSet =
    "SELECT pid FROM pg_stat_activity WHERE datname = current_database() AND application_name = $2"
    " AND pid <> pg_backend_pid()"
    " UNION"
    " SELECT l.pid FROM pg_locks l"
    " JOIN pg_class c ON c.oid = l.relation"
    " JOIN pg_namespace n ON n.oid = c.relnamespace"
    " WHERE n.nspname = $1 AND l.pid <> pg_backend_pid() AND l.database ="
    " (SELECT oid FROM pg_database WHERE datname = current_database())";
}

int AccountSetManager::otherSessions(const QString& dbName)
{
    schema(dbName);
    return m_con.exec(QString::fromLatin1(SessionsOfSet), { dbName, AccountSetPlace::applicationName(dbName) }).rows();
}

void AccountSetManager::endOtherSessions(const QString& dbName)
{
    schema(dbName);
    // pg_terminate_backend waits up to 5000 milliseconds for each session to go. Its answer is not
    // looked at: a session that stays shows up later as a lock the caller's DROP SCHEMA waits for,
    // up to its lock_timeout.
    m_con.exec(QStringLiteral("SELECT pg_terminate_backend(pid, 5000) FROM (") + QString::fromLatin1(SessionsOfSet)
                   + QStringLiteral(") s"),
               { dbName, AccountSetPlace::applicationName(dbName) });
}

// Both sides are compared in lower case, so B_Goods in the list covers b_goods on the server.
// Partitions are left out, as they belong to their parent table, which is checked itself.
QStringList AccountSetManager::tablesNotListed(const QString& dbName, const QStringList& tables)
{
    QStringList listed;
    for (const QString& t : tables)
        listed << t.toLower();
    const PgResult r = m_con.exec(QStringLiteral(
        "SELECT c.relname FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace"
        " WHERE n.nspname = $1 AND c.relkind IN ('r', 'p') AND NOT c.relispartition ORDER BY c.relname"), { dbName });
    QStringList missing;
    for (int i = 0; i < r.rows(); ++i)
        if (!listed.contains(r.text(i, 0).toLower()))
            missing << r.text(i, 0);
    return missing;
}

QStringList AccountSetManager::toolEnvironment() const
{
    // Connection values reach the tools through their environment, never the
    // command line, where every user of the machine could read the password.
    static const std::map<QString, QString> names = {
        { "host", "PGHOST" }, { "hostaddr", "PGHOSTADDR" }, { "port", "PGPORT" }, { "dbname", "PGDATABASE" },
        { "user", "PGUSER" }, { "password", "PGPASSWORD" }, { "connect_timeout", "PGCONNECT_TIMEOUT" },
        { "sslmode", "PGSSLMODE" },
    };
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Inherited values are cleared first, so that a PGHOST or PGPASSWORD from the program's own
    // surroundings cannot mix with this connection's values. A key of m_params that has no entry
    // in names is not passed on.
    for (const auto& [key, var] : names)
        env.remove(var);
    for (const auto& [key, value] : m_params) {
        const auto it = names.find(key);
        if (it != names.end())
            env.insert(it->second, value);
    }
    // As for the manager's own connection: an unreachable server never hangs a tool.
    if (!env.contains(QStringLiteral("PGCONNECT_TIMEOUT")))
        env.insert(QStringLiteral("PGCONNECT_TIMEOUT"), QStringLiteral("10"));
    return env.toStringList();
}

QString AccountSetManager::runTool(const QString& program, const QStringList& args) const
{
    QProcess p;
    p.setProgram(QDir(m_toolDir).filePath(program));
    p.setArguments(args);
    p.setEnvironment(toolEnvironment());
    p.start();
    if (!p.waitForStarted(10000))
        throw AccountSetError(QStringLiteral("Cannot start %1: %2").arg(program, p.errorString()));
    // With its input closed, a tool that reads it gets end of file instead of waiting for an
    // answer. The wait after it has no limit, as a large set takes long, so the calling thread is
    // held until the tool ends.
    p.closeWriteChannel();
    p.waitForFinished(-1);
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    // A crashed process has no meaningful exit code, hence the test of the exit status first.
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        const QString err = QString::fromUtf8(p.readAllStandardError()).trimmed();
        throw AccountSetError(err.isEmpty() ? QStringLiteral("%1 failed").arg(program) : err);
    }
    return out;
}

void AccountSetManager::backup(const QString& dbName, const QString& file)
{
    schema(dbName);
    if (file.isEmpty())
        throw AccountSetError(AccountSetTexts::ChooseBackupFile);
    // The dump is written beside its destination under another name, so the final rename stays
    // within one folder and swaps the complete file in at once.
    const QString part = file + QStringLiteral(".part");
    QFile::remove(part);
    try {
        // The pattern in double quotes names the schema exactly.
        runTool(QStringLiteral("pg_dump"), { QStringLiteral("--format=custom"), QStringLiteral("--strict-names"),
                                             QStringLiteral("--lock-wait-timeout=10s"),
                                             QStringLiteral("--schema=\"") + dbName + QLatin1Char('"'),
                                             QStringLiteral("--file=") + part });
    } catch (...) {
        QFile::remove(part);
        throw;
    }
    // A failed backup leaves an earlier file of the same name as it was.
    if (std::rename(QFile::encodeName(part).constData(), QFile::encodeName(file).constData()) != 0) {
        QFile::remove(part);
        throw AccountSetError(QStringLiteral("Cannot write %1").arg(file));
    }
}

void AccountSetManager::restore(const QString& dbName, const QString& file)
{
    const QString quoted = schema(dbName);
    if (file.isEmpty())
        throw AccountSetError(AccountSetTexts::ChooseBackupFile);
    if (!QFileInfo(file).isFile())
        throw AccountSetError(QStringLiteral("No such backup file: %1").arg(file));
    // The archive must hold exactly this set, or restoring it would replace another one.
    const QString listing = runTool(QStringLiteral("pg_restore"), { QStringLiteral("--list"), file });
    QStringList schemas;
    static const QRegularExpression entry(QStringLiteral("^\\d+;\\s+\\d+\\s+\\d+\\s+SCHEMA\\s+-\\s+(\\S+)"));
    for (const QString& line : listing.split(QLatin1Char('\n'))) {
        const auto m = entry.match(line);
        if (m.hasMatch())
            schemas << m.captured(1);
    }
    // The lists are equal only if there is exactly one schema and its name agrees letter by
    // letter; an archive with none, with two, or with another set is refused before anything is
    // touched.
    if (schemas != QStringList{ dbName })
        throw AccountSetError(QStringLiteral("The backup holds %1, not %2")
                                  .arg(schemas.isEmpty() ? QStringLiteral("no account set") : schemas.join(QLatin1Char(',')), dbName));

    QTemporaryDir work;
    if (!work.isValid())
        throw AccountSetError(QStringLiteral("Cannot make a temporary folder"));
    const QString script = work.filePath(QStringLiteral("restore.sql"));
    // The script is made in full before sessions are ended or the set is dropped, so an unreadable
    // archive stops here with the set still in use. Without owners and privileges, the objects
    // belong to the connecting user and the original roles need not exist on this server.
    runTool(QStringLiteral("pg_restore"), { QStringLiteral("--no-owner"), QStringLiteral("--no-privileges"),
                                            QStringLiteral("--file=") + script, file });
    endOtherSessions(dbName);
    // One transaction: the old set is dropped only when the whole backup went in.
    runTool(QStringLiteral("psql"), { QStringLiteral("--no-psqlrc"), QStringLiteral("--quiet"),
                                      QStringLiteral("--set=ON_ERROR_STOP=1"), QStringLiteral("--single-transaction"),
                                      QStringLiteral("--command=SET lock_timeout = '10s'; DROP SCHEMA IF EXISTS ") + quoted + QStringLiteral(" CASCADE"),
                                      QStringLiteral("--file=") + script });
}

// Builds a second schema from the current template, copies the listed tables into it, compares the
// row counts, and only then drops the old schema and gives the new one its name. From CREATE
// SCHEMA to the end it is one transaction, so a failure leaves the old set in place; sessions
// already ended stay ended.
void AccountSetManager::rebuild(const QString& dbName, const QStringList& tables, bool recomputeStock,
                                const RebuildProgress& progress)
{
    const QString old = schema(dbName);
    for (const QString& t : tables)
        if (!plainIdentifier(t))
            throw AccountSetError(QStringLiteral("[") + t + QStringLiteral("]Not a table name"));
    // The old set is dropped at the end: a table the list does not name would go with it.
    const QStringList missing = tablesNotListed(dbName, tables);
    if (!missing.isEmpty())
        throw AccountSetError(AccountSetTexts::RebuildListIncomplete.arg(missing.join(QStringLiteral("、"))));
    if (progress.started)
        progress.started(int(tables.size()));
    if (inUse(dbName))
        throw AccountSetError(AccountSetTexts::InUse);

    QFile tpl(templateFile());
    if (!tpl.open(QIODevice::ReadOnly))
        throw AccountSetError(QStringLiteral("Cannot read %1").arg(templateFile()));
    const QString templateSql = QString::fromUtf8(tpl.readAll());
    // On 2 January 2026 at 03:04:05 the name ends in 260102030405. Should a schema bear it
    // already, CREATE SCHEMA fails and nothing changes.
    const QString freshName = QStringLiteral("zqvruv_") + QDateTime::currentDateTime().toString(QStringLiteral("yyMMddHHmmss"));
    const QString fresh = m_con.quoteIdentifier(freshName);

    PgTransaction tx(m_con);
    m_con.exec(QStringLiteral("SET LOCAL lock_timeout = '10s'"));
    m_con.exec(QStringLiteral("CREATE SCHEMA ") + fresh);
    m_con.exec(QStringLiteral("SET LOCAL search_path TO ") + fresh);
    m_con.execScript(templateSql);
    m_con.exec(QStringLiteral("CALL MP_ClearAccount1(0)"));

    QStringList copied;
    for (int i = 0; i < tables.size(); ++i) {
        const QString& name = tables[i];
        // The server stores unquoted names in lower case, while quoting makes the match exact; so
        // the list's spelling is lowered before it is quoted, B_Goods to b_goods. Column names
        // below come from the server and are quoted as they are.
        const QString table = m_con.quoteIdentifier(name.toLower());
        if (progress.table)
            progress.table(i, name);
        // The column list is taken from the old set. A column new in the template gets its
        // default, whereas one the template no longer has makes the INSERT, and with it the
        // rebuild, fail.
        const PgResult cols = m_con.exec(QStringLiteral(
            "SELECT column_name FROM information_schema.columns WHERE table_schema = $1 AND table_name = $2 ORDER BY ordinal_position"),
            { dbName, name.toLower() });
        if (cols.rows() == 0)
            continue; // the old set lacks the table: the template's rows stay
        QStringList columns;
        for (int c = 0; c < cols.rows(); ++c) {
            columns << m_con.quoteIdentifier(cols.text(c, 0));
            if (progress.columns)
                progress.columns(c + 1, cols.rows());
        }
        const QString list = columns.join(QLatin1Char(','));
        const QString copy = QStringLiteral("INSERT INTO ") + fresh + QLatin1Char('.') + table + QStringLiteral(" (") + list
            + QStringLiteral(") SELECT ") + list + QStringLiteral(" FROM ") + old + QLatin1Char('.') + table;
        if (progress.log)
            progress.log(QString() + QLatin1Char('\n') + copy);
        try {
            // Nobody writes to the original until it is dropped: the counts compared below stay true.
            m_con.exec(QStringLiteral("LOCK TABLE ") + old + QLatin1Char('.') + table + QStringLiteral(" IN SHARE MODE"));
            m_con.exec(QStringLiteral("SAVEPOINT copy_table"));
            if (!keepsTemplateRows(name)) {
                m_con.exec(QStringLiteral("DELETE FROM ") + fresh + QLatin1Char('.') + table);
                // USER leaves out the internal triggers behind foreign keys. Where the template
                // has such keys they still apply to the copied rows, so the list should name a
                // table after the ones it refers to.
                if (!isUserTable(name))
                    m_con.exec(QStringLiteral("ALTER TABLE ") + fresh + QLatin1Char('.') + table + QStringLiteral(" DISABLE TRIGGER USER"));
            }
            m_con.exec(copy);
            // Same condition as for switching them off: triggers left disabled would stay so in
            // the finished set.
            if (!keepsTemplateRows(name) && !isUserTable(name))
                m_con.exec(QStringLiteral("ALTER TABLE ") + fresh + QLatin1Char('.') + table + QStringLiteral(" ENABLE TRIGGER USER"));
            m_con.exec(QStringLiteral("RELEASE SAVEPOINT copy_table"));
        } catch (const PgError& e) {
            // Leaving here rolls back the transaction: the fresh set vanishes, the old one is untouched.
            throw AccountSetError(QStringLiteral("[") + name + QStringLiteral("]") + e.text());
        }
        copied << name;
    }

    // Every row must have arrived (a template trigger or rule could drop some) before the old set goes.
    for (const QString& name : copied) {
        const QString table = m_con.quoteIdentifier(name.toLower());
        const qint64 before = m_con.scalar(QStringLiteral("SELECT count(*) FROM ") + old + QLatin1Char('.') + table).toLongLong();
        const qint64 after = m_con.scalar(QStringLiteral("SELECT count(*) FROM ") + fresh + QLatin1Char('.') + table).toLongLong();
        if (before != after)
            throw AccountSetError(AccountSetTexts::RebuildCountDiffers.arg(name).arg(before).arg(after));
    }

    // Keys copied with their values: the counters go on after the highest.
    const PgResult serials = m_con.exec(QStringLiteral(
        "SELECT table_name, column_name FROM information_schema.columns WHERE table_schema = $1 AND column_default LIKE 'nextval(%'"),
        { freshName });
    for (int i = 0; i < serials.rows(); ++i) {
        const QString t = fresh + QLatin1Char('.') + m_con.quoteIdentifier(serials.text(i, 0));
        const QString c = m_con.quoteIdentifier(serials.text(i, 1));
        // With false as third argument the next key is the value itself: a highest key of 41 sets
        // 42, and the next row gets 42. An empty table gives 0 + 1, so numbering starts at 1.
        // pg_get_serial_sequence reads its first argument as an identifier, hence the quoted
        // table, and the second as a plain name, hence the raw column name.
        m_con.exec(QStringLiteral("SELECT setval(pg_get_serial_sequence($1, $2), (SELECT coalesce(max(") + c
                       + QStringLiteral("), 0) + 1 FROM ") + t + QStringLiteral("), false)"),
                   { t, serials.text(i, 1) });
    }

    // Rights: the old set's rights on the fresh set's rows of the same operator and module.
    const PgResult oldRights = m_con.exec(QStringLiteral(
        "SELECT 1 FROM information_schema.tables WHERE table_schema = $1 AND table_name = 'b_usermodelright'"), { dbName });
    if (oldRights.rows() > 0) {
        static const QStringList rights = { "R_Brower", "R_Add", "R_Edit", "R_Save", "R_Delete", "R_Print", "R_EditPrint", "R_Execute",
                                            "R_Query", "R_Out", "R_ShenHe", "R_FShen", "R_Cred", "R_Red", "R_Other", "R_Type" };
        QStringList sets;
        for (const QString& r : rights)
            sets << r + QStringLiteral(" = o.") + r;
        // This changes rows the fresh set already has and adds none; a pair of operator and module
        // unknown to the old set keeps the rights it has.
        m_con.exec(QStringLiteral("UPDATE ") + fresh + QStringLiteral(".b_usermodelright n SET ") + sets.join(QStringLiteral(", "))
                   + QStringLiteral(" FROM ") + old + QStringLiteral(".b_usermodelright o WHERE lower(o.User_ID) = lower(n.User_ID)"
                                                                     " AND lower(o.iNode) = lower(n.iNode)"));
    }

    // Sessions are ended only now that copying and counting have succeeded, because DROP SCHEMA
    // has to wait for every lock on the old set. The rename must follow the drop, as two schemas
    // cannot share a name.
    endOtherSessions(dbName);
    m_con.exec(QStringLiteral("DROP SCHEMA ") + old + QStringLiteral(" CASCADE"));
    m_con.exec(QStringLiteral("ALTER SCHEMA ") + fresh + QStringLiteral(" RENAME TO ") + old);
    // search_path keeps names, not schemas: it still holds the temporary name, which is gone after
    // the rename, and the unqualified tables and fn_After below would not be found.
    m_con.exec(QStringLiteral("SET LOCAL search_path TO ") + old);

    if (recomputeStock) {
        // The sums are replaced whole, also when every item nets to nothing:
        // old sums must not outlive the movements they came from.
        m_con.exec(QStringLiteral("DELETE FROM S_StoreGoodsSum"));
        // The filter looks at FAmount alone, so a row with FAmount 0 is left out whatever its FS
        // columns hold.
        m_con.exec(QStringLiteral(
                       "INSERT INTO S_StoreGoodsSum (StoreID, G_ID, CColor, S_Sum, S1, S2, S3, S4, S5, S6, S7, S8, S9, S10, S11, S12, S13, S14, S15)"
                       " SELECT StoreID, G_ID, CColor, FAmount, FS1, FS2, FS3, FS4, FS5, FS6, FS7, FS8, FS9, FS10, FS11, FS12, FS13, FS14, FS15"
                       " FROM fn_After('2000-01-01', $1) WHERE FAmount <> 0"),
                   { QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) });
        m_con.exec(QStringLiteral(
            "UPDATE S_StoreGoodsSum S SET G_BarCode = I.G_BarCode, G_Name = I.G_Name, G_Unit = I.G_Unit, G_UnitRate = I.G_UnitRate,"
            " TypeID = I.TypeID, CClass = I.CClass, Mertic = I.Mertic, MMark = I.MMark, Season = I.Season, V_ID = I.V_ID, S_ID = I.S_ID,"
            " G_PArea = I.G_PArea, G_Manufacturer = I.G_Manufacturer, Price = I.G_Price FROM B_Goods I WHERE S.G_ID = I.G_ID"));
    }
    tx.commit();
}

QList<BillIdRow> AccountSetManager::billIds(const QString& dbName)
{
    const PgResult r = m_con.exec(QStringLiteral("SELECT TableTitle, Prex, LastID, is_Prex, is_Year, is_Month, is_Date, iLen FROM ")
                                  + schema(dbName) + QStringLiteral(".Dit_BillID ORDER BY TableTitle"));
    QList<BillIdRow> out;
    for (int i = 0; i < r.rows(); ++i)
        out.append({ r.text(i, 0), r.text(i, 1), r.value(i, 2).toInt(), r.value(i, 3).toBool(), r.value(i, 4).toBool(),
                     r.value(i, 5).toBool(), r.value(i, 6).toBool(), r.value(i, 7).toInt() });
    return out;
}

void AccountSetManager::saveBillIds(const QString& dbName, const QList<BillIdRow>& original, const QList<BillIdRow>& edited)
{
    const QString table = schema(dbName) + QStringLiteral(".Dit_BillID");
    PgTransaction tx(m_con);
    // Rows are paired by position, so edited must keep the order of original; rows beyond the
    // shorter list are not saved. TableTitle identifies the row and is not itself updated.
    for (int i = 0; i < edited.size() && i < original.size(); ++i) {
        const BillIdRow& o = original[i];
        const BillIdRow& n = edited[i];
        if (o == n)
            continue;
        // Matched on the values as loaded: a row changed meanwhile fails the whole save.
        const PgResult r = m_con.exec(
            QStringLiteral("UPDATE ") + table + QStringLiteral(
                " SET Prex = $1, LastID = $2, is_Prex = $3, is_Year = $4, is_Month = $5, is_Date = $6, iLen = $7"
                " WHERE TableTitle = $8 AND Prex = $9 AND LastID = $10 AND is_Prex = $11 AND is_Year = $12"
                " AND is_Month = $13 AND is_Date = $14 AND iLen = $15"),
            { n.prex, n.lastId, n.isPrex, n.isYear, n.isMonth, n.isDate, n.iLen, o.tableTitle, o.prex, o.lastId, o.isPrex,
              o.isYear, o.isMonth, o.isDate, o.iLen });
        // If LastID was 12 when loaded and has since gone to 13, the WHERE matches nothing and
        // affected() is 0. The throw then undoes the rows already updated in this call. Two rows
        // with the same title and values give 2 and are refused as well.
        if (r.affected() != 1)
            throw AccountSetError(QStringLiteral("Bill numbers of %1 changed meanwhile").arg(o.tableTitle));
    }
    tx.commit();
}
