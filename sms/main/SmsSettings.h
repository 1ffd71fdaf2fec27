#pragma once
// SMSSet.ini beside smsburst: the modem ([Set]: Com, BoTe, SMSZX), the data
// source ([DBType] Type), the import statements ([DBSQL1..3] SQL), the last
// reference of a long message ([Modem] Reference) and, for this platform,
// where the COM names lead ([Ports] COM1..COM13, by default
// /dev/ttyS0../dev/ttyS12).
#include <QString>
#include <QStringList>
#include <stdexcept>

namespace SmsSettings {

inline const QString FileName = QStringLiteral("SMSSet.ini");

// "<program folder>/SMSSet.ini".
QString path();
bool exists();

struct ModemSet {
    QString com;     // "COM1".."COM13" or a device path
    QString baud;    // "9600"
    QString centre;  // SMS centre number
    bool operator==(const ModemSet&) const = default;
};
ModemSet ReadModemSet();
// Writes [Set]; throws std::runtime_error when the file cannot be written.
// The file it creates (a first start) also gets the data source of the
// account set ([DBType] Type 0) and its members' import ([DBSQL1]).
void WriteModemSet(const ModemSet& set);

// The reference for the parts of the next long message: one more than the
// last one kept in [Modem] Reference (wrapping after 255), kept there in
// turn. Without SMSSet.ini, or when it cannot be written, a random one.
quint8 NextConcatReference();

// The members of an account set as import rows (memberhub, another
// application server and an SQL Server account set all hold P_VIP).
inline const QString MemberImportStatement =
    QStringLiteral("select P_VIP as CID, VIPName as CName, VIPType as CType, VIPSex as CSex, VIPMobile as CTel, "
                   "VIPRemark as CRemark from P_VIP");

// The COM names of the settings dialog and the baud rates it offers.
QStringList ComNames();
QStringList BaudRates();

// "COM3" -> [Ports] COM3 of SMSSet.ini, default "/dev/ttyS2"; a text holding
// '/' is a path already; anything else gives "".
QString DevicePath(const QString& port);

// A setting that should be a whole number and is not; the text names the
// setting, in Chinese, as the operator sees it.
class ConversionError : public std::runtime_error {
public:
    ConversionError(const QString& what, const QString& text);
};
// [DBType] Type as an integer; empty or missing = 0; throws ConversionError.
int DataSourceKind();
// Whole number or ConversionError: `what` names the setting
// ("数据源类型（DBType/Type）“abc”不是有效的整数", "…为空，不是有效的整数").
int ToInt(const QString& text, const QString& what);

// [DBSQL1], [DBSQL2], [DBSQL3] key SQL in that order, empty ones left out.
QStringList ImportStatements();

} // namespace SmsSettings
