/*
 * Maps registry-style key paths and value names onto the sections and entries of one INI file. A
 * key path is first brought to one spelling by normalKeyPath and a value name goes through
 * valueKey, then the IniFile member does the reading or writing. Sections are flat, so the tree of
 * keys exists only in their names: keyExists, deleteKey and subKeys find it by comparing prefixes
 * with isBelow. Protected values take the same route, with ProtectedValue encrypting before the
 * write and decrypting after the read.
 */
#include "SettingsStore.h"

#include "ProtectedValue.h"

#include <QDir>
#include <QStandardPaths>

namespace {

// "HKEY_LOCAL_MACHINE\\Software\\X\\" and "HKLM\Software\X" name the same key.
QString normalKeyPath(const QString& keyPath)
{
    // Slashes of both kinds separate, so "HKEY_CURRENT_USER/Software// A \" becomes
    // "HKCU\Software\A". A path of nothing but separators becomes empty, which deleteKey and
    // subKeys treat as the root of the store.
    QString p = keyPath;
    p.replace(u'/', u'\\');
    QStringList parts = p.split(u'\\', Qt::SkipEmptyParts);
    for (QString& part : parts)
        part = part.trimmed();
    // A part made only of blanks passes SkipEmptyParts and turns empty in the trimming, so it has
    // to be removed here.
    parts.removeAll(QString());
    if (!parts.isEmpty()) {
        static const QList<QPair<QString, QString>> roots = {
            {QStringLiteral("HKEY_LOCAL_MACHINE"), QStringLiteral("HKLM")},
            {QStringLiteral("HKEY_CLASSES_ROOT"), QStringLiteral("HKCR")},
            {QStringLiteral("HKEY_CURRENT_USER"), QStringLiteral("HKCU")},
            {QStringLiteral("HKEY_USERS"), QStringLiteral("HKU")},
        };
        for (const auto& r : roots)
            if (parts.first().compare(r.first, Qt::CaseInsensitive) == 0)
                parts.first() = r.second;
    }
    return parts.join(u'\\');
}

// Expects keyPath in normal form. The backslash test keeps "HKLM\AB" from counting as below
// "HKLM\A", and the size test both keeps the index in range and demands at least one character
// after the backslash.
bool isBelow(const QString& section, const QString& keyPath)
{
    return section.size() > keyPath.size() + 1 && section.startsWith(keyPath, Qt::CaseInsensitive)
        && section[keyPath.size()] == u'\\';
}

// The registry's unnamed default value is kept under "@", as .reg files write it.
QString valueKey(const QString& name) { return name.isEmpty() ? QStringLiteral("@") : name; }

} // namespace

QString SettingsStore::defaultPath()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/memberhub/registry.ini");
}

SettingsStore SettingsStore::machine()
{
    // Read again at each call; a variable set to empty text counts as unset.
    const QString env = qEnvironmentVariable("MEMBER_REGISTRY");
    return SettingsStore(env.isEmpty() ? defaultPath() : env);
}

SettingsStore::SettingsStore(QString path)
    : m_ini(std::move(path))
{
}

bool SettingsStore::keyExists(const QString& keyPath) const
{
    // A key exists as well when only a deeper one has a section: "HKLM\A\B" alone makes "HKLM\A"
    // exist.
    const QString k = normalKeyPath(keyPath);
    for (const QString& s : m_ini.sections())
        if (s.compare(k, Qt::CaseInsensitive) == 0 || isBelow(s, k))
            return true;
    return false;
}

bool SettingsStore::valueExists(const QString& keyPath, const QString& name) const
{
    return m_ini.keyExists(normalKeyPath(keyPath), valueKey(name));
}

QString SettingsStore::readString(const QString& keyPath, const QString& name, const QString& def) const
{
    return m_ini.readString(normalKeyPath(keyPath), valueKey(name), def);
}

int SettingsStore::readInt(const QString& keyPath, const QString& name, int def) const
{
    return m_ini.readInt(normalKeyPath(keyPath), valueKey(name), def);
}

bool SettingsStore::readBool(const QString& keyPath, const QString& name, bool def) const
{
    return m_ini.readBool(normalKeyPath(keyPath), valueKey(name), def);
}

void SettingsStore::writeString(const QString& keyPath, const QString& name, const QString& value)
{
    m_ini.writeString(normalKeyPath(keyPath), valueKey(name), value);
}

void SettingsStore::writeInt(const QString& keyPath, const QString& name, int value)
{
    m_ini.writeInt(normalKeyPath(keyPath), valueKey(name), value);
}

void SettingsStore::writeBool(const QString& keyPath, const QString& name, bool value)
{
    m_ini.writeBool(normalKeyPath(keyPath), valueKey(name), value);
}

void SettingsStore::createKey(const QString& keyPath)
{
    const QString k = normalKeyPath(keyPath);
    // The lambda returns whether it changed the document; an existing section is left as it is.
    m_ini.update([&](IniFile::Document& doc) {
        if (doc.find(k))
            return false;
        doc.ensure(k);
        return true;
    });
}

void SettingsStore::deleteValue(const QString& keyPath, const QString& name)
{
    m_ini.deleteKey(normalKeyPath(keyPath), valueKey(name));
}

void SettingsStore::deleteKey(const QString& keyPath)
{
    const QString k = normalKeyPath(keyPath);
    if (k.isEmpty())
        return; // never the whole store by accident
    m_ini.update([&](IniFile::Document& doc) {
        return doc.sections.removeIf([&](const IniFile::Section& s) {
            return s.name.compare(k, Qt::CaseInsensitive) == 0 || isBelow(s.name, k);
        }) > 0;
    });
}

QStringList SettingsStore::subKeys(const QString& keyPath) const
{
    const QString k = normalKeyPath(keyPath);
    QStringList out;
    for (const QString& s : m_ini.sections()) {
        QString rest;
        if (k.isEmpty())
            rest = normalKeyPath(s);
        else if (isBelow(s, k))
            rest = s.mid(k.size() + 1);
        else
            continue;
        // Only the first part of the remainder counts, so "HKLM\A\211" and "HKLM\A\211\X" give
        // "211" once below "HKLM\A", in the spelling met first.
        const QString child = rest.section(u'\\', 0, 0);
        if (!child.isEmpty() && !out.contains(child, Qt::CaseInsensitive))
            out << child;
    }
    return out;
}

QStringList SettingsStore::valueNames(const QString& keyPath) const
{
    QStringList names = m_ini.keys(normalKeyPath(keyPath));
    // Turns "@" back into the empty name, the reverse of valueKey, so that a listed name can be
    // passed straight to the read methods.
    for (QString& n : names)
        if (n == QLatin1String("@"))
            n.clear();
    return names;
}

void SettingsStore::writeProtected(const QString& keyPath, const QString& name, const QString& clear)
{
    // The key file follows this store's own path; readProtected must pick it the same way or the
    // value cannot be opened.
    writeString(keyPath, name, ProtectedValue::protect(clear, ProtectedValue::keyFilePathFor(path())));
}

QString SettingsStore::readProtected(const QString& keyPath, const QString& name, const QString& def) const
{
    // The default stands in only for a missing value. One that is present but cannot be opened
    // throws from unprotect instead of passing for unset.
    const auto stored = m_ini.value(normalKeyPath(keyPath), valueKey(name));
    if (!stored)
        return def;
    return ProtectedValue::unprotect(*stored, ProtectedValue::keyFilePathFor(path()));
}
