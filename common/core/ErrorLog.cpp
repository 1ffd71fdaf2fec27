/*
 * Appends time-stamped entries to one section of an INI-style log, under the file's write lock so
 * that the size check, the key numbering and the write all see the same file. What is known of the
 * file is cached between appends and read again when its size has changed. A file that would grow
 * past the limit is first moved aside; the entries then go to the end, or the whole file is
 * rewritten when the section sits elsewhere in it. A failed write does not throw to the caller:
 * the messages go to standard error and no keys are returned.
 */
#include "ErrorLog.h"
#include "WholeCharacters.h"

#include "DateText.h"
#include "IniFile.h"
#include "ProgramFolder.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <cstdio>
#include <exception>
#include <map>
#include <vector>

namespace {

std::atomic<qint64> g_maxBytes{ErrorLog::DefaultMaxBytes};

// One entry is one line: line breaks become " | ", blank lines are dropped;
// a very long message is cut.
QString oneLine(const QString& message)
{
    // The first cut, at twice the limit, bounds the splitting of a huge message. The exact limit
    // waits until blank lines are gone and separators are in, since both change the length.
    static const QRegularExpression breaks(QStringLiteral("\\r\\n|\\r|\\n"));
    QStringList lines = leftWhole(message, ErrorLog::MaxMessageChars * 2).split(breaks);
    lines.removeIf([](const QString& l) { return l.trimmed().isEmpty(); });
    QString text = lines.join(QStringLiteral(" | "));
    if (text.size() > ErrorLog::MaxMessageChars)
        text = leftWhole(text, ErrorLog::MaxMessageChars) + QStringLiteral("…");
    return text;
}

void reportUnwritten(const QString& path, const QString& message, const char* why)
{
    std::fprintf(stderr, "Cannot write the log %s (%s): %s\n", qPrintable(path), why, qPrintable(message));
}

// What this process knows of a log file between two appends, valid while the
// file has the size this process left it with: how many entries each time
// stamp has in the section, and whether the section is the file's last one
// (so that an entry can simply be appended).
struct LogState {
    // -1 stands for a missing file or an unknown state, and makes the next append read the file.
    qint64 size = -1;
    bool sectionLast = false;
    bool sectionElsewhere = false;
    QHash<QString, int> stamps;
};

// Guards g_states between threads. It is taken inside the file's write lock, so the two are
// acquired in a fixed order.
QMutex g_stateMutex;
// Keyed by path and section. An append to one section changes the file's size, which makes the
// states of its other sections stale.
std::map<QString, LogState> g_states;

// "2026-12-17 10:11:12" -> 1, "2026-12-17 10:11:12 #3" -> 3.
void countKey(QHash<QString, int>& stamps, const QString& key)
{
    const qsizetype hash = key.indexOf(QStringLiteral(" #"));
    QString stamp = key;
    int n = 1;
    if (hash > 0) {
        bool ok = false;
        const int v = key.mid(hash + 2).toInt(&ok);
        if (ok) {
            stamp = key.left(hash);
            n = v;
        }
    }
    int& have = stamps[stamp];
    // Keeps the highest number rather than a count, so gaps do not lead to a repeated key: if only
    // "#3" is left, the next is "#4".
    have = std::max(have, n);
}

LogState readState(const QString& path, const QString& section)
{
    LogState st;
    QFile f(path);
    if (!f.exists()) {
        st.size = -1;
        return st;
    }
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("Cannot read " + path.toStdString());
    const IniFile::Document doc = IniFile::Document::parse(f.readAll());
    st.size = f.size();
    for (qsizetype i = 0; i < doc.sections.size(); ++i) {
        const IniFile::Section& s = doc.sections[i];
        if (s.name.compare(section, Qt::CaseInsensitive) != 0)
            continue;
        // Both flags can be set when the section name occurs twice; the last occurrence then takes
        // the entries.
        if (i == doc.sections.size() - 1 && doc.trailer.isEmpty())
            st.sectionLast = true;
        else
            st.sectionElsewhere = true;
        for (const IniFile::Entry& e : s.entries)
            countKey(st.stamps, e.key);
    }
    return st;
}

// Rewrites the whole file with the entries added (the section is not the
// file's last one: rare, a file shared by several programs). The caller holds
// the file's write lock.
void rewriteWith(const QString& path, const QString& section, const QList<IniFile::Entry>& entries)
{
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        throw std::runtime_error("Cannot read " + path.toStdString());
    IniFile::Document doc = IniFile::Document::parse(in.readAll());
    in.close();
    IniFile::Section& s = doc.ensure(section);
    for (const IniFile::Entry& e : entries)
        s.entries.append(e);
    const QByteArray bytes = doc.serialize();
    // QSaveFile replaces the log only on commit, so a failed write leaves the old file whole.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        throw std::runtime_error("Cannot write " + path.toStdString() + ": " + out.errorString().toStdString());
}

qint64 fileSize(const QString& path)
{
    const QFileInfo fi(path);
    return fi.exists() ? fi.size() : -1;
}

} // namespace

ErrorLog::ErrorLog(QString iniPath, QString section)
    : m_path(std::move(iniPath))
    , m_section(std::move(section))
{
}

ErrorLog ErrorLog::errorLog(const QString& section)
{
    return ErrorLog(ProgramFolder::file(QStringLiteral("errorlog.ini")), section);
}

ErrorLog ErrorLog::updateErrorLog(const QString& section)
{
    return ErrorLog(ProgramFolder::file(QStringLiteral("UpdateErrorlog.ini")), section);
}

// The floor keeps the 200 bytes that write sets aside for its notice well below the limit.
void ErrorLog::setMaxBytes(qint64 bytes) { g_maxBytes = std::max<qint64>(4096, bytes); }

qint64 ErrorLog::maxBytes() { return g_maxBytes; }

QString ErrorLog::write(const QString& message, const QDateTime& when) const
{
    const QStringList keys = write(QStringList{message}, when);
    return keys.isEmpty() ? QString() : keys.first();
}

QStringList ErrorLog::write(const QStringList& messages, const QDateTime& when) const
{
    // Declared outside the try because the handlers print these texts.
    QStringList texts;
    for (const QString& m : messages)
        texts << oneLine(m);
    if (texts.isEmpty())
        return {};
    QStringList keys;
    try {
        // A bracket or line break would break the section header. Thrown inside the try, so the
        // messages still reach standard error.
        if (m_section.isEmpty() || m_section.contains(u']') || m_section.contains(u'\n') || m_section.contains(u'\r'))
            throw std::invalid_argument("Invalid section name for a log");
        // One stamp serves the whole batch and is fixed before the wait for the lock.
        const QString stamp = DateText::logStamp(when.isValid() ? when : QDateTime::currentDateTime());
        IniFile::withWriteLock(m_path, [&](const QString& path) {
            QMutexLocker lock(&g_stateMutex);
            LogState& st = g_states[path + u'\n' + m_section];
            // Someone else wrote the file (another process, a rotation): read it again.
            if (st.size < 0 || st.size != fileSize(path))
                st = readState(path, m_section);

            QList<IniFile::Entry> entries;
            QByteArray bytes;
            std::vector<qsizetype> ends;  // of each entry's line in bytes
            // Run again whenever the state or the texts change, since both shape the header and
            // the numbers. With two entries already under the stamp, two new texts get "#3" and
            // "#4".
            auto build = [&] {
                entries.clear();
                keys.clear();
                bytes.clear();
                ends.clear();
                // When the section sits elsewhere in the file, these bytes only serve the size
                // checks; the rewrite uses the entries.
                if (!st.sectionLast)
                    bytes += '[' + m_section.toUtf8() + "]\n";
                int n = st.stamps.value(stamp);
                for (const QString& t : texts) {
                    ++n;
                    const QString key = n == 1 ? stamp : stamp + QStringLiteral(" #") + QString::number(n);
                    keys << key;
                    entries.append(IniFile::Entry{key, t});
                    bytes += IniFile::entryLine(key, t);
                    ends.push_back(bytes.size());
                }
            };
            build();
            if (st.size > 0 && st.size + bytes.size() > maxBytes()) {
                // One predecessor is kept; the new file starts empty.
                QFile::remove(predecessorPath(path));
                // QFile::rename does not overwrite, hence the removal before it.
                if (!QFile::rename(path, predecessorPath(path)))
                    throw std::runtime_error("Cannot rotate " + path.toStdString());
                // The new file needs its header again and numbers from 1, so keys may repeat those
                // in the predecessor.
                st = LogState{};
                build();
            }
            if (bytes.size() > maxBytes()) {
                // More than the whole file may hold in one append: the first
                // entries are kept, and one line says how many were left out.
                const qsizetype room = maxBytes() - 200;
                // Finds the first entry that ends beyond the room. With a limit of 4096 the room
                // is 3896, so ends at 1500, 3000 and 4500 keep two entries and report one left
                // out.
                const auto fits = std::upper_bound(ends.begin(), ends.end(), room);
                const qsizetype kept = fits - ends.begin();
                const qsizetype left = texts.size() - kept;
                texts = texts.mid(0, kept);
                texts << QStringLiteral("(%1 more entries not logged: the log's size limit)").arg(left);
                build();
            }
            if (st.sectionElsewhere && !st.sectionLast) {
                rewriteWith(path, m_section, entries);
                st = LogState{};
                return;
            }
            QFile out(path);
            // If this fails after part of the bytes went out, the cached size no longer matches
            // and the next append reads the file again.
            if (!out.open(QIODevice::WriteOnly | QIODevice::Append) || out.write(bytes) != bytes.size())
                throw std::runtime_error("Cannot write " + path.toStdString() + ": " + out.errorString().toStdString());
            // Closing flushes the buffer, so the size taken next is the full one; a smaller figure
            // would force a needless reread.
            out.close();
            st.size = fileSize(path);
            st.sectionLast = true;
            // Brings the stamp up to the last number handed out, the notice line included.
            st.stamps[stamp] += int(texts.size());
        });
        return keys;
    } catch (const std::exception& e) {
        for (const QString& t : texts)
            reportUnwritten(m_path, t, e.what());
    } catch (...) {
        for (const QString& t : texts)
            reportUnwritten(m_path, t, "unknown failure");
    }
    return {};
}
