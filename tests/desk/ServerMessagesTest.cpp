// What the operator reads for a failed call: memberhub's and the connection's
// English texts in Chinese, the desk's own Chinese texts as they are.
#include "ServerMessages.h"

#include <gtest/gtest.h>

TEST(ServerMessages, TheServersAndTheConnectionsTextsReadInChinese)
{
    struct Case {
        const char* message;
        const char* shown;
    };
    const Case cases[] = {
        {"The connection to the server was lost", "与服务器的连接已断开，请检查网络后重试"},
        {"The server did not answer in time", "服务器没有及时响应，请稍后重试"},
        {"Connection refused", "无法连接到服务器，请检查服务器地址、端口和网络"},
        {"not authorized", "服务器不允许执行该语句"},
        {"Jet SQL: external database reference [x.mdb] is not supported", "语句中有系统不支持的 SQL 写法"},
        {"TRANSFORM ... PIVOT (crosstab) is not supported", "语句中有系统不支持的 SQL 写法"},
        {"Jet SQL: unsupported function 'DLookup'", "语句中有系统不支持的 SQL 写法"},
        // A pattern's unclosed list and a statement's syntax error each say what they are.
        {"Jet SQL: invalid LIKE pattern (unterminated '[')", "LIKE 条件的匹配模式有错误：“[”没有对应的“]”"},
        {"Jet SQL: LIKE pattern 'a[bc' has an unterminated '['", "LIKE 条件的匹配模式有错误：“[”没有对应的“]”"},
        {"Jet SQL: expected 'FROM' but found 'form'", "SQL 语句有语法错误"},
        {"Jet SQL: unexpected ')'", "SQL 语句有语法错误"},
        {"Jet SQL: unexpected end of statement", "SQL 语句有语法错误"},
        {"Jet SQL: unterminated string at position 8 in \"select 'a\"", "SQL 语句有语法错误"},
        {"Jet SQL: unexpected character '{' at position 8 in \"select {\"", "SQL 语句有语法错误"},
        {"Jet SQL: function 'Mid' takes 2 to 3 argument(s), not 1", "SQL 语句有语法错误"},
        {"no such table: P_Nothing", "表不存在：P_Nothing"},
        {"no such column: VIPMony", "字段不存在：VIPMony"},
        {"near \"form\": syntax error", "SQL 语句有语法错误（在“form”附近）"},
        {"The result is too large for one data packet; narrow the query", "查询结果太大，请缩小查询范围"},
        {"Provider not found: DPSQL9", "服务器上没有数据提供者：DPSQL9"},
        {"'abc' is not a valid integer value", "“abc”不是有效的整数"},
        {"Something nobody wrote down", "操作失败，详细信息已记入错误日志（errorlog.ini）"},
        // The desk's own texts and a check's Chinese first column stay.
        {"卡号 V001 已被使用", "卡号 V001 已被使用"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ServerMessages::operatorText(QString::fromUtf8(c.message)), QString::fromUtf8(c.shown)) << c.message;
}
