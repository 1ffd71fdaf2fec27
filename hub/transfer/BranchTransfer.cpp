/*
 * Links the branch to headquarters and copies its base tables down. loadTransferSettings supplies
 * the port and saveChainAccount the account; connectHeadquarters looks up the address of that
 * account, has the branch registered if it has no GUID yet, and leaves m_hq open and m_branchName
 * set for the steps that follow. runSteps then runs the steps in order, and a step that throws
 * ends the list. m_running tells that a run or a message box is active, while log, gauge and
 * status are kept in members and also emitted as signals. The branch database and the
 * configuration are opened on first use.
 */
#include "BranchTransfer.h"

#include "AccountSetPlace.h"

#include "ClientDataSet.h"
#include "DateText.h"
#include "ErrorLog.h"
#include "PgValues.h"
#include "ProtectedValue.h"
#include "TransferStatements.h"
#include "address/NetValues.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QRegularExpression>
#include <QThread>
#include <QUuid>
#include <stdexcept>

namespace {
const QString StatusGroup = QStringLiteral("日志记录");
const QString NoTime = QStringLiteral("2000-01-01 00:00:00");
const QString GoodsCombine = QStringLiteral("B_GoodsCombine");
const QString GoodsCodeBar = QStringLiteral("B_GoodsCodeBar");
constexpr qint64 ClockToleranceMs = 259200;  // 0.003 day

// A dotted IPv4 address, as the platform's IsIP tests it.
bool isDottedIp(const QString& text)
{
    // QHostAddress also accepts shortened forms such as "10.1" and IPv6 texts ending in a dotted
    // part; the three dots rule out the first and the protocol test the second.
    QHostAddress a;
    return text.count(QLatin1Char('.')) == 3 && a.setAddress(text) && a.protocol() == QAbstractSocket::IPv4Protocol;
}

// Column names are matched without regard to case. A missing column throws instead of giving -1,
// so callers may index the row with the result directly.
int fieldIndex(const Wire::RowSet& rs, const QString& name)
{
    for (int i = 0; i < int(rs.fields.size()); ++i)
        if (rs.fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    throw std::runtime_error(QStringLiteral("no column %1 in the headquarters rows").arg(name).toStdString());
}

// The target table of a copy: the first name after FROM in its local SELECT.
QString targetTable(const QString& clientSql)
{
    // Example: "select * from [dbo].[B_Goods]" is split into words, and the one after "from" loses
    // its brackets and its schema, which leaves B_Goods. Commas, semicolons and parentheses count
    // as blanks so that they do not stick to the name.
    QString normal = clientSql;
    for (QChar& c : normal)
        if (c == QLatin1Char(',') || c == QLatin1Char(';') || c == QLatin1Char('(') || c == QLatin1Char(')'))
            c = QLatin1Char(' ');
    const QStringList words = normal.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    for (int i = 0; i + 1 < words.size(); ++i)
        if (words[i].compare(QLatin1String("from"), Qt::CaseInsensitive) == 0) {
            QString t = words[i + 1];
            t.remove(QLatin1Char('[')).remove(QLatin1Char(']')).remove(QLatin1Char('"'));
            if (t.contains(QLatin1Char('.')))
                t = t.section(QLatin1Char('.'), -1);
            return t;
        }
    throw std::runtime_error("The local statement of a copy names no table: " + clientSql.toStdString());
}

// A headquarters value as the copy kind writes it: 1 text, 2 boolean, 3 money.
QVariant copyValue(const Value& v, int kind)
{
    // Kinds 2 and 3 convert before the null test, so a null is passed on as an empty QVariant for
    // the other kinds only.
    if (kind == 2)
        return v.toBool();
    if (kind == 3)
        return v.toCurrency().toString(4);
    if (v.isNull())
        return {};
    if (v.isBool())
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (v.isCurrency())
        return v.toCurrency().toString(4);
    if (v.isDateTime())
        return DateText::storage(v.toDateTime());
    return v.toString();
}
} // namespace

BranchTransfer::BranchTransfer(TransferGate gate, Options options, QObject* parent)
    : QObject(parent)
    , m_gate(gate)
    , m_o(std::move(options))
    , m_hq(std::make_unique<RemoteConnection>())
{
    if (!m_o.lookup)
        m_o.lookup = LookupServerAddress;
    if (!m_o.now)
        m_o.now = [] { return QDateTime::currentDateTime(); };
    if (!m_o.message)
        m_o.message = [](const QString&) {};
}

BranchTransfer::~BranchTransfer() = default;

void BranchTransfer::say(const QString& text)
{
    // A message box of the transfer keeps the timers idle while it is open.
    const bool was = m_running;
    m_running = true;
    m_o.message(text);
    // The earlier value returns, so a message shown inside a run does not end that run.
    m_running = was;
}

void BranchTransfer::setRunning(bool on)
{
    // The start time is set on the change from idle to running; a repeated call during a run does
    // not extend the 600 seconds that secondTick allows.
    if (on && !m_running)
        m_runningSince = m_o.now();
    m_running = on;
}

// Callers pass the start of the run, not its end, so that what changed meanwhile falls into the
// next run. An empty lastRunKey leaves the recorded time as it was.
bool BranchTransfer::finishRun(const QString& line, const QString& lastRunKey, const QDateTime& started)
{
    log(line);
    setGauge(0, 0);
    setRunning(false);
    if (!lastRunKey.isEmpty())
        config().setLastRun(lastRunKey, started);
    return true;
}

void BranchTransfer::secondTick()
{
    if (m_running && m_runningSince.isValid() && m_runningSince.secsTo(m_o.now()) > 600)
        m_running = false;
}

void BranchTransfer::setStatus(const QString& text)
{
    m_status = text;
    emit statusChanged(text);
}

void BranchTransfer::setGauge(int value, int maximum)
{
    m_gauge = value;
    m_gaugeMax = maximum;
    emit gaugeChanged(value, maximum);
}

void BranchTransfer::log(const QString& line)
{
    m_log << line;
    emit logged(line);
}

void BranchTransfer::clearLog()
{
    m_log.clear();
    emit logCleared();
}

// Returns the refusal it has shown, or an empty text. Empty also comes back when the lookup finds
// no address: the account is then held in m_account but not written to the net values.
QString BranchTransfer::saveChainAccount(const ChainAccount& a)
{
    const std::pair<const QString*, QString> checks[] = {
        {&a.company, QStringLiteral("公司不能为空")},
        {&a.account, QStringLiteral("账号不能为空")},
        {&a.password, QStringLiteral("密码不能为空")},
        {&a.port, QStringLiteral("端口不能为空")},
    };
    for (const auto& [text, message] : checks)
        if (text->isEmpty()) {
            say(message);
            return message;
        }
    const ServerAccount local = readServerAccount();
    // The port is left out of the comparison: the same account on a different port is still the
    // local one.
    if (a.company == local.company && a.account == local.account && a.password == local.password) {
        say(TransferTexts::SameAsLocal);
        return TransferTexts::SameAsLocal;
    }
    m_account = a;
    const QString address = m_o.lookup(a.company, a.account, a.password);
    if (!address.isEmpty()) {
        setStatus(isDottedIp(address) ? TransferTexts::Connected : TransferTexts::NotConnected);
        WriteNetValue(NetValueNames::LSServer, a.account);
        WriteNetValue(NetValueNames::LSPWD, ProtectedValue::protect(a.password));
        WriteNetValue(NetValueNames::LSCompany, a.company);
        WriteNetValue(TransferValues::LSPort, a.port);
    }
    return {};
}

void BranchTransfer::checkChainAccount()
{
    if (m_gate.isSet())
        return;
    if (m_account.company.isEmpty() || m_account.account.isEmpty() || m_account.password.isEmpty())
        return;
    const QString address = m_o.lookup(m_account.company, m_account.account, m_account.password);
    if (!address.isEmpty())
        setStatus(isDottedIp(address) ? TransferTexts::Connected : TransferTexts::NotConnected);
}

bool BranchTransfer::clocksInStep(const QDateTime& local, const QDateTime& server)
{
    // Example: 259200 ms are 4 minutes 19.2 seconds. Local 12:04:00 against server 12:00:00 gives
    // 240000 and passes; 12:05:00 gives 300000 and fails, and so does a local clock five minutes
    // behind.
    const qint64 diff = server.msecsTo(local);
    return diff <= ClockToleranceMs && diff >= -ClockToleranceMs;
}

QString BranchTransfer::newGuid() { return QUuid::createUuid().toString(QUuid::WithBraces).toUpper(); }

// A restore or a rebuild of the set ends every session on it, this one
// too, while it sits idle between runs: it is asked before it is used and
// made again in place (a reference taken earlier stays good).
PgConn& BranchTransfer::branchDatabase()
{
    if (!m_con)
        m_con = std::make_unique<PgConn>(AccountSetPlace::connectMainSet(m_o.accountSets));
    else if (!m_con->stillAnswers())
        *m_con = AccountSetPlace::connectMainSet(m_o.accountSets);
    return *m_con;
}

// connectHeadquarters switches m_timer22 off while it tries; its failing paths end here to put the
// earlier value back. A successful attempt leaves it off.
bool BranchTransfer::failConnect(bool timer22WasOn)
{
    m_timer22 = timer22WasOn;
    return false;
}

// Works through address, connection, registration, branch name and clocks, and closes the
// connection again when a check after the registration fails. True means that m_hq is open and a
// GUID is on record.
bool BranchTransfer::connectHeadquarters()
{
    // Switched off: nothing connects.
    if (m_gate.isSet())
        return false;
    m_caption = StatusGroup;
    QString guid = ReadNetValue(TransferValues::FDGUID);
    // An open connection with a GUID on record is reused without repeating the checks below.
    if (m_hq->isConnected() && !guid.isEmpty()) {
        m_caption = StatusGroup + QStringLiteral("--") + m_branchName;
        return true;
    }
    m_branchName.clear();
    const QString address = m_o.lookup(m_account.company, m_account.account, m_account.password);
    const bool timer22 = m_timer22;
    m_timer22 = false;
    m_hq->close();
    if (!isDottedIp(address)) {
        log(TransferTexts::NoServer);
        return failConnect(timer22);
    }
    m_hq->setHost(address);
    m_hq->setPort(quint16(m_hqPort));
    m_hq->setKey(m_o.connectionKey);
    try {
        m_hq->open();
    } catch (const RemoteError& e) {
        log(TransferTexts::NoServer);
        log(e.text());
        log(DateText::logStamp(m_o.now()));
        return failConnect(timer22);
    }
    if (guid.isEmpty()) {
        const bool registered = m_o.registerWindow && m_o.registerWindow(*this, newGuid());
        if (!registered)
            return failConnect(timer22);
        guid = ReadNetValue(TransferValues::FDGUID);
    }
    // The GUID must belong to exactly one branch. Otherwise it is erased, so that the next attempt
    // asks for a registration again instead of failing on the same value.
    const Wire::RowSet reg = m_hq->openProvider(QStringLiteral("DSPQuery"), TransferSql::Hq::RegisteredBranch, {guid});
    if (reg.rows.size() != 1) {
        say(TransferTexts::RegistryCheck);
        WriteNetValue(TransferValues::FDGUID, QString());
        m_hq->close();
        return failConnect(timer22);
    }
    m_branchName = reg.rows[0][fieldIndex(reg, QStringLiteral("L_Name"))].toString();
    const QString branchId = reg.rows[0][fieldIndex(reg, QStringLiteral("L_ID"))].toString();
    branchDatabase().exec(TransferSql::Local::SetAccountBranch, {m_branchName, branchId});

    // Read before the query is sent, so the time the query takes counts towards the allowed
    // difference.
    const QDateTime local = m_o.now();
    const Wire::RowSet st = m_hq->openProvider(QStringLiteral("DSPQuery"), TransferSql::Hq::ServerTime, {});
    const QDateTime server = st.rows.at(0).at(0).toDateTime();
    if (!clocksInStep(local, server)) {
        clearLog();
        log(TransferTexts::ClockMismatch);
        log(QStringLiteral("服务器的时间是：") + server.toString(QStringLiteral("yyyy-MM-dd HH:m")));
        log(QStringLiteral("本机器的时间是: ") + local.toString(QStringLiteral("yyyy-MM-dd HH:m")));
        m_hq->close();
        return failConnect(timer22);
    }
    if (!m_branchName.isEmpty()) {
        m_caption = StatusGroup + QStringLiteral("--") + m_branchName;
        return true;
    }
    clearLog();
    log(TransferTexts::NoBranchName);
    m_hq->close();
    WriteNetValue(TransferValues::FDGUID, QString());
    return failConnect(timer22);
}

// Headquarters is updated first and the GUID is written here after it accepted, so a refused
// registration stores no GUID and connectHeadquarters asks again. An empty return value means
// registered; any other is the text already shown.
QString BranchTransfer::registerBranch(const QString& number, const QString& password, const QString& guid)
{
    QString refusal;
    if (number.isEmpty())
        refusal = QStringLiteral("请输入分店编号！");
    else if (password.isEmpty())
        refusal = QStringLiteral("请输入店注册密码！");
    else if (guid.isEmpty())
        refusal = QStringLiteral("没有唯一ID不可以注册，请尝试重新启动软件！");
    if (!refusal.isEmpty()) {
        say(refusal);
        return refusal;
    }
    ClientDataSet fd(*m_hq, QStringLiteral("DSPQuery"));
    fd.open(TransferSql::Hq::UnregisteredBranch, {number, password});
    if (fd.recordCount() != 1) {
        say(TransferTexts::RegRefused);
        return TransferTexts::RegRefused;
    }
    fd.first();
    fd.setValue(QStringLiteral("isReg"), true);
    fd.setValue(QStringLiteral("GUID"), guid);
    if (fd.applyUpdates(0) != 0) {
        say(TransferTexts::RegUpdateFailed);
        return TransferTexts::RegUpdateFailed;
    }
    WriteNetValue(TransferValues::FDGUID, guid);
    WriteNetValue(TransferValues::FDID, number);
    WriteNetValue(TransferValues::FDPWD, ProtectedValue::protect(password));
    branchDatabase().exec(TransferSql::Local::SetAccountNumber, {number});
    return {};
}

TransferConfig& BranchTransfer::config()
{
    if (!m_config)
        m_config = std::make_unique<TransferConfig>(TransferConfig::defaultPath(m_o.programFolder));
    return *m_config;
}

void BranchTransfer::loadTransferSettings()
{
    m_settings = config().settings();
    QString port = ReadNetValue(TransferValues::LSPort);
    if (port.isEmpty())
        port = QStringLiteral("211");
    bool ok = false;
    const int p = port.toInt(&ok);
    // The upper limit keeps the quint16 cast in connectHeadquarters exact: 70000 would become
    // 4464. On a throw m_hqPort keeps its earlier value.
    if (!ok || p <= 0 || p > 65535)
        throw std::runtime_error(("'" + port + "' is not a valid integer value").toStdString());
    m_hqPort = p;
    emit settingsLoaded(p);
}

// Holds the caller until m_paused is cleared. Handling events inside the loop lets a click or a
// timer clear it, and the 20 ms sleep keeps the wait from using a whole processor core.
void BranchTransfer::waitWhilePaused()
{
    while (m_paused) {
        QCoreApplication::processEvents();
        QThread::msleep(20);
    }
}

// Copies one table inside the caller's transaction. Kind 0 updates rows that exist and inserts the
// rest; kind 1 inserts missing rows and leaves existing ones as they are. Every mapped field must
// be among the headquarters columns, or fieldIndex throws before a row is written.
void BranchTransfer::copyDefinition(PgConn& con, const CopyDefinition& d, int kind, const QString& since)
{
    using PgValues::identifier;
    const QString table = identifier(targetTable(d.clientSql));
    // Here keyField holds a table name, not a column: rows of this table are identified by G_ID
    // and C_G_ID together.
    const bool combine = d.keyField.compare(GoodsCombine, Qt::CaseInsensitive) == 0;
    const bool codeBar = d.identityInsert.compare(GoodsCodeBar, Qt::CaseInsensitive) == 0;
    // PostgreSQL undoes this with the transaction, so a failure before the matching enable at the
    // end does not leave the triggers off.
    if (kind == 0 && !d.triggerTable.isEmpty())
        con.exec(TransferSql::Local::DisableTriggers.arg(identifier(d.triggerTable)));

    QString text = d.serverSql;
    std::vector<Value> params;
    if (d.isTime == 1) {
        const QString field = identifier(d.timeField);
        text += (text.contains(QLatin1String("where")) ? TransferSql::Hq::TimeConditionAnd
                                                       : TransferSql::Hq::TimeConditionWhere)
                    .arg(field);
        params.push_back(since);
    }
    Wire::RowSet rows;
    const auto fetch = [&] { rows = m_hq->openProvider(QStringLiteral("DSPQuery"), text, params); };
    // rows is read right after this, so waitingPopup must have run fetch to the end before it
    // returns.
    if (kind == 0 && m_o.waitingPopup)
        m_o.waitingPopup(fetch);
    else
        fetch();
    // One step for a row plus the two taken before the loop: 10 rows give a maximum of 12.
    setGauge(0, int(rows.rows.size()) + 2);

    const std::vector<FieldMapping> map = config().fieldMap(d.autId);
    std::vector<int> sourceColumn;
    QStringList targetColumns;
    for (const FieldMapping& f : map) {
        targetColumns << identifier(f.field);
        sourceColumn.push_back(fieldIndex(rows, f.field));
    }
    stepGauge();
    stepGauge();
    log(QStringLiteral("正在下载....") + d.showTitle + QStringLiteral(" 资料"));

    const int keyCol = fieldIndex(rows, combine ? QStringLiteral("G_ID") : d.keyField);
    const int key2Col = combine ? fieldIndex(rows, QStringLiteral("C_G_ID")) : -1;
    // Comparing as text lets one kind of key parameter serve number and text columns alike. A
    // single key ignores case, the pair must match exactly.
    const QString match = combine ? QStringLiteral("g_id::text=$1 AND c_g_id::text=$2")
                                  : QStringLiteral("lower(%1::text)=lower($1)").arg(identifier(d.keyField));
    for (const auto& row : rows.rows) {
        waitWhilePaused();
        const QString keyValue = row[keyCol].toString();
        std::vector<QVariant> keyParams{keyValue};
        if (combine)
            keyParams.push_back(row[key2Col].toString());
        if (kind == 0) {
            stepGauge();
            log(QStringLiteral("在下载....") + d.showTitle + keyValue + QStringLiteral(" 数据"));
            const bool found =
                con.exec(QStringLiteral("SELECT 1 FROM %1 WHERE %2 LIMIT 1").arg(table, match), keyParams).rows() > 0;
            if (found) {
                // The key values stay in front because match refers to them as $1 and $2; the
                // column values are appended behind. With a single key the first column is $2,
                // with the pair it is $3.
                std::vector<QVariant> p = keyParams;
                QStringList sets;
                for (std::size_t i = 0; i < map.size(); ++i) {
                    // For B_GoodsCodeBar the key column is left out of updates, while inserts do
                    // write it.
                    if (codeBar && map[i].field.compare(d.keyField, Qt::CaseInsensitive) == 0)
                        continue;
                    p.push_back(copyValue(row[sourceColumn[i]], map[i].dataType));
                    sets << targetColumns[i] + QStringLiteral("=$") + QString::number(p.size());
                }
                // ctid picks one physical row, so when several rows share the key just one of them
                // is updated. An empty SET list would not be valid SQL.
                if (!sets.isEmpty())
                    con.exec(QStringLiteral("UPDATE %1 SET %2 WHERE ctid=(SELECT ctid FROM %1 WHERE %3 LIMIT 1)")
                                 .arg(table, sets.join(QLatin1Char(',')), match),
                             p);
            } else {
                std::vector<QVariant> p;
                QStringList marks;
                for (std::size_t i = 0; i < map.size(); ++i) {
                    p.push_back(copyValue(row[sourceColumn[i]], map[i].dataType));
                    marks << QStringLiteral("$") + QString::number(p.size());
                }
                con.exec(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                             .arg(codeBar ? identifier(GoodsCodeBar) : table, targetColumns.join(QLatin1Char(',')),
                                  marks.join(QLatin1Char(','))),
                         p);
            }
        } else {
            // clientSql gets its condition appended here, so it must not end in a where or order
            // by of its own.
            const bool exists = con.exec(d.clientSql + QStringLiteral(" where %1::text=$1").arg(identifier(d.keyField)),
                                         {keyValue})
                                    .rows()
                > 0;
            if (!exists) {
                stepGauge();
                log(QStringLiteral("在下载....") + d.showTitle + keyValue + QStringLiteral(" 数据"));
                std::vector<QVariant> p;
                QStringList cols, marks;
                for (std::size_t i = 0; i < map.size(); ++i) {
                    // Kind 1 takes over columns of type 1 and 2; the rest are left out of the
                    // insert and get the table's defaults.
                    if (map[i].dataType != 1 && map[i].dataType != 2)
                        continue;
                    p.push_back(copyValue(row[sourceColumn[i]], map[i].dataType));
                    cols << targetColumns[i];
                    marks << QStringLiteral("$") + QString::number(p.size());
                }
                con.exec(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                             .arg(table, cols.join(QLatin1Char(',')), marks.join(QLatin1Char(','))),
                         p);
            }
        }
        QCoreApplication::processEvents();
    }
    if (kind == 0 && !d.identityInsert.isEmpty()) {
        // Explicit identity values were written: the next generated one follows them.
        const QString idTable = identifier(d.identityInsert);
        const PgResult idCol = con.exec(TransferSql::Local::IdentityColumn, {d.identityInsert.toLower()});
        if (idCol.rows() == 1)
            con.exec(TransferSql::Local::ResyncIdentity.arg(identifier(idCol.text(0, 0)), idTable),
                     {d.identityInsert.toLower(), idCol.text(0, 0)});
    }
    if (kind == 0 && !d.triggerTable.isEmpty())
        con.exec(TransferSql::Local::EnableTriggers.arg(identifier(d.triggerTable)));
}

bool BranchTransfer::downloadTables(int kind)
{
    if (m_gate.isSet() || (kind != 0 && kind != 1))
        return false;
    setRunning(true);
    waitWhilePaused();
    const QString column = kind == 0 ? QStringLiteral("downDataDate") : QStringLiteral("onedownDataDate");
    const std::optional<QDateTime> last = config().lastRun(column);
    const QString since = last ? DateText::storage(*last) : NoTime;
    // The run's start on headquarters' clock: the next run fetches what changed
    // from here on, whatever the two clocks differ by.
    const Wire::RowSet st = m_hq->openProvider(QStringLiteral("DSPQuery"), TransferSql::Hq::ServerTime, {});
    const QDateTime started = st.rows.at(0).at(0).toDateTime();

    PgConn& con = branchDatabase();
    {
        // One transaction for the run: a failure stores nothing and leaves the
        // last-run time, so the next run fetches the same rows again.
        PgTransaction tx(con);
        for (const CopyDefinition& d : config().definitions(kind))
            copyDefinition(con, d, kind, since);
        tx.commit();
    }
    setGauge(0, m_gaugeMax);
    log(kind == 0 ? QStringLiteral("下载....基础数据数据.完成！") : QStringLiteral("下载....数据.第二类.完成！"));
    m_running = false;
    // Recorded after the commit: if this is lost, the next run fetches the same rows, which kind 0
    // updates and kind 1 finds present.
    config().setLastRun(column, started);
    return true;
}

bool BranchTransfer::runStep(TransferStep step)
{
    // There is no default label, so the compiler can warn when a new step lacks its case.
    switch (step) {
    case TransferStep::DownloadTables0: return downloadTables(0);
    case TransferStep::DownloadTables1: return downloadTables(1);
    case TransferStep::UploadCardChanges: return uploadCardChanges();
    case TransferStep::DownloadPointsRules: return downloadPointsRules();
    case TransferStep::DownloadRetailHistory: return downloadRetailHistory();
    case TransferStep::DownloadCardSettings: return downloadCardSettings();
    case TransferStep::DownloadDeliveryBills: return downloadDeliveryBills();
    case TransferStep::DownloadIncomingTransfers: return downloadIncomingTransfers();
    case TransferStep::DownloadOutgoingTransfers: return downloadOutgoingTransfers();
    case TransferStep::UploadRequests: return uploadRequests();
    case TransferStep::UploadAcceptances: return uploadAcceptances();
    case TransferStep::UploadLedgerFlow: return uploadLedgerFlow();
    case TransferStep::UploadRetail: return uploadRetail();
    case TransferStep::TransferStoredValue: return transferStoredValue();
    case TransferStep::UploadBranchStock: return uploadBranchStock();
    }
    return false;
}

// The return values are ignored: a step that ends in false lets the next one run, while an
// exception skips the remaining steps. It is written to errorlog.ini and goes no further, so
// callers do not see it.
void BranchTransfer::runSteps(const std::vector<TransferStep>& steps)
{
    try {
        for (TransferStep s : steps)
            runStep(s);
    } catch (const std::exception& e) {
        // The failure is over: the timers may start the next run at once.
        setRunning(false);
        ErrorLog(m_o.programFolder + QStringLiteral("/errorlog.ini"), QStringLiteral("FDServer")).write(QString::fromUtf8(e.what()));
    }
}
