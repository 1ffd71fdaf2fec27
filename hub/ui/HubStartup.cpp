/*
 * Carries the server process from start to end without any window of its own. create() loads the
 * branding, checks the account set and starts the registration and the companion program;
 * initialise() then builds the port list, which the pause, exit and maintenance code works on.
 * Steps the server can do without catch their exceptions and write them to the log, while the
 * boolean results tell the caller whether to go on. The connection m_con is shared with
 * maintenance, which closes it and opens it again around work on the file. Methods for the
 * selected port treat a port list that does not exist yet as a closed port.
 */
#include "HubStartup.h"

#include "DateText.h"
#include "ErrorLog.h"
#include "listener/PortList.h"
#include "ProgramFolder.h"
#include "Schema.h"
#include "server/ServerRegistration.h"
#include "SettingsStore.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <exception>

namespace {

QString failureText(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

} // namespace

HubStartup::HubStartup(bool serviceMode, HubMessageSink sink, QObject* parent)
    : QObject(parent)
    , m_serviceMode(serviceMode)
    , m_sink(std::move(sink))
    , m_folder(ProgramFolder::path())
    , m_timers(qtScheduleTimers())
{
}

// An owner that just destroys the object gets the same stop order as one that calls shutdown()
// itself.
HubStartup::~HubStartup()
{
    shutdown();
}

void HubStartup::message(HubMessage::Kind kind, const QString& text, const QString& caption) const
{
    // An empty sink is allowed and drops the message; calling an empty std::function would throw
    // std::bad_function_call.
    if (m_sink)
        m_sink(HubMessage{kind, caption, text});
}

void HubStartup::logFailure(const QString& text)
{
    ErrorLog::errorLog(QStringLiteral("FDServer")).write(text);
}

bool HubStartup::acquireInstanceLock()
{
    // The lock stays local until it is won. On a refusal or an exception it is destroyed on
    // return, which closes its descriptor; only a held lock moves into m_lock and lives as long as
    // this object.
    auto lock = std::make_unique<InstanceLock>(InstanceLock::defaultPath());
    bool locked = false;
    try {
        locked = lock->tryLock();
    } catch (const std::exception& e) {
        // A folder where no lock file can be made: the rule cannot hold, the server still starts.
        logFailure(failureText(e));
        return true;
    }
    if (!locked) {
        message(HubMessage::Error, InstanceLock::AlreadyRunningMessage, InstanceLock::Caption);
        return false;
    }
    m_lock = std::move(lock);
    return true;
}

void HubStartup::registerClass()
{
    try {
        // Both calls share one try: if the registration throws, the key is not ensured here, and
        // initialise() asks for it again.
        registerServerClass(true);
        ensureConnectionKey();
    } catch (const std::exception& e) {
        logFailure(failureText(e));
    }
}

bool HubStartup::create()
{
    // A missing branding file is logged and the checks below still run.
    loadBranding();
    // Missing and WrongKind leave before the registration and the companion program are started,
    // so a refused start has nothing running to undo.
    switch (openAccountSet()) {
    case AccountSetState::Missing:
        message(HubMessage::Error, HubTexts::NoDatabase);
        return false;
    case AccountSetState::WrongKind:
        message(HubMessage::Error, HubTexts::WrongKind);
        return false;
    case AccountSetState::NeedsRepair:
        // The server runs on so that the account set can be repaired.
        message(HubMessage::Warning, HubTexts::NeedsRepair);
        break;
    case AccountSetState::Ok:
        break;
    }
    // The guard is passed as a callable, so it is evaluated on the state at the time of asking.
    // Before initialise() there is no port list, so timersMayRun() answers false then.
    m_registration = std::make_unique<AddressRegistration>([this] { return timersMayRun(); }, m_timers);
    m_registration->start();
    // The result is ignored on purpose of the flow: a missing or failing companion does not end
    // the start.
    startCompanion();
    ensureBackupFolder();
    return true;
}

void HubStartup::loadBranding()
{
    try {
        m_branding = Branding::read(Branding::defaultPath());
    } catch (const std::exception& e) {
        // Drops a value from an earlier load, so branding() is empty after a failed read instead
        // of stale.
        m_branding.reset();
        logFailure(failureText(e));
    }
}

// Two separate tries sort the outcome: a file that does not open is Missing, while one that opens
// but fails the query or has no S_Sys row is NeedsRepair. Otherwise the IIT of the row with the
// lowest Aut_ID decides: 6 gives Ok, 5 gives WrongKind. Each path stores its result in m_state
// before returning.
HubStartup::AccountSetState HubStartup::openAccountSet()
{
    m_con.close();
    const QString path = ProgramFolder::file(QStringLiteral("Data/QXData.db"));
    try {
        m_con = SqliteDb(path);   // never creates a missing file
    } catch (const std::exception& e) {
        logFailure(failureText(e));
        return m_state = AccountSetState::Missing;
    }
    try {
        SqliteStatement st = m_con.prepare(QStringLiteral("select IIT from S_Sys order by Aut_ID limit 1"));
        // No row: the file is not a complete account set; the repair fills it from the template.
        if (!st.step())
            return m_state = AccountSetState::NeedsRepair;
        m_state = (st.value(0).toInt() == ExpectedSchemaKind ? AccountSetState::Ok : AccountSetState::WrongKind);
    } catch (const std::exception& e) {
        logFailure(failureText(e));
        return m_state = AccountSetState::NeedsRepair;
    }
    // Tables and indexes are added only to a set of the expected kind; a set of another kind or in
    // need of repair is left as it was found.
    if (m_state == AccountSetState::Ok)
        addMissingIndexes(m_con);
    return m_state;
}

// Does not query S_Sys again and leaves m_state as it was. The tables and indexes are checked once
// more because the file may have been exchanged while the connection was closed.
void HubStartup::reopenAccountSet()
{
    m_con = SqliteDb(ProgramFolder::file(QStringLiteral("Data/QXData.db")));
    addMissingIndexes(m_con);
}

QStringList HubStartup::addMissingIndexes(SqliteDb& db)
{
    // Tables and indexes have a try each, so a failure with the tables does not keep the indexes
    // from being made.
    try {
        // memberhub's own tables first: their indexes come with them.
        const QStringList tables = Schema::ensureAddedTables(db, Schema::accountSet());
        if (!tables.isEmpty())
            logFailure(QStringLiteral("帐套已补建表：%1").arg(tables.join(QStringLiteral(", "))));
        // Drawn once, the first time the set is opened: its desks' kept calls go nowhere else.
        Schema::ensureSetId(db);
    } catch (const std::exception& e) {
        // Money calls are refused until the table is there; everything else works.
        logFailure(QStringLiteral("帐套补建表失败：%1").arg(failureText(e)));
    }
    try {
        const QStringList made = Schema::ensureIndexes(db, Schema::accountSet());
        if (!made.isEmpty())
            logFailure(QStringLiteral("帐套已补建索引：%1").arg(made.join(QStringLiteral(", "))));
        return made;
    } catch (const std::exception& e) {
        // The server works without them, only slower.
        logFailure(QStringLiteral("帐套补建索引失败：%1").arg(failureText(e)));
        return {};
    }
}

bool HubStartup::startCompanion()
{
    const QFileInfo program(QDir(m_folder).filePath(QStringLiteral("imgrelay")));
    // A companion that is absent or not executable is passed over without a log line; only a
    // failed start is logged.
    if (!program.isFile() || !program.isExecutable())
        return false;
    // Started directly (no shell), from its folder; it lives on its own.
    if (!QProcess::startDetached(program.absoluteFilePath(), {}, m_folder)) {
        logFailure(QStringLiteral("Cannot start %1").arg(program.absoluteFilePath()));
        return false;
    }
    return true;
}

void HubStartup::ensureBackupFolder()
{
    // mkpath() also succeeds when the folder is already there, so this can run before each copy.
    if (!QDir().mkpath(ProgramFolder::file(QStringLiteral("DataBackup"))))
        logFailure(QStringLiteral("Cannot create the folder %1").arg(ProgramFolder::file(QStringLiteral("DataBackup"))));
}

bool HubStartup::initialise()
{
    QByteArray key;
    try {
        key = ensureConnectionKey();
    } catch (const std::exception& e) {
        logFailure(failureText(e));
    }
    m_ports = std::make_unique<PortList>(SettingsStore::machine(), m_folder, key);
    // Must come before loadPortSettings(), which opens the listeners.
    if (!m_listenAddress.isEmpty())
        m_ports->setListenAddress(QHostAddress(m_listenAddress));
    try {
        m_ports->loadPortSettings();
    } catch (const std::exception& e) {
        message(HubMessage::Error, failureText(e));
        return false;
    }
    return true;
}

void HubStartup::shutdown()
{
    // The registration goes first because its guard reads m_ports. Both pointers are tested since
    // either creation step may not have run.
    if (m_registration)
        m_registration->stop();
    if (m_ports)
        m_ports->clear();
}

bool HubStartup::selectedPortOpen() const
{
    return m_ports && m_ports->selectedIsOpen();
}

bool HubStartup::togglePause()
{
    // The comma expression closes an open port and yields false; a closed port yields the result
    // of opening it.
    return selectedPortOpen() ? (closeSelectedPort(), false) : openSelectedPort();
}

void HubStartup::closeSelectedPort()
{
    if (TSocketDispatcher* d = m_ports ? m_ports->selectedDispatcher() : nullptr; d && d->isOpen())
        d->closeListener();
}

bool HubStartup::openSelectedPort()
{
    TSocketDispatcher* d = m_ports ? m_ports->selectedDispatcher() : nullptr;
    return d && openDispatcher(d);
}

bool HubStartup::openDispatcher(TSocketDispatcher* d)
{
    // An open listener counts as success and is not opened a second time.
    if (d->isOpen())
        return true;
    try {
        if (m_listenAddress.isEmpty())
            d->open();
        else
            d->open(QHostAddress(m_listenAddress));
    } catch (const std::exception& e) {
        logFailure(failureText(e));
    }
    // The listener itself is asked, so the answer is its real state whether or not open() threw.
    return d->isOpen();
}

bool HubStartup::confirmExitWithConnections(const std::function<bool(const QString&)>& ask)
{
    // In service mode, without ports or with no clients, the answer is true without a question,
    // and the port is left open.
    if (m_serviceMode || !m_ports || m_ports->connectionCount() == 0)
        return true;
    if (!ask(HubTexts::KillConnections))
        return false;
    closeSelectedPort();
    return true;
}

void HubStartup::savePortSettings()
{
    if (!m_ports)
        return;
    try {
        m_ports->savePortSettings();
    } catch (const std::exception& e) {
        logFailure(failureText(e));
    }
}

QString HubStartup::dailyCopyPath(const QDate& day)
{
    return ProgramFolder::file(QStringLiteral("DataBackup/") + DateText::compactDate(day) + QStringLiteral(".QRK"));
}

bool HubStartup::makeDailyCopy(const QDate& day)
{
    try {
        ensureBackupFolder();
        SqliteDb::Options options;
        options.readOnly = true;
        // Uses a read-only connection of its own, so the copy does not depend on whether m_con is
        // open at that moment.
        const SqliteDb source(ProgramFolder::file(QStringLiteral("Data/QXData.db")), options);
        source.backupTo(dailyCopyPath(day));
        return true;
    } catch (const std::exception& e) {
        logFailure(QStringLiteral("Daily copy %1: %2").arg(dailyCopyPath(day), failureText(e)));
        return false;
    }
}
