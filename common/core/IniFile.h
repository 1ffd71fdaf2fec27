#pragma once
// INI files beside the programs (language.ini, language.cs, VIPOPT.ini,
// SMSSet.ini, FastSMS.ini, errorlog.ini, UpdateErrorlog.ini) and the settings
// store. UTF-8, keys verbatim (a key may hold spaces and colons, such as a
// time "2026-12-17 10:11:12"), sections and keys kept in file order,
// section and key names compared case-insensitively as Windows does.
// Each call sees the file as it is now (a parsed copy is reused only while the
// file is unchanged) and each write replaces the file
// atomically under a lock, so two threads or processes never lose a line.
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class IniFile {
public:
    explicit IniFile(QString path);

    const QString& path() const { return m_path; }

    // Missing file, section or key: the caller's default.
    QString readString(const QString& section, const QString& key, const QString& def = QString()) const;
    int readInt(const QString& section, const QString& key, int def = 0) const;
    bool readBool(const QString& section, const QString& key, bool def = false) const;
    std::optional<QString> value(const QString& section, const QString& key) const;

    // Throws std::runtime_error when the file cannot be written, and
    // std::invalid_argument for a section or key name that an INI line cannot
    // hold (empty, '=' or a line break in a key, ']' in a section). Line breaks
    // inside a value are written as spaces (one line per entry).
    void writeString(const QString& section, const QString& key, const QString& value);
    void writeInt(const QString& section, const QString& key, int value);
    void writeBool(const QString& section, const QString& key, bool value);

    bool sectionExists(const QString& section) const;
    bool keyExists(const QString& section, const QString& key) const;
    QStringList sections() const;
    QStringList keys(const QString& section) const;
    void deleteKey(const QString& section, const QString& key);
    void eraseSection(const QString& section);

    // Read-modify-write of the whole file under the lock. The callback gets
    // the parsed document and changes it; the file is written only when the
    // callback returns true. The callback may run more than once (when the
    // folder is created first), so it should only change the document.
    struct Document;
    void update(const std::function<bool(Document&)>& change);

    // For files that only grow by appended entries (the failure logs): runs fn
    // holding the same locks as update(), on the absolute path.
    static void withWriteLock(const QString& path, const std::function<void(const QString& absolutePath)>& fn);
    // One entry line exactly as a write stores it, line break included.
    static QByteArray entryLine(const QString& key, const QString& value);

    // Comment and blank lines are kept with the entry or section header they
    // precede, so a rewrite leaves a hand-edited file readable.
    struct Entry {
        QString key;
        QString value;
        QStringList comments{};
    };
    struct Section {
        QString name;
        QList<Entry> entries;
        QStringList comments{};
        // Key lookup is case-insensitive; the first of duplicate keys wins.
        Entry* find(const QString& key);
        const Entry* find(const QString& key) const;
        // Replaces the value of an existing key (keeping its spelling and
        // place) or appends the key.
        void set(const QString& key, const QString& value);
        bool remove(const QString& key);
    };
    struct Document {
        QList<Section> sections;
        QStringList trailer{}; // comment lines after the last entry
        Section* find(const QString& name);
        const Section* find(const QString& name) const;
        Section& ensure(const QString& name);
        bool remove(const QString& name);

        static Document parse(const QByteArray& bytes);
        QByteArray serialize() const;
    };

private:
    Document load() const;
    QString m_path;
};
