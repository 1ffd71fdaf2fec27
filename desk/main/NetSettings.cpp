/*
 * Moves the connection values between the settings store and a Form, and checks them before they
 * are saved. The chosen mode decides under which three value names the address, password and
 * company are kept, so Load, ApplyMode and Save share one lookup table. Client, port and key are
 * common to the modes. Validate only looks at the Form, so a caller runs it before Save, which
 * repeats just the mode check.
 */
#include "NetSettings.h"

#include "SettingsStore.h"

#include <stdexcept>

namespace NetSettings {

namespace {

struct ModeValues {
    QString server, password, company;
};

// An unknown or empty mode gives three empty names; callers test server for emptiness to detect
// that no mode is chosen.
ModeValues namesOf(const QString& mode)
{
    if (mode == QLatin1String("One"))
        return {QStringLiteral("QXoneFBServer"), QStringLiteral("QXoneFBPWD"), QStringLiteral("QXoneFBCompany")};
    if (mode == QLatin1String("Two"))
        return {QStringLiteral("QXtwoFBServer"), QStringLiteral("QXtwoFBPWD"), QStringLiteral("QXtwoFBCompany")};
    if (mode == QLatin1String("Three"))
        return {QStringLiteral("QXFBServer"), QStringLiteral("QXFBPWD"), QStringLiteral("QXFBCompany")};
    return {};
}

} // namespace

bool isProtectedValue(const QString& name)
{
    return name.compare(QLatin1String("QXoneFBPWD"), Qt::CaseInsensitive) == 0
        || name.compare(QLatin1String("QXtwoFBPWD"), Qt::CaseInsensitive) == 0
        || name.compare(QLatin1String("QXFBPWD"), Qt::CaseInsensitive) == 0
        || name.compare(Key, Qt::CaseInsensitive) == 0;
}

QString ReadNetSetting(const QString& name)
{
    try {
        const SettingsStore store = SettingsStore::machine();
        return isProtectedValue(name) ? store.readProtected(RegKeys::Net, name) : store.readString(RegKeys::Net, name);
    } catch (const std::exception&) {
        // A failed read looks the same as a missing value, so loading the form goes on with an
        // empty field.
        return QString();
    }
}

void WriteNetSetting(const QString& name, const QString& value)
{
    SettingsStore store = SettingsStore::machine();
    // An empty value is written plainly even under a protected name, so clearing a password
    // involves no encryption.
    if (isProtectedValue(name) && !value.isEmpty())
        store.writeProtected(RegKeys::Net, name, value);
    else
        store.writeString(RegKeys::Net, name, value);
}

Form Load()
{
    Form f;
    f.mode = ReadNetSetting(NetType);
    f.client = ReadNetSetting(Client);
    f.port = ReadNetSetting(Port);
    if (f.port.isEmpty())
        f.port = QStringLiteral("211");
    f.key = ReadNetSetting(Key);
    const ModeValues n = namesOf(f.mode);
    if (n.server.isEmpty()) {
        // A stored mode that is not in the table is dropped here, so the form shows none chosen;
        // client, port and key stay loaded.
        f.mode.clear();
        f.address = QStringLiteral("127.0.0.1");
        return f;
    }
    f.address = ReadNetSetting(n.server);
    f.password = ReadNetSetting(n.password);
    f.company = ReadNetSetting(n.company);
    return f;
}

void ApplyMode(Form& f, const QString& mode)
{
    f.mode = mode;
    if (mode == QLatin1String("One")) {
        f.address = QStringLiteral("127.0.0.1");
        f.password.clear();
        f.company.clear();
        return;
    }
    const ModeValues n = namesOf(mode);
    // For an unknown mode the three fields keep what they held, although f.mode has already
    // changed.
    if (n.server.isEmpty())
        return;
    f.address = ReadNetSetting(n.server);
    f.password = ReadNetSetting(n.password);
    f.company = ReadNetSetting(n.company);
}

quint16 PortNumber(const QString& text)
{
    bool ok = false;
    const int p = text.trimmed().toInt(&ok);
    // Surrounding blanks are accepted: " 211 " gives 211, while "70000" and "abc" give 0, which
    // Validate reads as invalid.
    return ok && p >= 1 && p <= 65535 ? quint16(p) : 0;
}

QString Validate(const Form& f, const Labels& labels)
{
    const QString ask = QStringLiteral("请输入");
    if (f.client.isEmpty())
        return QStringLiteral("请输入客户端编号");
    if (f.port.isEmpty())
        return ask + labels.port;
    if (f.address.isEmpty())
        return ask + labels.address;
    // Only this mode requires a password and company; the others may leave both empty.
    if (f.mode == QLatin1String("Three")) {
        if (f.password.isEmpty())
            return ask + labels.password;
        if (f.company.isEmpty())
            return ask + labels.company;
    }
    // A port that is no number would only fail at the next connection attempt.
    if (PortNumber(f.port) == 0)
        return labels.port + QStringLiteral("必须是 1 到 65535 之间的数字");
    if (f.client.size() > 3)
        return QStringLiteral("客户端编号最多 3 个字符");
    return QString();
}

void Save(const Form& f)
{
    const ModeValues n = namesOf(f.mode);
    // Checked before the first write, so a form without a valid mode changes nothing in the store.
    if (n.server.isEmpty())
        throw std::invalid_argument("no network mode chosen");
    WriteNetSetting(Client, f.client);
    WriteNetSetting(Port, f.port.trimmed());
    WriteNetSetting(n.server, f.address.trimmed());
    WriteNetSetting(n.password, f.password);
    WriteNetSetting(n.company, f.company);
    WriteNetSetting(Key, f.key);
    // The mode last: a write that fails before it leaves the old mode in force.
    WriteNetSetting(NetType, f.mode);
}

} // namespace NetSettings
