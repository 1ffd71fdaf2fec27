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
#include <QRandomGenerator>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <functional>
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
    // A spare (made in advance, see below): where it is, and how many bytes
    // of an entry it holds now.
    QString path;
    QString folder;
    qint64 length = 0;
    bool spare = false;
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;
    ~HeldFile() { ::close(m_fd); }
    int fd() const { return m_fd; }

    // The entry at `path` when no live desk holds it: opened and locked, and
    // still the file of that name (not one removed meanwhile). Nothing else.
    static std::unique_ptr<HeldFile> take(const QString& path, int mode = O_RDONLY)
    {
        const QByteArray name = QFile::encodeName(path);
        const int fd = ::open(name.constData(), mode | O_CLOEXEC);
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

// Spare entry files, made in advance on another thread: created, filled with
// zeros (real bytes, so an entry written over them later changes neither the
// file's size nor its extents), flushed, and their folder flushed. A call
// writes its entry over the start of one and flushes its data only: no name
// is made, grown or removed while the call waits. A spare is held (locked)
// from its making until it is let go with an entry in it; once the call's
// answer came its entry is overwritten with zeros and the spare used again.
// A spare's name is not an id: its entry names its own; one holding no entry
// (all zeros) is no call.
constexpr qint64 SpareBytes = 64 * 1024;
constexpr int SpareTarget = 8;
const QString SparePrefix = QStringLiteral("spare-");
std::vector<std::unique_ptr<HeldFile>> g_spares;
int g_sparesOwned = 0;   // in the pool, or holding a live entry
std::shared_future<void> g_refill;
std::atomic<long> g_spareFlushes{0};

bool isSpareName(const QString& name)
{
    return name.startsWith(SparePrefix);
}

bool writeAll(int fd, const char* data, qint64 size, qint64 at)
{
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd, data + done, std::size_t(size - done), off_t(at + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        done += n;
    }
    return true;
}

// The folder's names (an entry or a spare made in it) to the disk.
bool folderFlushed(const QString& folder)
{
    const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return false;
    const bool ok = ::fsync(dir) == 0;
    ::close(dir);
    return ok;
}

bool zeroedFrom(int fd, qint64 from, qint64 to)
{
    static const QByteArray zeros(SpareBytes, '\0');
    from = std::min(from, SpareBytes);
    return from >= to || writeAll(fd, zeros.constData(), std::min(to, SpareBytes) - from, from);
}

bool zeroed(int fd, qint64 size)
{
    return zeroedFrom(fd, 0, size);
}

// The spare holds no entry: only zeros (none yet when its maker was cut short).
bool holdsNothing(int fd, qint64& size)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size > SpareBytes)
        return false;
    size = st.st_size;
    QByteArray bytes(size, '\0');
    if (::pread(fd, bytes.data(), std::size_t(size), 0) != size)
        return false;
    return bytes.count('\0') == size;
}

// Makes spares in `folder` until this desk owns enough. (The spares a desk
// that ended left there are removed by the next start's scan, not taken up
// here: a scan must never miss an entry because a spare is being looked at.)
void makeSpares(const QString& folder)
{
    std::vector<std::unique_ptr<HeldFile>> made;
    const auto wanted = [&] {
        const std::lock_guard guard(g_mutex);
        return SpareTarget - g_sparesOwned - int(made.size());
    };
    const QDir dir(folder);
    bool created = false;
    while (wanted() > 0) {
        const QString path = dir.filePath(SparePrefix + QString::number(QRandomGenerator::global()->generate64(), 16)
                                          + QStringLiteral(".call"));
        const QByteArray name = QFile::encodeName(path);
        const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            break;
        auto f = std::make_unique<HeldFile>(fd);
        if (::flock(fd, LOCK_EX) != 0 || !zeroed(fd, SpareBytes) || ::fdatasync(fd) != 0) {
            ::unlink(name.constData());
            break;
        }
        ++g_spareFlushes;
        f->path = path;
        created = true;
        made.push_back(std::move(f));
    }
    if (created) {
        const bool ok = folderFlushed(folder);
        ++g_spareFlushes;
        if (!ok)
            return;   // not known to be on the disk: not used
    }
    const std::lock_guard guard(g_mutex);
    for (auto& f : made) {
        f->spare = true;
        f->folder = folder;
        f->length = 0;
        ++g_sparesOwned;
        g_spares.push_back(std::move(f));
    }
}

// Starts making spares for `folder` unless that runs already or enough are
// owned. Under g_mutex.
void refillLocked(const QString& folder)
{
    // Spares of another folder (the program's folder changed) are let go.
    std::erase_if(g_spares, [&folder](const std::unique_ptr<HeldFile>& f) {
        if (f->folder == folder)
            return false;
        --g_sparesOwned;
        return true;
    });
    if (g_sparesOwned >= SpareTarget)
        return;
    if (g_refill.valid() && g_refill.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        return;
    g_refill = std::async(std::launch::async, [folder] { makeSpares(folder); }).share();
}

// A spare of `folder` for an entry of `size` bytes, or nothing; more are
// made for the calls to come.
std::unique_ptr<HeldFile> takeSpare(const QString& folder, qint64 size)
{
    const std::lock_guard guard(g_mutex);
    refillLocked(folder);
    std::unique_ptr<HeldFile> f;
    if (size <= SpareBytes && !g_spares.empty()) {
        f = std::move(g_spares.back());
        g_spares.pop_back();
    }
    return f;
}

// A spare whose entry is overwritten with zeros goes back to the pool (no
// flush: an entry that comes back after a crash of the machine goes again
// under its id, and memberhub answers that it has it).
void returnSpare(std::unique_ptr<HeldFile> f)
{
    const bool ok = zeroed(f->fd(), f->length);
    const std::lock_guard guard(g_mutex);
    if (!ok) {
        --g_sparesOwned;
        return;
    }
    f->length = 0;
    g_spares.push_back(std::move(f));
}

// Threads kept for the flushes and the freeing of spares that run alongside
// the calls: a call starts no thread of its own. Made at its first use, it
// ends before the spares and the lists: at the program's end the work queued
// is done while they are still there.
class Workers {
public:
    explicit Workers(int n)
    {
        for (int i = 0; i < n; ++i)
            m_threads.emplace_back([this] { loop(); });
    }
    ~Workers()
    {
        {
            const std::lock_guard guard(m_mutex);
            m_ending = true;
        }
        m_wake.notify_all();
        for (std::thread& t : m_threads)
            t.join();
    }
    template <class F>
    std::shared_future<bool> run(F f)
    {
        auto task = std::make_shared<std::packaged_task<bool()>>(std::move(f));
        std::shared_future<bool> done = task->get_future().share();
        {
            const std::lock_guard guard(m_mutex);
            m_queue.emplace_back([task] { (*task)(); });
        }
        m_wake.notify_one();
        return done;
    }

private:
    void loop()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return m_ending || !m_queue.empty(); });
                if (m_queue.empty())
                    return;
                job = std::move(m_queue.front());
                m_queue.pop_front();
            }
            job();
        }
    }
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_queue;
    bool m_ending = false;
    std::vector<std::thread> m_threads;
};

Workers& workers()
{
    // The lanes of a batch each have a flush under way.
    static Workers w(8);
    return w;
}

// After the spares: the removals under way give theirs back, so they end first.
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
    if (!writeAll(fd, bytes.constData(), bytes.size(), 0))
        fail(errno);
    if (replacing && ::rename(tmp.constData(), name.constData()) != 0)
        fail(errno);
    return f;
}

// The entry's bytes (and its length), and its name in the folder, to the
// disk: the two flushes at once, so the file system takes them in one go.
bool flush(int fd, const QString& folder)
{
    std::future<bool> name = std::async(std::launch::async, [folder] {
        const bool ok = folderFlushed(folder);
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
    // The entry's earlier form, when it is in a spare: written over, or given back.
    std::unique_ptr<HeldFile> earlier;
    if (replacing) {
        const std::lock_guard guard(g_mutex);
        if (const auto it = g_held.find(e.id); it != g_held.end() && it->second->spare) {
            earlier = std::move(it->second);
            g_held.erase(it);
        }
    }
    std::unique_ptr<HeldFile> file;
    if (earlier && bytes.size() <= SpareBytes)
        file = std::move(earlier);
    else if (!replacing)
        file = takeSpare(folder, bytes.size());
    if (file) {
        // Over the start of the spare; what follows the entry's last line is zeros.
        const qint64 was = file->length;
        if (writeAll(file->fd(), bytes.constData(), bytes.size(), 0)
            && (was <= bytes.size() || zeroedFrom(file->fd(), bytes.size(), was))) {
            file->length = bytes.size();
        } else {
            const int err = errno;
            zeroed(file->fd(), std::max<qint64>(was, bytes.size()));
            file.reset();
            {
                const std::lock_guard guard(g_mutex);
                --g_sparesOwned;
            }
            notKept(err ? err : ENOSPC, folder);
        }
    } else {
        file = writeEntry(folder, e.id, bytes, replacing && !earlier);
        if (earlier)
            returnSpare(std::move(earlier));
    }
    const bool spare = file->spare;
    // The flush has a handle of its own: the entry may be let go before it ends.
    const int dup = ::fcntl(file->fd(), F_DUPFD_CLOEXEC, 0);
    std::shared_future<bool> flushed =
        dup < 0 ? std::async(std::launch::deferred, [] { return false; }).share()
                : spare ? workers().run([dup] {
                      // The spare's name and size are on the disk already: its data only.
                      const bool ok = ::fdatasync(dup) == 0;
                      ::close(dup);
                      ++g_flushes;
                      return ok;
                  })
                : workers().run([dup, folder] { return flush(dup, folder); });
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
    std::shared_future<void> refill;
    {
        const std::lock_guard guard(g_mutex);
        for (const auto& [id, f] : g_flushing)
            running.push_back(f);
        refill = g_refill;
    }
    for (const std::shared_future<bool>& f : running)
        f.wait();
    if (refill.valid())
        refill.wait();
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
    std::unique_ptr<HeldFile> held = dropHeld(id);
    if (held && held->spare) {
        // A spare: its entry overwritten with zeros (under its lock, so no
        // other desk reads half of it), and the spare used again.
        if (!booked) {
            returnSpare(std::move(held));
            return;
        }
        std::shared_future<bool> freed = workers().run([f = std::move(held)]() mutable {
            returnSpare(std::move(f));
            return true;
        });
        const std::lock_guard guard(g_mutex);
        g_flushing[id] = std::move(freed);
        return;
    }
    // The file goes before its lock, so no other desk takes up a half-removed one.
    const QString path = callFile(folder, id);
    if (!booked) {
        // Refused: gone before the operator hears of it, lest it go again.
        ::unlink(QFile::encodeName(path).constData());
        return;
    }
    // Booked: the file goes on another thread, the outcome waiting for nothing more.
    std::shared_future<bool> removed = workers().run([h = std::move(held), path] {
        return ::unlink(QFile::encodeName(path).constData()) == 0;
    });
    const std::lock_guard guard(g_mutex);
    g_flushing[id] = std::move(removed);
}

void MoneyJournal::Release(const QString& id)
{
    waitFlushed(id);
    // A spare let go with its entry in it is no spare any more.
    if (const std::unique_ptr<HeldFile> held = dropHeld(id); held && held->spare) {
        const std::lock_guard guard(g_mutex);
        --g_sparesOwned;
    }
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
        // A spare's name is not an id: its entry names its own.
        const bool inSpare = isSpareName(name);
        const QString id = inSpare ? QString() : name.chopped(5);
        if (!inSpare) {
            const std::lock_guard guard(g_mutex);
            if (g_held.count(id))
                continue;
        }
        std::unique_ptr<HeldFile> held = HeldFile::take(dir.filePath(name));
        const auto empty = [&held] {
            struct stat st {};
            return ::fstat(held->fd(), &st) == 0 && st.st_size == 0;
        };
        if (held && !inSpare && empty()) {
            // Taken between its creation and its writer's lock: the writer
            // goes first. Still empty afterwards, it is what a crash left.
            held.reset();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            held = HeldFile::take(dir.filePath(name));
        }
        if (!held)
            continue;   // a live desk in this folder holds it, or its outcome came meanwhile
        if (qint64 size = 0; inSpare && holdsNothing(held->fd(), size)) {
            // A spare no live desk holds, no call: a whole one a desk left
            // goes; one still being made is its maker's.
            if (size == SpareBytes)
                ::unlink(QFile::encodeName(dir.filePath(name)).constData());
            continue;
        }
        QFile f;
        Fault fault = Fault::Damaged;
        QByteArray bytes;
        const bool readable = f.open(held->fd(), QIODevice::ReadOnly) && f.size() <= MaxEntryBytes;
        if (readable)
            bytes = f.read(MaxEntryBytes);
        f.close();
        // An entry in a spare ends at its last line; zeros follow.
        if (inSpare) {
            qsizetype end = bytes.size();
            while (end > 0 && bytes[end - 1] == '\0')
                --end;
            bytes.truncate(end);
        }
        const std::optional<Entry> e = readable ? decodeEntry(bytes, fault) : std::nullopt;
        const auto items = e ? itemsOf(e->items) : std::nullopt;
        if (!e || !items || (!inSpare && e->id != id)) {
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
    // Spares for this desk's first calls (the folder made for them; when it
    // cannot be, the first call says why).
    if (g_bypassed || !QDir().mkpath(folder))
        return;
    const std::lock_guard guard(g_mutex);
    refillLocked(folder);
}

QStringList MoneyJournal::EntryFiles(const QString& folder)
{
    const QDir dir(folder);
    QStringList out;
    for (const QString& name : dir.entryList({QStringLiteral("*.call")}, QDir::Files, QDir::Name)) {
        if (isSpareName(name)) {
            QFile f(dir.filePath(name));
            // One still being made is empty.
            const QByteArray first = f.open(QIODevice::ReadOnly) ? f.read(1) : QByteArray();
            if (first.isEmpty() || first[0] == '\0')
                continue;
        }
        out << name;
    }
    return out;
}

long MoneyJournal::SpareFlushes()
{
    return g_spareFlushes;
}
