/*
 * Reads and writes the program's ini file and converts its texts into the values the dialog, the
 * modem and the data source need. No setting is cached: the functions go back to the file at
 * path(), so a change takes effect at the next call. Text that is no number is treated in two
 * ways: ToInt throws ConversionError, while NextConcatReference falls back to a random value.
 */
#include "SmsSettings.h"

#include "IniFile.h"
#include "ProgramFolder.h"

#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

namespace SmsSettings {

namespace {
const QString SetSection = QStringLiteral("Set");
}

QString path()
{
    return ProgramFolder::file(FileName);
}

bool exists()
{
    return QFileInfo(path()).isFile();
}

ModemSet ReadModemSet()
{
    const IniFile ini(path());
    return ModemSet{ini.readString(SetSection, QStringLiteral("Com")), ini.readString(SetSection, QStringLiteral("BoTe")),
                    ini.readString(SetSection, QStringLiteral("SMSZX"))};
}

void WriteModemSet(const ModemSet& set)
{
    // The file a first start creates also says where the contacts come
    // from, so "从系统中导入" works without editing it by hand.
    const bool first = !exists();
    // Whether the file exists has to be asked before this update, which creates it. A file already
    // present keeps its own source type and statements.
    IniFile ini(path());
    ini.update([&](IniFile::Document& doc) {
        IniFile::Section& s = doc.ensure(SetSection);
        s.set(QStringLiteral("Com"), set.com);
        s.set(QStringLiteral("BoTe"), set.baud);
        s.set(QStringLiteral("SMSZX"), set.centre);
        if (first) {
            doc.ensure(QStringLiteral("DBType")).set(QStringLiteral("Type"), QStringLiteral("0"));
            doc.ensure(QStringLiteral("DBSQL1")).set(QStringLiteral("SQL"), MemberImportStatement);
        }
        return true;
    });
}

quint8 NextConcatReference()
{
    const quint8 drawn = quint8(QRandomGenerator::system()->bounded(256));
    // Without a file nothing is stored. Creating it here would make WriteModemSet take it for an
    // existing one and leave out the first-start entries.
    if (!exists())
        return drawn;
    quint8 next = drawn;
    try {
        IniFile(path()).update([&](IniFile::Document& doc) {
            IniFile::Section& s = doc.ensure(QStringLiteral("Modem"));
            const IniFile::Entry* last = s.find(QStringLiteral("Reference"));
            bool ok = false;
            const int n = last ? last->value.trimmed().toInt(&ok) : -1;
            // Counts on from the stored value and wraps in 8 bits: 41 gives 42, 255 gives 0. A
            // missing entry, or one such as "300", gives the drawn number.
            next = ok && n >= 0 && n <= 255 ? quint8(n + 1) : drawn;
            s.set(QStringLiteral("Reference"), QString::number(next));
            return true;
        });
    } catch (const std::exception&) {
        next = drawn;   // a read-only folder: a random reference still differs from the last run's
    }
    return next;
}

QStringList ComNames()
{
    QStringList names;
    // The upper limit matches the one in DevicePath; raising only one of them would offer ports
    // that do not resolve, or hide ports that do.
    for (int i = 1; i <= 13; ++i)
        names << QStringLiteral("COM%1").arg(i);
    return names;
}

QStringList BaudRates()
{
    return {QStringLiteral("2400"), QStringLiteral("4800"), QStringLiteral("7200"),
            QStringLiteral("9600"), QStringLiteral("14400"), QStringLiteral("19200")};
}

// Text with a slash is taken as a device path as it stands. Otherwise "com3" becomes the key COM3,
// looked up in [Ports] with /dev/ttyS2 as default, since the device numbers start at 0. COM0,
// COM14 or any other name gives an empty string.
QString DevicePath(const QString& port)
{
    const QString name = port.trimmed();
    if (name.contains(QLatin1Char('/')))
        return name;
    static const QRegularExpression com(QStringLiteral("^COM([0-9]{1,2})$"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = com.match(name);
    if (!m.hasMatch())
        return QString();
    const int n = m.captured(1).toInt();
    if (n < 1 || n > 13)
        return QString();
    const QString key = QStringLiteral("COM%1").arg(n);
    return IniFile(path()).readString(QStringLiteral("Ports"), key, QStringLiteral("/dev/ttyS%1").arg(n - 1)).trimmed();
}

ConversionError::ConversionError(const QString& what, const QString& text)
    : std::runtime_error((text.trimmed().isEmpty() ? QStringLiteral("%1为空，不是有效的整数").arg(what)
                                                   : QStringLiteral("%1“%2”不是有效的整数").arg(what, text))
                             .toStdString())
{
}

// Surrounding spaces are allowed, so " 12 " gives 12, while "12a" or an empty text throws with
// `what` naming the setting.
int ToInt(const QString& text, const QString& what)
{
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    if (!ok)
        throw ConversionError(what, text);
    return n;
}

int DataSourceKind()
{
    const QString type = IniFile(path()).readString(QStringLiteral("DBType"), QStringLiteral("Type"));
    // A missing or blank type means kind 0. The range is not checked here; ConnectDataSource
    // handles numbers it has no source for.
    return type.trimmed().isEmpty() ? 0 : ToInt(type, QStringLiteral("数据源类型（DBType/Type）"));
}

QStringList ImportStatements()
{
    const IniFile ini(path());
    QStringList out;
    for (int i = 1; i <= 3; ++i) {
        const QString sql = ini.readString(QStringLiteral("DBSQL%1").arg(i), QStringLiteral("SQL"));
        // Blank statements are skipped, so a position in the list is not the section number: with
        // DBSQL2 blank, the statement of DBSQL3 comes second.
        if (!sql.trimmed().isEmpty())
            out << sql;
    }
    return out;
}

} // namespace SmsSettings
