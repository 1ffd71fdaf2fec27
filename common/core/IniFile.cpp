/*
 * Reads and rewrites INI files as a list of sections, each holding its entries and the comment
 * lines above them. The reading methods go through load(), which parses the file or copies a
 * cached document while the file's identity is unchanged, and take no file lock. The changing
 * methods go through update(), which takes a mutex for the path, then a lock file, parses the file
 * afresh, runs the callback and replaces the file in one step. withWriteLock() takes the same
 * locks for callers that write the file themselves. The cache has a mutex of its own, held only
 * around map operations.
 */
#include "IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSaveFile>
#include <QStringDecoder>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

bool sameName(const QString& a, const QString& b) { return QString::compare(a, b, Qt::CaseInsensitive) == 0; }

// Gives the name under which the mutexes and the cache know a file, so that "a/../x.ini" and
// "x.ini" meet on one entry.
QString absolutePath(const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

// One mutex per file for the threads of this process; the advisory lock below
// serialises the processes.
QMutex* pathMutex(const QString& absPath)
{
    static QMutex mapMutex;
    // Entries are not removed from this map, so the pointer returned below stays valid after
    // mapMutex is released.
    static std::map<QString, std::unique_ptr<QMutex>> mutexes;
    QMutexLocker lock(&mapMutex);
    auto& m = mutexes[absPath];
    if (!m)
        m = std::make_unique<QMutex>();
    return m.get();
}

// flock on "<file>.lock". The holder removes the lock file before releasing
// it, so a waiter that wakes up on a removed file tries again on the new one;
// no lock files are left beside the INI files.
class FileLock {
public:
    // Blocks until the lock is held. It throws when the lock file cannot be created or locked; the
    // destructor does not run then, so the descriptor is closed here.
    explicit FileLock(const QString& lockPath)
        : m_path(QFile::encodeName(lockPath))
    {
        for (;;) {
            // O_CLOEXEC keeps a program started meanwhile from inheriting the descriptor and with
            // it the lock.
            m_fd = ::open(m_path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            if (m_fd < 0)
                throw std::runtime_error("Cannot create the lock file " + lockPath.toStdString() + ": "
                                         + std::strerror(errno));
            int rc;
            // A signal can interrupt the wait; that is no failure, so the call is repeated.
            do
                rc = ::flock(m_fd, LOCK_EX);
            while (rc != 0 && errno == EINTR);
            if (rc != 0) {
                // close() may change errno, so the reason is saved first.
                const int err = errno;
                ::close(m_fd);
                throw std::runtime_error("Cannot lock " + lockPath.toStdString() + ": " + std::strerror(err));
            }
            struct stat held {}, current {};
            // The lock counts only if the path still names the locked inode. Say B waits while A
            // holds the lock: A unlinks the file, C creates a new one and locks it, and B wakes up
            // with the old inode. Without this check B and C would both go ahead.
            if (::fstat(m_fd, &held) == 0 && ::stat(m_path.constData(), &current) == 0 && held.st_dev == current.st_dev
                && held.st_ino == current.st_ino)
                return;
            ::close(m_fd);
        }
    }
    // The order matters: if the lock were released first, the unlink could remove a lock file that
    // a waiter had just locked and checked.
    ~FileLock()
    {
        ::unlink(m_path.constData());
        ::close(m_fd);
    }
    // A copy would unlink the path and close the descriptor a second time.
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    QByteArray m_path;
    int m_fd = -1;
};

// Tries strict readings in turn: UTF-8 first, because text in another encoding rarely passes as
// valid UTF-8, then GB18030.
QString decode(QByteArray bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8(bytes);
    if (!utf8.hasError())
        return text;
    // A file saved by a Chinese Windows editor (code page 936): read it as such;
    // the next write stores it as UTF-8.
    QStringDecoder gb("GB18030");
    if (gb.isValid()) {
        QString t = gb(bytes);
        if (!gb.hasError())
            return t;
    }
    // Neither reading fits, so the UTF-8 text is returned with replacement characters for the bad
    // bytes.
    return text;
}

// Takes off one pair of quotes at most, the counterpart of valueText(): the stored ""x"" reads
// back as "x" with its own quotes.
QString unquote(QString v)
{
    v = v.trimmed();
    if (v.size() >= 2 && v.startsWith(u'"') && v.endsWith(u'"'))
        return v.mid(1, v.size() - 2);
    return v;
}

bool hasLineBreak(const QString& s) { return s.contains(u'\n') || s.contains(u'\r'); }

// Makes a value fit on one line. A Windows line break is replaced first as a pair, so that it
// becomes one blank and not two.
QString valueText(QString v)
{
    v.replace(QLatin1String("\r\n"), QLatin1String(" "));
    v.replace(u'\r', u' ');
    v.replace(u'\n', u' ');
    // Quotes keep blanks at the ends and a value that is itself quoted.
    if (v != v.trimmed() || (v.size() >= 2 && v.startsWith(u'"') && v.endsWith(u'"')))
        return u'"' + v + u'"';
    return v;
}

// A ']' would end the header early: "[a]b]" reads back as section "a".
void checkSectionName(const QString& name)
{
    if (name.trimmed().isEmpty() || name.contains(u']') || hasLineBreak(name))
        throw std::invalid_argument("Not a valid INI section name: \"" + name.toStdString() + "\"");
}

// Refuses keys that parse() would read as something else: "[a]=1" would be a section header,
// ";a=1" a comment, and "a=b=1" the key "a" with the value "b=1".
void checkKeyName(const QString& key)
{
    const QString k = key.trimmed();
    if (k.isEmpty() || k.contains(u'=') || hasLineBreak(k) || k.startsWith(u'[') || k.startsWith(u';'))
        throw std::invalid_argument("Not a valid INI key name: \"" + key.toStdString() + "\"");
}

void appendLines(QByteArray& out, const QStringList& lines)
{
    for (const QString& l : lines) {
        out += l.toUtf8();
        out += '\n';
    }
}

} // namespace

// ---- Document ---------------------------------------------------------------

IniFile::Entry* IniFile::Section::find(const QString& key)
{
    const QString k = key.trimmed();
    for (Entry& e : entries)
        if (sameName(e.key, k))
            return &e;
    return nullptr;
}

// The cast lets both overloads share one search, which changes no entry.
const IniFile::Entry* IniFile::Section::find(const QString& key) const
{
    return const_cast<Section*>(this)->find(key);
}

void IniFile::Section::set(const QString& key, const QString& value)
{
    if (Entry* e = find(key))
        e->value = value;
    else
        entries.append(Entry{key.trimmed(), value});
}

// Removes every duplicate of the key. Removing only the first would bring the next one to light,
// since find() returns the first match.
bool IniFile::Section::remove(const QString& key)
{
    const QString k = key.trimmed();
    const auto n = entries.removeIf([&](const Entry& e) { return sameName(e.key, k); });
    return n > 0;
}

IniFile::Section* IniFile::Document::find(const QString& name)
{
    const QString n = name.trimmed();
    for (Section& s : sections)
        if (sameName(s.name, n))
            return &s;
    return nullptr;
}

const IniFile::Section* IniFile::Document::find(const QString& name) const
{
    return const_cast<Document*>(this)->find(name);
}

// Returns the section, appending it when there is none. The reference points into the list, so a
// section added or removed later can invalidate it.
IniFile::Section& IniFile::Document::ensure(const QString& name)
{
    if (Section* s = find(name))
        return *s;
    Section s{name.trimmed(), {}};
    if (!sections.isEmpty())
        s.comments << QString(); // a blank line before a new section
    sections.append(s);
    return sections.last();
}

bool IniFile::Document::remove(const QString& name)
{
    const QString n = name.trimmed();
    return sections.removeIf([&](const Section& s) { return sameName(s.name, n); }) > 0;
}

// Goes through the lines once. Lines that are neither header nor entry gather in pending and go to
// the next new section or entry, or to the trailer at the end.
IniFile::Document IniFile::Document::parse(const QByteArray& bytes)
{
    Document doc;
    QStringList lines = decode(bytes).split(u'\n');
    // Text that ends in a line break splits into one empty line too many; kept, it would add a
    // blank line to the file at each rewrite.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    QStringList pending;
    // Points into doc.sections. An append may move the list's items, so the pointer is set again
    // right after each one.
    Section* current = nullptr;
    for (QString line : lines) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        const QString t = line.trimmed();
        const qsizetype close = t.indexOf(u']');
        if (t.startsWith(u'[') && close > 0) {
            const QString name = t.mid(1, close - 1).trimmed();
            // A section repeated further down continues the first one.
            current = doc.find(name);
            if (!current) {
                doc.sections.append(Section{name, {}, pending});
                current = &doc.sections.last();
            }
            pending.clear();
            continue;
        }
        // The first '=' divides the line, so "k=a=b" gives the key "k" and the value "a=b".
        const qsizetype eq = t.indexOf(u'=');
        // An entry needs a section above it and a key before the '='. Other lines, such as "=x" or
        // "a=1" ahead of the first header, are kept verbatim like comments.
        if (current && eq > 0 && !t.startsWith(u';')) {
            current->entries.append(Entry{t.left(eq).trimmed(), unquote(t.mid(eq + 1)), pending});
            pending.clear();
            continue;
        }
        pending << line;
    }
    doc.trailer = pending;
    return doc;
}

// Checks the names again, because an update() callback can put names into the document that have
// not passed through writeString().
QByteArray IniFile::Document::serialize() const
{
    QByteArray out;
    for (const Section& s : sections) {
        checkSectionName(s.name);
        appendLines(out, s.comments);
        out += '[' + s.name.toUtf8() + "]\n";
        for (const Entry& e : s.entries) {
            checkKeyName(e.key);
            appendLines(out, e.comments);
            out += e.key.trimmed().toUtf8() + '=' + valueText(e.value).toUtf8() + '\n';
        }
    }
    appendLines(out, trailer);
    return out;
}

// ---- IniFile ----------------------------------------------------------------

IniFile::IniFile(QString path)
    : m_path(std::move(path))
{
}

namespace {

// Parsed files of this process, reused while the file is unchanged: windows
// read many captions and messages one at a time. Writes replace the file (new
// inode), so the identity below changes with every write.
struct FileIdentity {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{};
    bool operator==(const FileIdentity& o) const
    {
        return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec
            && mtime.tv_nsec == o.mtime.tv_nsec;
    }
};

// Gives nothing for a missing path or for one that is not a regular file, such as a folder.
std::optional<FileIdentity> identify(const QByteArray& path)
{
    struct stat st {};
    if (::stat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return FileIdentity{st.st_dev, st.st_ino, st.st_size, st.st_mtim};
}

struct CachedDocument {
    FileIdentity identity;
    IniFile::Document document;
};

// Guards g_cache. It may be taken while a path mutex is held, but no path mutex is taken while it
// is held, so the two cannot deadlock.
QMutex g_cacheMutex;
std::map<QString, CachedDocument> g_cache;

} // namespace

// A file that is missing or cannot be opened gives an empty document, so the readers fall back to
// their defaults.
IniFile::Document IniFile::load() const
{
    const QString path = absolutePath(m_path);
    const QByteArray native = QFile::encodeName(path);
    // Taken before the file is read, so that the comparison after reading notices a change made in
    // between.
    const auto before = identify(native);
    if (!before)
        return {};
    {
        QMutexLocker lock(&g_cacheMutex);
        const auto it = g_cache.find(path);
        if (it != g_cache.end() && it->second.identity == *before)
            return it->second.document;
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    Document doc = Document::parse(f.readAll());
    f.close();
    // A file changed within the last seconds may change again without its
    // time stamp moving (coarse file-system clocks): only settled files are kept.
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // With a time stamp in second 100 the document is cached from second 103 on; in second 102 it
    // is only returned.
    if (before->mtime.tv_sec + 2 < now.tv_sec && identify(native) == before) {
        QMutexLocker lock(&g_cacheMutex);
        g_cache[path] = CachedDocument{*before, doc};
    }
    return doc;
}

std::optional<QString> IniFile::value(const QString& section, const QString& key) const
{
    const Document doc = load();
    if (const Section* s = doc.find(section))
        if (const Entry* e = s->find(key))
            return e->value;
    return std::nullopt;
}

QString IniFile::readString(const QString& section, const QString& key, const QString& def) const
{
    return value(section, key).value_or(def);
}

// The whole value must be a decimal number that fits an int: " 12 " gives 12, while "12a" and an
// empty value give the default.
int IniFile::readInt(const QString& section, const QString& key, int def) const
{
    const auto v = value(section, key);
    if (!v)
        return def;
    bool ok = false;
    const int n = v->trimmed().toInt(&ok);
    return ok ? n : def;
}

// Accepts true/yes and false/no in any case, and whole numbers, where "2" is true and "0" is
// false. Other text, such as "on", gives the default.
bool IniFile::readBool(const QString& section, const QString& key, bool def) const
{
    const auto v = value(section, key);
    if (!v)
        return def;
    const QString t = v->trimmed().toLower();
    if (t == QLatin1String("true") || t == QLatin1String("yes"))
        return true;
    if (t == QLatin1String("false") || t == QLatin1String("no"))
        return false;
    bool ok = false;
    const int n = t.toInt(&ok);
    return ok ? n != 0 : def;
}

// Checks the names before update(), so a bad name fails before a folder or lock file is created.
void IniFile::writeString(const QString& section, const QString& key, const QString& value)
{
    checkSectionName(section);
    checkKeyName(key);
    update([&](Document& doc) {
        doc.ensure(section).set(key, value);
        return true;
    });
}

void IniFile::writeInt(const QString& section, const QString& key, int value)
{
    writeString(section, key, QString::number(value));
}

void IniFile::writeBool(const QString& section, const QString& key, bool value)
{
    writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool IniFile::sectionExists(const QString& section) const { return load().find(section) != nullptr; }

// A key with an empty value exists: value() returns an empty string for it, not nullopt.
bool IniFile::keyExists(const QString& section, const QString& key) const { return value(section, key).has_value(); }

QStringList IniFile::sections() const
{
    QStringList out;
    // Binding the loop to a member of the returned temporary keeps the whole document alive until
    // the loop ends.
    for (const Section& s : load().sections)
        out << s.name;
    return out;
}

QStringList IniFile::keys(const QString& section) const
{
    QStringList out;
    const Document doc = load();
    if (const Section* s = doc.find(section))
        for (const Entry& e : s->entries)
            out << e.key;
    return out;
}

// Without a matching key the callback returns false and the file is left as it is.
void IniFile::deleteKey(const QString& section, const QString& key)
{
    update([&](Document& doc) {
        Section* s = doc.find(section);
        return s && s->remove(key);
    });
}

void IniFile::eraseSection(const QString& section)
{
    update([&](Document& doc) { return doc.remove(section); });
}

// The callback must not call update() or withWriteLock() for the same file: the path mutex is not
// recursive, so the thread would wait for itself.
void IniFile::update(const std::function<bool(Document&)>& change)
{
    const QString path = absolutePath(m_path);
    QMutexLocker threads(pathMutex(path));
    const QString dir = QFileInfo(path).absolutePath();
    if (!QFileInfo(dir).isDir()) {
        // No folder, so no file: a change that leaves the empty document alone
        // must not create the folder either.
        Document probe;
        if (!change(probe))
            return;
        if (!QDir().mkpath(dir))
            throw std::runtime_error("Cannot create the folder " + dir.toStdString());
    }
    FileLock processes(path + QStringLiteral(".lock"));

    // Parsed from disk under the lock, not taken from load(), which returns an empty document for
    // an unreadable file; writing that back would wipe the content.
    Document doc;
    QFile in(path);
    if (in.exists()) {
        // A file that exists but cannot be read must not be replaced by an empty one.
        if (!in.open(QIODevice::ReadOnly))
            throw std::runtime_error("Cannot read " + path.toStdString() + ": " + in.errorString().toStdString());
        doc = Document::parse(in.readAll());
        in.close();
    }
    if (!change(doc))
        return;
    // Built before the file is touched, so a name refused by serialize() leaves the old file in
    // place.
    const QByteArray bytes = doc.serialize();
    {
        QMutexLocker lock(&g_cacheMutex);
        g_cache.erase(path);
    }

    // QSaveFile writes a temporary file and renames it over the path in commit(). A reader sees
    // the old file or the new one, and a failed step leaves the old one.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        throw std::runtime_error("Cannot write " + path.toStdString() + ": " + out.errorString().toStdString());
}

// Unlike update(), it creates the folder in any case, since fn is expected to write.
void IniFile::withWriteLock(const QString& file, const std::function<void(const QString&)>& fn)
{
    const QString path = absolutePath(file);
    QMutexLocker threads(pathMutex(path));
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        throw std::runtime_error("Cannot create the folder " + QFileInfo(path).absolutePath().toStdString());
    FileLock processes(path + QStringLiteral(".lock"));
    fn(path);
    QMutexLocker lock(&g_cacheMutex);
    g_cache.erase(path);
}

// Applies the same rules as serialize(): the key " k " with the value "a", line break, "b" gives
// "k=a b".
QByteArray IniFile::entryLine(const QString& key, const QString& value)
{
    checkKeyName(key);
    return key.trimmed().toUtf8() + '=' + valueText(value).toUtf8() + '\n';
}
