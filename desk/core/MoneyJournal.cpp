#include "MoneyJournal.h"

#include "ProgramFolder.h"
#include "QuoletPublic.h"
#include "RemoteConnection.h"
#include "ServerMessages.h"
#include "WireCodec.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QSaveFile>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>

namespace {

// Batch top-ups book from several threads at once.
std::mutex g_mutex;
std::map<QString, std::unique_ptr<QLockFile>> g_held;
std::map<QString, QString> g_heldText;

QString callFile(const QString& folder, const QString& id)
{
    return QDir(folder).filePath(id + QStringLiteral(".call"));
}

std::unique_ptr<QLockFile> lockOf(const QString& folder, const QString& id)
{
    auto lock = std::make_unique<QLockFile>(QDir(folder).filePath(id + QStringLiteral(".lock")));
    // Stale only when the desk that took it is gone, however long it lived.
    lock->setStaleLockTime(0);
    return lock;
}

QByteArray encode(const MoneyJournal::Entry& e)
{
    QJsonObject o;
    o[QStringLiteral("id")] = e.id;
    o[QStringLiteral("business")] = e.subject.business;
    o[QStringLiteral("card")] = e.subject.cardNo;
    o[QStringLiteral("bill")] = e.subject.billNo;
    o[QStringLiteral("numberItems")] = e.subject.numberItems;
    o[QStringLiteral("numberText")] = e.subject.numberText;
    o[QStringLiteral("server")] = e.server;
    o[QStringLiteral("set")] = e.set;
    o[QStringLiteral("amount")] = e.subject.amount;
    o[QStringLiteral("items")] = QString::fromLatin1(e.items.toBase64());
    return QJsonDocument(o).toJson();
}

std::optional<MoneyJournal::Entry> decode(const QByteArray& bytes)
{
    const QJsonObject o = QJsonDocument::fromJson(bytes).object();
    MoneyJournal::Entry e;
    e.id = o.value(QStringLiteral("id")).toString();
    e.subject.business = o.value(QStringLiteral("business")).toString();
    e.subject.cardNo = o.value(QStringLiteral("card")).toString();
    e.subject.billNo = o.value(QStringLiteral("bill")).toString();
    e.subject.numberItems = o.value(QStringLiteral("numberItems")).toInt();
    e.subject.numberText = o.value(QStringLiteral("numberText")).toString();
    e.server = o.value(QStringLiteral("server")).toString();
    e.set = o.value(QStringLiteral("set")).toString();
    e.subject.amount = o.value(QStringLiteral("amount")).toString();
    e.items = QByteArray::fromBase64(o.value(QStringLiteral("items")).toString().toLatin1());
    if (e.id.isEmpty() || e.items.isEmpty())
        return std::nullopt;
    return e;
}

// The items as they went; nothing unless they read back to the very same bytes.
std::optional<std::vector<Wire::TransactionItem>> itemsOf(const QByteArray& bytes)
{
    try {
        Wire::Reader r(bytes);
        std::vector<Wire::TransactionItem> items = Wire::readTransactionItems(r);
        r.expectEnd();
        Wire::Writer w(bytes.size());
        Wire::writeTransactionItems(w, items);
        if (w.take() != bytes)
            return std::nullopt;
        return items;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void tell(const char* id, const QString& what)
{
    TQuoletPublic& pub = golPub();
    pub.ShowText(pub.GetLangText(QStringLiteral("china"), QString::fromLatin1(id)) + QLatin1Char('\n') + what);
}

// Where a kept call waits: its account set, and the server it went to.
QString waitsFor(const MoneyJournal::Entry& e)
{
    QString s;
    if (!e.set.isEmpty())
        s += QStringLiteral("帐套标识：") + e.set + QLatin1Char('\n');
    return s + QStringLiteral("服务器：") + e.server;
}

} // namespace

bool MoneyJournal::Subject::numberTaken(const Wire::TransactionResult& r) const
{
    if (r.committed || r.alreadySaved)
        return false;
    return (r.failedItem >= 0 && r.failedItem < numberItems) || (!numberText.isEmpty() && r.message == numberText);
}

QString MoneyJournal::Subject::describe() const
{
    QString s = business;
    if (!cardNo.isEmpty())
        s += QStringLiteral("  卡号：") + cardNo;
    if (!billNo.isEmpty())
        s += QStringLiteral("  单号：") + billNo;
    if (!amount.isEmpty())
        s += QStringLiteral("  ") + amount;
    return s;
}

QString MoneyJournal::Folder()
{
    const QString app = golPub().AppDir;
    return QDir(app.isEmpty() ? ProgramFolder::path() : app).filePath(QStringLiteral("MoneyJournal"));
}

QString MoneyJournal::ServerOf(const RemoteConnection& con)
{
    return con.host() + QLatin1Char(':') + QString::number(con.port());
}

void MoneyJournal::Keep(const Entry& e)
{
    // The files are written outside the lock: the lanes of a batch each wait
    // for their own entry to reach the disk, not for each other's.
    QString folder;
    bool held = false;
    {
        // Under the lock: the lanes of a batch may be the first to ask for golPub.
        const std::lock_guard guard(g_mutex);
        folder = Folder();
        held = g_held.count(e.id) != 0;
    }
    if (!QDir().mkpath(folder))
        throw std::runtime_error("cannot create " + folder.toStdString());
    if (!held) {
        std::unique_ptr<QLockFile> lock = lockOf(folder, e.id);
        if (!lock->tryLock(0))
            throw std::runtime_error("money journal entry in use: " + e.id.toStdString());
        const std::lock_guard guard(g_mutex);
        g_held[e.id] = std::move(lock);
    }
    QSaveFile f(callFile(folder, e.id));
    if (!f.open(QIODevice::WriteOnly) || f.write(encode(e)) < 0 || !f.commit())
        throw std::runtime_error("cannot write " + f.fileName().toStdString());
    const std::lock_guard guard(g_mutex);
    g_heldText[e.id] = e.subject.describe();
}

namespace {

// Takes the entry's lock out of this desk's list; the caller lets it go
// (which removes its file) outside the list's mutex.
std::unique_ptr<QLockFile> dropHeld(const QString& id)
{
    const std::lock_guard guard(g_mutex);
    std::unique_ptr<QLockFile> lock;
    if (const auto it = g_held.find(id); it != g_held.end()) {
        lock = std::move(it->second);
        g_held.erase(it);
    }
    g_heldText.erase(id);
    return lock;
}

} // namespace

void MoneyJournal::Forget(const QString& id)
{
    QString folder;
    {
        const std::lock_guard guard(g_mutex);
        folder = Folder();
    }
    // The entry goes before its lock, so no other desk takes up a half-removed one.
    QFile::remove(callFile(folder, id));
    dropHeld(id);
}

void MoneyJournal::Release(const QString& id)
{
    dropHeld(id);
}

QStringList MoneyJournal::HeldHere()
{
    const std::lock_guard guard(g_mutex);
    QStringList out;
    for (const auto& [id, text] : g_heldText)
        out << text;
    return out;
}

void MoneyJournal::ResendLeftOver(RemoteConnection& con)
{
    const QString folder = Folder();
    const QDir dir(folder);
    // Once a call fails in transport nothing more goes now; the rest are told as kept.
    std::optional<QString> down;
    // The desk learns the set it logged in to, for the calls it makes from now on.
    try {
        con.accountSetId();
    } catch (const std::exception& ex) {
        down = ServerMessages::operatorText(QString::fromUtf8(ex.what()));
    }
    for (const QString& name : dir.entryList({QStringLiteral("*.call")}, QDir::Files, QDir::Time | QDir::Reversed)) {
        const QString id = name.chopped(5);
        {
            const std::lock_guard guard(g_mutex);
            if (g_held.count(id))
                continue;
        }
        const std::unique_ptr<QLockFile> lock = lockOf(folder, id);
        if (!lock->tryLock(0))
            continue;   // a live desk in this folder holds it
        QFile f(dir.filePath(name));
        const std::optional<Entry> e = f.open(QIODevice::ReadOnly) ? decode(f.readAll()) : std::nullopt;
        f.close();
        const auto items = e ? itemsOf(e->items) : std::nullopt;
        if (!e || !items || e->id != id) {
            // Kept as it is for whoever looks into it; never sent in a form not its own.
            tell("2187", name);
            continue;
        }
        if (e->set.isEmpty()) {
            // No set can be proved its own: a server at its address may serve another.
            tell("2191", e->subject.describe() + QLatin1Char('\n') + waitsFor(*e));
            continue;
        }
        if (down) {
            tell("2185", e->subject.describe() + QLatin1Char('\n') + *down);
            continue;
        }
        Wire::TransactionResult r;
        try {
            if (!con.isConnected())
                con.open();
            // The set this connection reaches, asked on it: the call goes on the same connection.
            if (con.accountSetId() != e->set) {
                tell("2190", e->subject.describe() + QLatin1Char('\n') + waitsFor(*e));
                continue;
            }
            r = con.applyInTransaction(*items, e->id);
        } catch (const std::exception& ex) {
            down = ServerMessages::operatorText(QString::fromUtf8(ex.what()));
            tell("2185", e->subject.describe() + QLatin1Char('\n') + *down);
            continue;
        }
        QFile::remove(dir.filePath(name));
        if (r.committed)
            tell("2182", e->subject.describe());
        else if (r.alreadySaved)
            tell("2183", e->subject.describe());
        else if (e->subject.numberTaken(r))
            tell("2181", e->subject.describe());
        else
            tell("2184", e->subject.describe() + QLatin1Char('\n') + ServerMessages::operatorText(r.message));
    }
}
