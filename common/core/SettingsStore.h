#pragma once
// The settings store that stands for the Windows registry: one INI-format file
// per machine shared by the three programs. A section is named by its full key
// path, "HKLM\SOFTWARE\Kelta\Net", "HKLM\SOFTWARE\Stelcor\Socket Server\211",
// "HKCR\CLSID\{...}". Key paths compare case-insensitively. Its path comes
// from the environment variable MEMBER_REGISTRY, else
// $XDG_CONFIG_HOME/memberhub/registry.ini (~/.config/...).
#include "IniFile.h"

#include <QString>
#include <QStringList>
#include <optional>

class SettingsStore {
public:
    static QString defaultPath();
    // The machine's store (MEMBER_REGISTRY or the default path).
    static SettingsStore machine();
    explicit SettingsStore(QString path);

    const QString& path() const { return m_ini.path(); }

    bool keyExists(const QString& keyPath) const;
    bool valueExists(const QString& keyPath, const QString& name) const;
    QString readString(const QString& keyPath, const QString& name, const QString& def = QString()) const;
    int readInt(const QString& keyPath, const QString& name, int def = 0) const;
    bool readBool(const QString& keyPath, const QString& name, bool def = false) const;

    void writeString(const QString& keyPath, const QString& name, const QString& value);
    void writeInt(const QString& keyPath, const QString& name, int value);
    void writeBool(const QString& keyPath, const QString& name, bool value);
    // Creates an empty key (a section with no value) when missing.
    void createKey(const QString& keyPath);
    void deleteValue(const QString& keyPath, const QString& name);
    // Deletes the key and every key below it.
    void deleteKey(const QString& keyPath);

    // Names of the keys directly below keyPath ("211", "3000" below
    // "HKLM\SOFTWARE\Stelcor\Socket Server"), in file order.
    QStringList subKeys(const QString& keyPath) const;
    QStringList valueNames(const QString& keyPath) const;

    // Protected values (passwords the programs must read back): see ProtectedValue.
    void writeProtected(const QString& keyPath, const QString& name, const QString& clear);
    QString readProtected(const QString& keyPath, const QString& name, const QString& def = QString()) const;

private:
    IniFile m_ini;
};

// Key paths used by more than one program.
namespace RegKeys {
inline const QString Net = QStringLiteral("HKLM\\SOFTWARE\\Kelta\\Net");
inline const QString Kv = QStringLiteral("HKLM\\SOFTWARE\\Microsoft\\kv");
inline const QString SocketServer = QStringLiteral("HKLM\\SOFTWARE\\Stelcor\\Socket Server");
inline const QString Run = QStringLiteral("HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
// The site's connection key: memberhub's own (below SocketServer) and a
// desk's copy of it (below Net); both stored protected.
inline const QString ServerKeyValue = QStringLiteral("ConnectionKey");
inline const QString DeskKeyValue = QStringLiteral("QXFBKey");
}
