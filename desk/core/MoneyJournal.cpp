#include "MoneyJournal.h"

#include "ProgramFolder.h"
#include "ProtectedValue.h"
#include "QuoletPublic.h"
#include "RemoteConnection.h"
#include "ServerMessages.h"
#include "WireCodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString CheckPurpose = QStringLiteral("money journal entry");
// The largest entry read back: one call's items (one block, base64) and its description.
constexpr qint64 MaxEntryBytes = qint64(Wire::MaxPayload) / 3 * 4 + 4 + 1024 * 1024;

std::atomic<long> g_flushes{0};
std::atomic<bool> g_bypassed{false};

// An entry file held open under a lock (flock) of this desk: while it is
// held no other desk in the folder takes the entry up; the system lets it go
// when the desk ends, however it ends. Taking it writes nothing.
class HeldFile {
public:
    explicit HeldFile(int fd) : m_fd(fd) {}
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;
    ~HeldFile() { ::close(m_fd); }
    int fd() const { return m_fd; }

    // The entry at `path` when no live desk holds it: opened and locked, and
    // still the file of that name (not one removed meanwhile). Nothing else.
    static std::unique_ptr<HeldFile> take(const QString& path)
    {
        const QByteArray name = QFile::encodeName(path);
        const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return nullptr;
        auto f = std::make_unique<HeldFile>(fd);
        struct stat held {}, named {};
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &held) != 0 || ::stat(name.constData(), &named) != 0
            || held.st_ino != named.st_ino || held.st_dev != named.st_dev)
            return nullptr;
        return f;
    }

private:
    int m_fd;
};

// Batch top-ups book from several threads at once.
std::mutex g_mutex;
std::map<QString, std::unique_ptr<HeldFile>> g_held;
std::map<QString, QString> g_heldText;
std::map<QString, std::shared_future<bool>> g_flushing;

QString callFile(const QString& folder, const QString& id)
{
    return QDir(folder).filePath(id + QStringLiteral(".call"));
}

// A value on one line: backslash, line feed and carriage return escaped.
QByteArray escaped(const QString& v)
{
    QByteArray out;
    for (const char c : v.toUtf8()) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

std::optional<QString> unescaped(const QByteArray& v)
{
    QByteArray out;
    for (qsizetype i = 0; i < v.size(); ++i) {
        if (v[i] != '\\') {
            out += v[i];
            continue;
        }
        if (++i == v.size())
            return std::nullopt;
        switch (v[i]) {
        case '\\': out += '\\'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        default: return std::nullopt;
        }
    }
    return QString::fromUtf8(out);
}

// The entry's fields as key lines, in this order; a field added later adds a
// line here and in fromLines, and the check covers it as every other.
std::vector<std::pair<QByteArray, QString>> linesOf(const MoneyJournal::Entry& e)
{
    return {
        {"id", e.id},
        {"business", e.subject.business},
        {"card", e.subject.cardNo},
        {"bill", e.subject.billNo},
        {"numberItems", QString::number(e.subject.numberItems)},
        {"numberText", e.subject.numberText},
        {"server", e.server},
        {"set", e.set},
        {"amount", e.subject.amount},
        {"items", QString::fromLatin1(e.items.toBase64())},
    };
}

std::optional<MoneyJournal::Entry> fromLines(const std::map<QByteArray, QString>& v)
{
    const auto at = [&v](const char* key) {
        const auto it = v.find(QByteArray(key));
        return it == v.end() ? QString() : it->second;
    };
    MoneyJournal::Entry e;
    e.id = at("id");
    e.subject.business = at("business");
    e.subject.cardNo = at("card");
    e.subject.billNo = at("bill");
    bool ok = false;
    e.subject.numberItems = at("numberItems").toInt(&ok);
    e.subject.numberText = at("numberText");
    e.server = at("server");
    e.set = at("set");
    e.subject.amount = at("amount");
    const auto items = QByteArray::fromBase64Encoding(at("items").toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!ok || !items || e.id.isEmpty() || items.decoded.isEmpty())
        return std::nullopt;
    e.items = items.decoded;
    return e;
}

const QByteArray CheckKey = QByteArrayLiteral("check=");

// Why the system refused a file operation, in the operator's words.
QString reasonOf(int err, const QString& folder)
{
    switch (err) {
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("磁盘空间不足（%1）").arg(folder);
    case EACCES:
    case EPERM:
        return QStringLiteral("没有写入权限（%1）").arg(folder);
    case EROFS:
        return QStringLiteral("磁盘为只读（%1）").arg(folder);
    case ENOTDIR:
    case EEXIST:
        return QStringLiteral("%1 不是文件夹").arg(folder);
    default:
        return QStringLiteral("无法写入 %1（%2）").arg(folder, QString::fromLocal8Bit(std::strerror(err)));
    }
}

// Nothing was sent, and why.
[[noreturn]] void notKept(const QString& reason)
{
    QString text;
    {
        // The lanes of a batch may meet here at once.
        const std::lock_guard guard(g_mutex);
        text = golPub().GetLangText(QStringLiteral("china"), QStringLiteral("2192"));
    }
    throw MoneyJournal::NotKept((text + QLatin1Char('\n') + reason).toStdString());
}

[[noreturn]] void notKept(int err, const QString& folder)
{
    notKept(reasonOf(err, folder));
}

// Hands the bytes to the system under the entry's name, the file locked
// before anything is in it (a desk that opens it meanwhile finds it empty and
// leaves it). An entry replaced goes to a new file renamed over it once whole
// (the lock goes with it), so no reader sees half of it. The file, held.
std::unique_ptr<HeldFile> writeEntry(const QString& folder, const QString& id, const QByteArray& bytes, bool replacing)
{
    const QByteArray name = QFile::encodeName(callFile(folder, id));
    const QByteArray tmp = replacing ? QFile::encodeName(QDir(folder).filePath(id + QStringLiteral(".new"))) : name;
    const int fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | (replacing ? O_TRUNC : O_EXCL) | O_CLOEXEC, 0600);
    if (fd < 0)
        notKept(errno, folder);
    auto f = std::make_unique<HeldFile>(fd);
    const auto fail = [&](int err) {
        ::unlink(tmp.constData());
        notKept(err, folder);
    };
    int locked;
    while ((locked = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (locked != 0)
        fail(errno);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, std::size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            fail(n < 0 ? errno : ENOSPC);
        done += n;
    }
    if (replacing && ::rename(tmp.constData(), name.constData()) != 0)
        fail(errno);
    return f;
}

// The entry's bytes (and its length), and its name in the folder, to the
// disk: the two flushes at once, so the file system takes them in one go.
bool flush(int fd, const QString& folder)
{
    std::future<bool> name = std::async(std::launch::async, [folder] {
        const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0)
            return false;
        const bool ok = ::fsync(dir) == 0;
        ::close(dir);
        ++g_flushes;
        return ok;
    });
    const bool data = ::fdatasync(fd) == 0;
    ::close(fd);
    ++g_flushes;
    return name.get() && data;
}

// Waits for the entry's flush, if one runs; its result (true when none ran).
bool waitFlushed(const QString& id)
{
    std::shared_future<bool> f;
    {
        const std::lock_guard guard(g_mutex);
        const auto it = g_flushing.find(id);
        if (it == g_flushing.end())
            return true;
        f = it->second;
    }
    const bool ok = f.get();
    const std::lock_guard guard(g_mutex);
    if (const auto it = g_flushing.find(id); it != g_flushing.end() && it->second.valid()
        && it->second.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
        g_flushing.erase(it);
    return ok;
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

QByteArray MoneyJournal::Encode(const Entry& e)
{
    QByteArray out;
    for (const auto& [key, value] : linesOf(e))
        out += key + '=' + escaped(value) + '\n';
    return out + CheckKey + ProtectedValue::keyedCheck(CheckPurpose, out).toHex() + '\n';
}

namespace {

enum class Fault { None, Damaged, Edited };

std::optional<MoneyJournal::Entry> decodeEntry(const QByteArray& bytes, Fault& fault)
{
    fault = Fault::Damaged;
    // The check is the last line and covers every byte before it.
    if (!bytes.endsWith('\n'))
        return std::nullopt;
    const qsizetype at = bytes.lastIndexOf('\n', bytes.size() - 2) + 1;
    const QByteArray checkLine = bytes.mid(at, bytes.size() - 1 - at);
    if (!checkLine.startsWith(CheckKey))
        return std::nullopt;
    const QByteArray body = bytes.left(at);
    const QByteArray check = QByteArray::fromHex(checkLine.mid(CheckKey.size()));
    if (!ProtectedValue::keyedCheckMatches(CheckPurpose, body, check)) {
        fault = Fault::Edited;
        return std::nullopt;
    }
    std::map<QByteArray, QString> values;
    for (const QByteArray& line : body.split('\n')) {
        if (line.isEmpty())
            continue;
        const qsizetype eq = line.indexOf('=');
        const std::optional<QString> v = eq > 0 ? unescaped(line.mid(eq + 1)) : std::nullopt;
        if (!v || !values.emplace(line.left(eq), *v).second)
            return std::nullopt;
    }
    std::optional<MoneyJournal::Entry> e = fromLines(values);
    if (e)
        fault = Fault::None;
    return e;
}

} // namespace

std::optional<MoneyJournal::Entry> MoneyJournal::Decode(const QByteArray& bytes)
{
    Fault fault;
    return decodeEntry(bytes, fault);
}

long MoneyJournal::Flushes()
{
    return g_flushes;
}

void MoneyJournal::BypassForBenchmark(bool on)
{
    g_bypassed = on;
}

void MoneyJournal::Keep(const Entry& e)
{
    if (g_bypassed)
        return;
    // The files are written outside the mutex: the lanes of a batch each
    // hand their own entry to the system, not waiting for each other's.
    QString folder;
    {
        // Under the mutex: the lanes of a batch may be the first to ask for golPub.
        const std::lock_guard guard(g_mutex);
        folder = Folder();
    }
    // A flush of this entry's earlier form is done before it is replaced.
    waitFlushed(e.id);
    bool replacing = false;
    {
        const std::lock_guard guard(g_mutex);
        replacing = g_held.count(e.id) != 0;
        // Flushes and removals long done.
        std::erase_if(g_flushing, [](const auto& f) { return f.second.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    }
    QByteArray bytes;
    try {
        bytes = Encode(e);
    } catch (const std::exception& ex) {
        // The machine's key cannot be had: the entry cannot be made.
        notKept(QStringLiteral("本机密钥文件无法使用（%1）").arg(QString::fromUtf8(ex.what())));
    }
    if (!QDir().mkpath(folder))
        notKept(QFileInfo(folder).exists() ? ENOTDIR : EACCES, folder);
    std::unique_ptr<HeldFile> file = writeEntry(folder, e.id, bytes, replacing);
    // The flush has a handle of its own: the entry may be let go before it ends.
    const int dup = ::fcntl(file->fd(), F_DUPFD_CLOEXEC, 0);
    std::shared_future<bool> flushed =
        dup < 0 ? std::async(std::launch::deferred, [] { return false; }).share()
                : std::async(std::launch::async, [dup, folder] { return flush(dup, folder); }).share();
    std::unique_ptr<HeldFile> replaced;
    const std::lock_guard guard(g_mutex);
    replaced = std::exchange(g_held[e.id], std::move(file));
    g_flushing[e.id] = std::move(flushed);
    g_heldText[e.id] = e.subject.describe();
}

bool MoneyJournal::Flushed(const QString& id)
{
    return waitFlushed(id);
}

void MoneyJournal::Settle()
{
    std::vector<std::shared_future<bool>> running;
    {
        const std::lock_guard guard(g_mutex);
        for (const auto& [id, f] : g_flushing)
            running.push_back(f);
    }
    for (const std::shared_future<bool>& f : running)
        f.wait();
}

namespace {

// Takes the entry's lock out of this desk's list; the caller lets it go
// outside the list's mutex.
std::unique_ptr<HeldFile> dropHeld(const QString& id)
{
    const std::lock_guard guard(g_mutex);
    std::unique_ptr<HeldFile> lock;
    if (const auto it = g_held.find(id); it != g_held.end()) {
        lock = std::move(it->second);
        g_held.erase(it);
    }
    g_heldText.erase(id);
    return lock;
}

} // namespace

void MoneyJournal::Forget(const QString& id, bool booked)
{
    if (g_bypassed)
        return;
    waitFlushed(id);
    QString folder;
    {
        const std::lock_guard guard(g_mutex);
        folder = Folder();
    }
    // The file goes before its lock, so no other desk takes up a half-removed one.
    const QString path = callFile(folder, id);
    if (!booked) {
        // Refused: gone before the operator hears of it, lest it go again.
        ::unlink(QFile::encodeName(path).constData());
        dropHeld(id);
        return;
    }
    // Booked: the file goes on another thread, the outcome waiting for nothing more.
    std::shared_ptr<HeldFile> held = dropHeld(id);
    std::shared_future<bool> removed = std::async(std::launch::async, [held, path] {
                                           return ::unlink(QFile::encodeName(path).constData()) == 0;
                                       }).share();
    const std::lock_guard guard(g_mutex);
    g_flushing[id] = std::move(removed);
}

void MoneyJournal::Release(const QString& id)
{
    waitFlushed(id);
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
    Settle();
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
        std::unique_ptr<HeldFile> held = HeldFile::take(dir.filePath(name));
        const auto empty = [&held] {
            struct stat st {};
            return ::fstat(held->fd(), &st) == 0 && st.st_size == 0;
        };
        if (held && empty()) {
            // Taken between its creation and its writer's lock: the writer
            // goes first. Still empty afterwards, it is what a crash left.
            held.reset();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            held = HeldFile::take(dir.filePath(name));
        }
        if (!held)
            continue;   // a live desk in this folder holds it, or its outcome came meanwhile
        QFile f;
        Fault fault = Fault::Damaged;
        const std::optional<Entry> e = f.open(held->fd(), QIODevice::ReadOnly) && f.size() <= MaxEntryBytes
                                           ? decodeEntry(f.read(MaxEntryBytes), fault) : std::nullopt;
        f.close();
        const auto items = e ? itemsOf(e->items) : std::nullopt;
        if (!e || !items || e->id != id) {
            // Kept as it is for whoever looks into it; never sent in a form not its own.
            tell(fault == Fault::Edited ? "2193" : "2187", name);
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
