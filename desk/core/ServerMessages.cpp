/*
 * Translates failure messages for the operator and keeps the untranslated text for the log.
 * operatorText tries an ordered list of patterns and takes the first that matches, with a general
 * text as the last resort. show puts the result in the desk's message box and then hands the
 * original message to logDetail. Both use isChinese to decide whether a message needs translating
 * at all, so a text shown unchanged is not logged.
 */
#include "ServerMessages.h"

#include "ErrorLog.h"
#include "ProgramFolder.h"
#include "QuoletPublic.h"

#include <QDir>
#include <QRegularExpression>

namespace ServerMessages {

namespace {

// A message and its Chinese text; "%1" takes the first captured part (a
// table's or a column's name, which stays as the statement wrote it).
struct Known {
    // Searched for anywhere in the message unless it begins with ^, so "syntax error" also hits in
    // the middle of a longer text.
    QRegularExpression pattern;
    QString text;
};

// Order matters, because the first match wins: narrow patterns must stand before the broad ones
// that would also take their messages. "UNIQUE constraint failed: ..." has to come before the
// plain "constraint failed", and the detailed "Jet SQL: " entries before the bare prefix, or the
// operator would only see the vaguer text.
const std::vector<Known>& known()
{
    // Built on the first call and kept, so the expressions are not constructed again for each
    // failure.
    static const std::vector<Known> list = [] {
        const std::pair<const char*, const char*> rows[] = {
            // The connection.
            {R"(^The connection to the server was lost)", "与服务器的连接已断开，请检查网络后重试"},
            {R"(^The server did not answer in time)", "服务器没有及时响应，请稍后重试"},
            {R"(^Not connected to the server)", "没有连接到服务器"},
            {R"(^The server does not hold the connection key)", "服务器的连接密钥与本机不符"},
            {R"(^Connection refused: the connection key does not match)", "连接密钥不符，服务器拒绝连接"},
            {R"(^Connection key required)", "服务器要求先验证连接密钥"},
            {R"(^Unsupported protocol version)", "服务器不支持本程序的通讯协议版本"},
            {R"(^The call is too large for one data packet)", "要发送的数据太多，无法一次发送"},
            {R"(^Invalid data packet)", "收到的数据包无效，连接已断开"},
            {R"(^The call was cancelled)", "操作已取消"},
            {R"(^(Connection refused|Host not found|Network unreachable|Socket operation timed out|Connection timed out|No route to host|The remote host closed the connection))",
             "无法连接到服务器，请检查服务器地址、端口和网络"},
            // The server object and its statements.
            {R"(^Class not registered)", "服务器上的应用服务对象未注册"},
            {R"(^Provider not found: (.*))", "服务器上没有数据提供者：%1"},
            {R"(^not authorized)", "服务器不允许执行该语句"},
            // The translator's texts: a pattern, a syntax error, then what it does not take.
            {R"(^Jet SQL: (invalid LIKE pattern|LIKE pattern .*unterminated '\['))",
             "LIKE 条件的匹配模式有错误：“[”没有对应的“]”"},
            {R"(^Jet SQL: (expected |unexpected |unterminated |empty (name|statement)|malformed number|invalid date literal|FROM without a table|function '[^']*' (takes|needs)|TOP needs|'\*' is only allowed))",
             "SQL 语句有语法错误"},
            {R"(^Jet SQL: )", "语句中有系统不支持的 SQL 写法"},
            {R"(is not supported)", "语句中有系统不支持的 SQL 写法"},
            {R"(^no such table: (.*))", "表不存在：%1"},
            {R"(^no such column: (.*))", "字段不存在：%1"},
            {R"(^ambiguous column name: (.*))", "字段名不明确（多个表都有）：%1"},
            {R"re(^near "(.*)": syntax error)re", "SQL 语句有语法错误（在“%1”附近）"},
            {R"(syntax error)", "SQL 语句有语法错误"},
            {R"(^Only one statement per command text)", "一次只能执行一条 SQL 语句"},
            {R"(^The command text is empty)", "SQL 语句为空"},
            {R"(^The result is too large for one data packet)", "查询结果太大，请缩小查询范围"},
            {R"(^The result has too many rows)", "查询结果行数太多，请缩小查询范围"},
            {R"(^The server has no memory left)", "服务器暂时没有足够的内存，请稍后再试或缩小查询范围"},
            {R"(^The statement ran longer than)", "语句执行时间过长，已被服务器停止"},
            {R"(^The statement was stopped)", "语句已被服务器停止"},
            {R"(^string or blob too big)", "数据太长"},
            {R"(^database is locked|^database table is locked)", "数据库正忙，请稍后再试"},
            {R"(^UNIQUE constraint failed: (.*))", "数据重复：%1"},
            {R"(^NOT NULL constraint failed: (.*))", "必填内容为空：%1"},
            {R"(constraint failed)", "数据不符合要求，未保存"},
            // The desk's own few English texts.
            {R"(^'(.*)' is not a valid integer value)", "“%1”不是有效的整数"},
            {R"(^'(.*)' is not a valid port)", "“%1”不是有效的端口"},
            {R"(^No server address)", "没有填写服务器地址"},
            {R"(^member card not found)", "找不到该会员卡"},
            {R"(^The printer cannot be opened)", "打印机无法打开"},
            {R"(^(attempt to write a readonly database|disk I/O error|database disk image is malformed|unable to open database file))",
             "服务器无法读写帐套数据库，请联系管理员"},
        };
        std::vector<Known> out;
        for (const auto& [pattern, text] : rows)
            out.push_back({QRegularExpression(QString::fromUtf8(pattern)), QString::fromUtf8(text)});
        return out;
    }();
    return list;
}

} // namespace

// One Han character is enough, so a Chinese sentence that quotes an English table name counts as
// Chinese. Blank text also returns true: it is shown as it is and leaves no log entry.
bool isChinese(const QString& message)
{
    for (const QChar c : message)
        if (c.script() == QChar::Script_Han)
            return true;
    return message.trimmed().isEmpty();
}

QString operatorText(const QString& message)
{
    if (isChinese(message))
        return message;
    for (const Known& k : known()) {
        const QRegularExpressionMatch m = k.pattern.match(message);
        if (!m.hasMatch())
            continue;
        // Only texts with a placeholder go through arg, since QString::arg warns when there is
        // nothing to replace. For "no such table: D_YW" the capture is "D_YW" and the result
        // "表不存在：D_YW".
        return k.text.contains(QLatin1String("%1")) ? k.text.arg(m.captured(1).trimmed()) : k.text;
    }
    // This text sends the reader to the log, so a caller that uses operatorText without show must
    // call logDetail itself for the detail to be there.
    return QStringLiteral("操作失败，详细信息已记入错误日志（errorlog.ini）");
}

void logDetail(const QString& message)
{
    if (isChinese(message))
        return;
    // Falls back to the program folder while AppDir is empty, so failures before it is set are
    // logged too.
    const QString appDir = golPub().AppDir;
    const QString folder = appDir.isEmpty() ? ProgramFolder::path() : appDir;
    ErrorLog(QDir(folder).filePath(QStringLiteral("errorlog.ini")), QStringLiteral("PSetALog")).write(message);
}

void show(const QString& message)
{
    // The log entry follows once ShowText has returned, and it gets the original message rather
    // than the translation.
    golPub().ShowText(operatorText(message));
    logDetail(message);
}

} // namespace ServerMessages
