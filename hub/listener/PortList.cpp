/*
 * Keeps the listening ports, the edit page of the selected port and the table of live connections
 * in step. Settings flow from the store through readPortSettings into dispatchers made by
 * createDispatcher, and savePortSettings writes them back. Dispatchers report connections by
 * signal, which adds or removes model rows and updates the count text. m_dispatchers and m_texts
 * run in parallel, so an index such as m_selected means the same port in both, and code that adds
 * or removes a port must change both. Page edits are applied to the selected listener by save.
 */
#include "PortList.h"

#include "ErrorLog.h"
#include "server/ServerLimits.h"

#include <algorithm>

namespace {
const QString SettingsSection = QStringLiteral("Settings");
constexpr int DefaultPort = 211;

QString sectionPath(const QString& section) { return RegKeys::SocketServer + u'\\' + section; }

// As StrToInt: surrounding blanks allowed, nothing else.
int toInt(const QString& text)
{
    // A number too large for int fails as well, so "99999999999" ends in the same error as "12a",
    // while " 211 " gives 211. An empty text is an error, not 0.
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (!ok)
        throw ListenerError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return v;
}

void requireRange(const QString& what, int value, int lo, int hi)
{
    // Both ends are allowed: with 1 and 65535, port 65535 passes and 65536 throws.
    if (value < lo || value > hi)
        throw ListenerError(QStringLiteral("%1 must be between %2 and %3").arg(what).arg(lo).arg(hi));
}

// An IPv4 client on a dual-stack socket can appear as an IPv4-mapped IPv6 address; this gives it
// back its plain dotted form. lookupHost and hostFound both use this text, so that the name found
// can be compared with the address asked for.
QString addressText(const QHostAddress& a)
{
    bool ok = false;
    const quint32 v4 = a.toIPv4Address(&ok);
    return ok ? QHostAddress(v4).toString() : a.toString();
}
} // namespace

// ---------------------------------------------------------------------------
// ConnectionListModel

int ConnectionListModel::columnWidth(int column)
{
    static constexpr int widths[ColumnCount] = {45, 80, 60, 200};
    return column >= 0 && column < ColumnCount ? widths[column] : 0;
}

ConnectionListModel::ConnectionListModel(QObject* parent) : QAbstractTableModel(parent) {}

// Table cells have no children, so a valid parent must give 0, as Qt expects of a table model.
int ConnectionListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

int ConnectionListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QString ConnectionListModel::hostText(const Row& r) const
{
    // The order matters: a hidden column shows NotShown even for resolved rows, an open lookup
    // shows an empty cell, and only an answered lookup without a name shows UnknownHost.
    if (!m_showHost)
        return ListenerTexts::NotShown;
    if (!r.resolved)
        return QString();   // the lookup has not answered yet
    return r.hostName.isEmpty() ? ListenerTexts::UnknownHost : r.hostName;
}

QVariant ConnectionListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row& r = m_rows.at(index.row());
    // Given for every column, so that any cell leads to its connection. The id stays valid as a
    // key when earlier rows go and row numbers shift.
    if (role == Qt::UserRole)
        return QVariant::fromValue(r.info.id);
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case PortColumn:
        return QString::number(r.info.localPort);
    case AddressColumn:
        return addressText(r.info.peerAddress);
    case HostColumn:
        return hostText(r);
    case ActivityColumn:
        return r.info.lastActivity.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    return {};
}

QVariant ConnectionListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case PortColumn:
        return QStringLiteral("端口");
    case AddressColumn:
        return QStringLiteral("IP地址");
    case HostColumn:
        return QStringLiteral("机器名");
    case ActivityColumn:
        return QStringLiteral("活动时间");
    }
    return {};
}

int ConnectionListModel::rowOf(quint64 connectionId) const
{
    for (int i = 0; i < m_rows.size(); ++i)
        if (m_rows.at(i).info.id == connectionId)
            return i;
    return -1;
}

void ConnectionListModel::addRow(const ConnectionInfo& info)
{
    beginInsertRows({}, int(m_rows.size()), int(m_rows.size()));
    m_rows.append(Row{info, QString(), false});
    endInsertRows();
}

void ConnectionListModel::removeRow(quint64 connectionId)
{
    const int row = rowOf(connectionId);
    // An id without a row is ignored, since removeRowsOf may already have dropped the rows of a
    // closed listener when its hidden notice is handled.
    if (row < 0)
        return;
    beginRemoveRows({}, row, row);
    m_rows.removeAt(row);
    endRemoveRows();
}

void ConnectionListModel::removeRowsOf(const TSocketDispatcher* dispatcher)
{
    // Runs backwards because a removal shifts the rows after it. With matches at 1 and 2, removing
    // 2 first leaves 1 in place; going forward, removing 1 would move 2 into its place and the
    // loop would skip it.
    for (int i = int(m_rows.size()) - 1; i >= 0; --i)
        if (m_rows.at(i).info.dispatcher == dispatcher)
            removeRow(m_rows.at(i).info.id);
}

void ConnectionListModel::setHost(int row, const QString& hostName, bool resolved)
{
    // The row is not checked here; it must come fresh from rowOf, as in hostFound.
    m_rows[row].hostName = hostName;
    m_rows[row].resolved = resolved;
    const QModelIndex i = index(row, HostColumn);
    emit dataChanged(i, i, {Qt::DisplayRole});
}

void ConnectionListModel::setShowHost(bool on)
{
    m_showHost = on;
    // With no rows the last index would be row -1, which is not a valid range to report.
    if (!m_rows.isEmpty())
        emit dataChanged(index(0, HostColumn), index(int(m_rows.size()) - 1, HostColumn), {Qt::DisplayRole});
}

// ---------------------------------------------------------------------------
// PortList

PortList::PortList(SettingsStore store, SessionFactory sessions, QObject* parent)
    : QObject(parent)
    , m_store(std::move(store))
    , m_sessions(std::move(sessions))
{
}

PortList::~PortList()
{
    // Nobody listens to a list that is going away.
    blockSignals(true);
    // Done in the body, while m_model still exists, because clear removes rows from it.
    clear();
}

void PortList::setIdleClock(IdleClock clock)
{
    // Kept as well as passed on, so that createDispatcher can give the same clock to listeners
    // added later.
    m_clock = clock;
    for (auto& d : m_dispatchers)
        d->setIdleClock(clock);
}

TSocketDispatcher* PortList::dispatcher(int index) const
{
    return index >= 0 && index < count() ? m_dispatchers[std::size_t(index)].get() : nullptr;
}

TSocketDispatcher* PortList::selectedDispatcher() const { return dispatcher(m_selected); }

bool PortList::selectedIsOpen() const
{
    const TSocketDispatcher* d = selectedDispatcher();
    return d && d->isOpen();
}

// Makes a listener with the current list-wide switches and keeps ownership; the returned pointer
// is borrowed. It stays valid when the vector grows, because the vector holds unique_ptrs. The
// port is not set and m_texts is not extended here: the caller must do both.
TSocketDispatcher* PortList::createDispatcher()
{
    auto d = std::make_unique<TSocketDispatcher>(m_sessions);
    d->setIdleClock(m_clock);
    d->setRegisteredOnly(m_registeredOnly);
    d->setXmlPackets(m_xmlPackets);
    connect(d.get(), &TSocketDispatcher::connectionShown, this, &PortList::showConnection);
    connect(d.get(), &TSocketDispatcher::connectionHidden, this, &PortList::hideConnection);
    m_dispatchers.push_back(std::move(d));
    return m_dispatchers.back().get();
}

PortSettings PortList::readPortSettings(const SettingsStore& store)
{
    const QStringList sections = store.subKeys(RegKeys::SocketServer);
    QList<std::pair<int, QString>> ports;   // (port, section)
    // A save leaves one section per port plus Settings, so two or more sections mean the per-port
    // layout. "211", "212" and "Settings" give two listeners. With fewer, a single listener is
    // read from Settings itself, on its Port value or else on 211.
    if (sections.size() < 2) {
        ports.append({store.readInt(sectionPath(SettingsSection), QStringLiteral("Port"), DefaultPort), SettingsSection});
    } else {
        for (const QString& s : sections) {
            // The section name is the port here, so a name that is not a number throws and ends
            // the whole read.
            if (s.compare(SettingsSection, Qt::CaseInsensitive) != 0)
                ports.append({toInt(s), s});
        }
    }
    PortSettings out;
    for (const auto& [port, section] : ports) {
        // A port out of range is refused, not adjusted, and this must come before the cast to
        // quint16, where 65536 would turn into 0.
        requireRange(QStringLiteral("Port"), port, 1, 65535);
        const QString key = sectionPath(section);
        ListenerSettings l;
        l.port = quint16(port);
        // From here on numbers are pulled into range instead of refused: a stored Timeout of -5
        // becomes 0 and a MaxConnections of 0 becomes 1. The initial values of ListenerSettings
        // serve as defaults.
        l.threadCacheSize = std::max(0, store.readInt(key, QStringLiteral("ThreadCacheSize"), l.threadCacheSize));
        l.interceptGuid = store.readString(key, QStringLiteral("InterceptGUID"));
        l.timeoutMinutes = std::clamp(store.readInt(key, QStringLiteral("Timeout"), 0), 0, PortPageRange::TimeoutLimit);
        l.maxConnections = std::max(1, store.readInt(key, QStringLiteral("MaxConnections"), l.maxConnections));
        l.maxUnauthenticated = std::max(1, store.readInt(key, QStringLiteral("MaxUnauthenticated"), l.maxUnauthenticated));
        l.handshakeSeconds = std::max(1, store.readInt(key, QStringLiteral("HandshakeSeconds"), l.handshakeSeconds));
        l.blockSeconds = std::max(1, store.readInt(key, QStringLiteral("BlockSeconds"), l.blockSeconds));
        l.sendSeconds = std::max(1, store.readInt(key, QStringLiteral("SendSeconds"), l.sendSeconds));
        out.listeners.append(l);
    }
    out.showHost = store.readBool(sectionPath(SettingsSection), QStringLiteral("ShowHost"), false);
    out.registeredOnly = store.readBool(sectionPath(SettingsSection), QStringLiteral("RegisteredOnly"), true);
    return out;
}

void PortList::loadPortSettings(bool openPorts)
{
    // The old listeners go first, so when reading the settings throws, the list is empty and not a
    // mix of old and new.
    clear();
    m_store.createKey(RegKeys::SocketServer);
    // Process-wide limits that go with serving clients.
    const ServerLimits limits = ServerLimits::read(m_store);
    // Set before any port opens, because the session factory asks the holder for each new
    // connection. The pointer is null when the list was built with a session factory supplied by
    // the caller.
    if (m_limits)
        m_limits->set(limits);
    ErrorLog::setMaxBytes(limits.errorLogBytes);
    RefusedHandshakeLog::instance().setIntervalSeconds(limits.refusedLogSeconds);
    const PortSettings settings = readPortSettings(m_store);
    for (const ListenerSettings& l : settings.listeners) {
        TSocketDispatcher* d = createDispatcher();
        d->setPort(l.port);
        d->setThreadCacheSize(l.threadCacheSize);
        d->setInterceptGuid(l.interceptGuid);
        d->setTimeoutMinutes(l.timeoutMinutes);
        d->setMaxConnections(l.maxConnections);
        d->setMaxUnauthenticated(l.maxUnauthenticated);
        d->setHandshakeSeconds(l.handshakeSeconds);
        d->setBlockSeconds(l.blockSeconds);
        d->setSendSeconds(l.sendSeconds);
        m_texts.append(QString::number(l.port));
        emit portsChanged();
        if (openPorts)
            d->open(m_address);   // a failure leaves it in the list, closed, and stops here
    }

    // clear left the selection at -1, so this counts as a change and fills the page.
    selectPort(0);
    m_showHost = settings.showHost;
    m_registeredOnly = settings.registeredOnly;
    m_model.setShowHost(m_showHost);
    for (auto& d : m_dispatchers)
        d->setRegisteredOnly(m_registeredOnly);
    emit showHostChanged(m_showHost);
}

void PortList::savePortSettings()
{
    // All sections go first, Settings included, so that a removed or renumbered port does not come
    // back at the next load. Settings is written again at the end.
    for (const QString& s : m_store.subKeys(RegKeys::SocketServer))
        m_store.deleteKey(sectionPath(s));
    for (const auto& d : m_dispatchers) {
        // The name carries the port: in the per-port layout readPortSettings parses the section
        // name and does not look at the Port value.
        const QString key = sectionPath(QString::number(d->port()));
        m_store.writeInt(key, QStringLiteral("Port"), d->port());
        m_store.writeInt(key, QStringLiteral("ThreadCacheSize"), d->threadCacheSize());
        m_store.writeString(key, QStringLiteral("InterceptGUID"), d->interceptGuid());
        m_store.writeInt(key, QStringLiteral("Timeout"), d->timeoutMinutes());
        m_store.writeInt(key, QStringLiteral("MaxConnections"), d->maxConnections());
        m_store.writeInt(key, QStringLiteral("MaxUnauthenticated"), d->maxUnauthenticated());
        m_store.writeInt(key, QStringLiteral("HandshakeSeconds"), d->handshakeSeconds());
        m_store.writeInt(key, QStringLiteral("BlockSeconds"), d->blockSeconds());
        m_store.writeInt(key, QStringLiteral("SendSeconds"), d->sendSeconds());
    }
    const QString settings = sectionPath(SettingsSection);
    m_store.writeBool(settings, QStringLiteral("ShowHost"), m_showHost);
    m_store.writeBool(settings, QStringLiteral("RegisteredOnly"), m_registeredOnly);
}

void PortList::clear()
{
    // Freed one by one so that their connection rows go with them.
    while (!m_dispatchers.empty()) {
        // Taken out of the list before it is closed, so code that runs during closeListener no
        // longer finds it there. It must still live for removeRowsOf, which matches rows by its
        // pointer.
        std::unique_ptr<TSocketDispatcher> d = std::move(m_dispatchers.back());
        m_dispatchers.pop_back();
        d->closeListener();
        m_model.removeRowsOf(d.get());
    }
    // Remembered before the texts go, so that clearing an empty list sends no portsChanged. The
    // connection count is sent either way.
    const bool hadPorts = !m_texts.isEmpty();
    m_texts.clear();
    m_selected = -1;
    if (hadPorts)
        emit portsChanged();
    emitCount();
}

void PortList::selectPort(int index)
{
    // Selecting the current port again keeps the typed edits, which fillPage would overwrite. A
    // caller that needs a refill must change m_selected first, as removePort does.
    if (index == m_selected)
        return;
    m_selected = index;
    emit selectionChanged(index);
    fillPage();
}

void PortList::openSelected()
{
    if (TSocketDispatcher* d = selectedDispatcher())
        d->open(m_address);
}

void PortList::closeSelected()
{
    if (TSocketDispatcher* d = selectedDispatcher())
        d->closeListener();
}

void PortList::fillPage()
{
    // Without a selection the texts stay as they were and only enabled turns false. addPort can
    // then count on from the port number still on the page.
    if (const TSocketDispatcher* d = selectedDispatcher()) {
        m_page.portNo = QString::number(d->port());
        m_page.threadSize = QString::number(d->threadCacheSize());
        m_page.interceptGuid = d->interceptGuid();
        m_page.timeout = QString::number(d->timeoutMinutes());
        m_page.limits = QStringLiteral("MaxConnections %1 · MaxUnauthenticated %2 · HandshakeSeconds %3 · "
                                       "BlockSeconds %4 · SendSeconds %5")
                            .arg(d->maxConnections())
                            .arg(d->maxUnauthenticated())
                            .arg(d->handshakeSeconds())
                            .arg(d->blockSeconds())
                            .arg(d->sendSeconds());
        m_page.modified = false;
    }
    m_page.enabled = selectedDispatcher() != nullptr;
    emit pageChanged();
}

void PortList::setPage(const PortPage& page)
{
    // enabled and limits belong to the list, not to the edits, so the values that come with the
    // new page are dropped. A page that arrives with modified set keeps it even when its texts are
    // unchanged.
    const bool enabled = m_page.enabled;
    const QString limits = m_page.limits;
    const bool changed = page.portNo != m_page.portNo || page.threadSize != m_page.threadSize
        || page.timeout != m_page.timeout || page.interceptGuid != m_page.interceptGuid;
    m_page = page;
    m_page.enabled = enabled;
    m_page.limits = limits;
    m_page.modified = m_page.modified || changed;
}

PortList::Checked PortList::checkPage() const
{
    // Parses without range checks and throws at the first text that is not a number. validatePage
    // adds the ranges for save.
    Checked c;
    c.port = toInt(m_page.portNo);
    c.threadSize = toInt(m_page.threadSize);
    c.timeout = toInt(m_page.timeout);
    return c;
}

PortList::Checked PortList::validatePage() const
{
    const Checked c = checkPage();
    requireRange(QStringLiteral("Port"), c.port, 1, 65535);
    requireRange(QStringLiteral("Thread cache size"), c.threadSize, PortPageRange::ThreadSizeMin,
                 PortPageRange::ThreadSizeMax);
    requireRange(QStringLiteral("Timeout"), c.timeout, PortPageRange::TimeoutMin, PortPageRange::TimeoutLimit);
    return c;
}

void PortList::addPort()
{
    // With every port removed the edits may be empty: propose the default port then.
    const bool blank = !selectedDispatcher() && m_page.portNo.trimmed().isEmpty();
    // A blank page gives 210 + 1 = 211, and a page showing 211 gives 212. From 65535 the result is
    // 65536, which the range check refuses before any listener is created.
    const int base = blank ? DefaultPort - 1 : checkPage().port;
    const int port = base + 1;
    requireRange(QStringLiteral("Port"), port, 1, 65535);

    TSocketDispatcher* d = createDispatcher();
    d->setPort(quint16(port));
    m_page.portNo = QString::number(port);
    m_texts.append(m_page.portNo);
    m_page.modified = true;
    emit portsChanged();
    selectPort(count() - 1);
    emit propertyPageRequested();
}

void PortList::removePort()
{
    TSocketDispatcher* d = selectedDispatcher();
    if (!d)
        return;
    // Called only for its exception: a text that is not a number stops the removal before anything
    // has changed.
    checkPage();
    const auto index = std::size_t(m_selected);
    // Ownership is moved out first, so the erase drops only the empty slot and the listener lives
    // on until its rows are gone.
    std::unique_ptr<TSocketDispatcher> owned = std::move(m_dispatchers[index]);
    m_dispatchers.erase(m_dispatchers.begin() + std::ptrdiff_t(index));
    m_texts.removeAt(qsizetype(index));
    owned->closeListener();   // its clients are disconnected and their rows go
    m_model.removeRowsOf(owned.get());
    owned.reset();
    emit portsChanged();
    emitCount();
    // Always refill the page: with the first entry removed the index stays 0
    // but the page must show the listener that is now first. With the last
    // port gone nothing is selected, so the next "增加端口" selects its port.
    m_selected = -2;
    selectPort(count() > 0 ? 0 : -1);
}

bool PortList::save()
{
    TSocketDispatcher* d = selectedDispatcher();
    if (!d)
        return false;
    // Validated before anything changes, so a typing error never leaves the
    // port closed.
    const Checked v = validatePage();
    // Saving closes the listener, so its clients would be cut off; the question is asked only when
    // there are some.
    if (d->activeConnections() > 0 && !ask(ListenerTexts::KillToChangeSettings))
        return false;

    // Only what this method changes is remembered. The connection limits are not edited on the
    // page and stay as they are.
    const bool wasOpen = d->isOpen();
    const quint16 oldPort = d->port();
    const int oldCache = d->threadCacheSize();
    const QString oldGuid = d->interceptGuid();
    const int oldTimeout = d->timeoutMinutes();

    d->closeListener();
    d->setPort(quint16(v.port));
    d->setThreadCacheSize(v.threadSize);
    d->setInterceptGuid(m_page.interceptGuid);
    d->setTimeoutMinutes(v.timeout);
    try {
        // Opens in every case, so saving a listener that was closed also opens it.
        d->open(m_address);
    } catch (const ListenerError&) {
        // The new port cannot open: the listener goes back to what it was.
        d->setPort(oldPort);
        d->setThreadCacheSize(oldCache);
        d->setInterceptGuid(oldGuid);
        d->setTimeoutMinutes(oldTimeout);
        // A listener that was closed before stays closed. An error from this second open is
        // dropped, so that the caller gets the first one, which names the reason the save failed.
        if (wasOpen) {
            try {
                d->open(m_address);
            } catch (const ListenerError&) {
            }
        }
        throw;
    }
    m_texts[m_selected] = QString::number(d->port());
    m_page.modified = false;
    emit portsChanged();
    emit pageChanged();
    return true;
}

void PortList::toggleShowHost()
{
    m_showHost = !m_showHost;
    m_model.setShowHost(m_showHost);
    if (m_showHost) {
        // Answers that have arrived stay in their rows while names are hidden, so only rows
        // without one are asked for again.
        for (const auto& r : m_model.m_rows)
            if (!r.resolved)
                lookupHost(r.info.id, r.info.peerAddress);
    }
    emit showHostChanged(m_showHost);
}

void PortList::toggleRegisteredOnly()
{
    m_registeredOnly = !m_registeredOnly;
    for (auto& d : m_dispatchers)
        d->setRegisteredOnly(m_registeredOnly);
    if (m_inform)
        m_inform(ListenerTexts::RestartNeeded);
}

void PortList::toggleXmlPackets()
{
    // Unlike the other two switches, this one is not written by savePortSettings; it lasts as long
    // as the list and also reaches listeners created later.
    m_xmlPackets = !m_xmlPackets;
    for (auto& d : m_dispatchers)
        d->setXmlPackets(m_xmlPackets);
}

bool PortList::disconnectRows(const QList<int>& rows)
{
    // A port must be selected, but the rows may belong to other ports: each request goes to the
    // dispatcher recorded in its row.
    if (!selectedDispatcher())
        return false;
    if (!ask(ListenerTexts::ConfirmDisconnect))
        return false;
    // Each connection thread closes its own socket when it sees the request.
    for (int row : rows) {
        if (row < 0 || row >= m_model.rowCount())
            continue;
        const ConnectionInfo& info = m_model.connection(row);
        info.dispatcher->requestDisconnect(info.id);
    }
    return true;
}

QString PortList::connectionCountText() const { return ListenerTexts::ConnectionCount.arg(connectionCount()); }

void PortList::showConnection(const ConnectionInfo& info)
{
    m_model.addRow(info);
    // With names hidden no lookup is made; the row stays unresolved and toggleShowHost catches up
    // on it.
    if (m_showHost)
        lookupHost(info.id, info.peerAddress);
    emitCount();
}

void PortList::hideConnection(quint64 connectionId)
{
    m_model.removeRow(connectionId);
    emitCount();
}

// The answer is tied to the connection id, not to a row, because rows may shift or go before it
// arrives. With this as the context object, no answer is delivered after the list is destroyed.
void PortList::lookupHost(quint64 connectionId, const QHostAddress& address)
{
    // Asynchronous, so a slow name server never freezes the window.
    QHostInfo::lookupHost(addressText(address), this,
                          [this, connectionId](const QHostInfo& info) { hostFound(connectionId, info); });
}

void PortList::hostFound(quint64 connectionId, const QHostInfo& info)
{
    const int row = m_model.rowOf(connectionId);
    if (row < 0)
        return;
    QString name = info.error() == QHostInfo::NoError ? info.hostName() : QString();
    // A reverse lookup that finds no name can still succeed and return the address itself. Cleared
    // and marked as resolved, it shows as UnknownHost.
    if (name == addressText(m_model.connection(row).peerAddress))
        name.clear();   // no name behind the address
    m_model.setHost(row, name, true);
}

void PortList::emitCount() { emit connectionCountChanged(connectionCountText()); }

// Without a confirm callback the answer is no, so disconnectRows does nothing and save stops while
// clients are connected.
bool PortList::ask(const QString& question) const { return m_confirm && m_confirm(question); }
