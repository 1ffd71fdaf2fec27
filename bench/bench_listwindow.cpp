// Loads 100,000 rows into a list grid (model/view, footers, ledger column),
// paints it, sorts by a money column and by a Chinese text column, and prints
// the time of each step and the resident memory (VmRSS). Prints figures; it
// is not a test.
#include "ListGrid.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QPixmap>
#include <cstdio>

namespace {

long vmRssKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

Wire::FieldMeta field(const char* name, FieldType t)
{
    Wire::FieldMeta f;
    f.name = QString::fromLatin1(name);
    f.type = t;
    return f;
}

void report(const char* step, QElapsedTimer& t)
{
    std::printf("%-34s %8.1f ms   VmRSS %8ld kB\n", step, double(t.nsecsElapsed()) / 1e6, vmRssKb());
    t.restart();
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
    std::printf("list window, %d rows\n", rows);
    std::printf("%-34s %8s      VmRSS %8ld kB\n", "start", "", vmRssKb());

    static const char* family[] = {"张", "李", "王", "赵", "陈", "刘", "杨", "黄", "周", "吴", "阿", "孙"};
    static const char* given[] = {"伟", "芳", "娜", "敏", "静", "丽", "强", "磊", "洋", "艳"};
    QElapsedTimer t;
    t.start();
    Wire::RowSet rs;
    rs.fields = {field("P_VIP", FieldType::Text), field("VIPName", FieldType::Text),
                 field("VIPMoney", FieldType::Currency), field("VIPRecord", FieldType::Integer),
                 field("JoinDate", FieldType::DateTime), field("VIPType", FieldType::Text)};
    rs.rows.reserve(std::size_t(rows));
    const QDateTime base(QDate(2020, 1, 1), QTime(9, 0));
    for (int i = 0; i < rows; ++i) {
        const QString name = QString::fromUtf8(family[(i * 7) % 12]) + QString::fromUtf8(given[(i * 13) % 10])
            + QString::fromUtf8(given[(i / 10) % 10]);
        rs.rows.push_back({Value(QStringLiteral("VIP%1").arg(i, 6, 10, QLatin1Char('0'))), Value(name),
                           Value(Currency::fromUnits(std::int64_t((i * 7919) % 2000000) - 500000)), Value(i % 500),
                           Value(base.addSecs(i * 600)), Value(i % 3 ? QStringLiteral("储值卡") : QStringLiteral("积分卡"))});
    }
    report("rows built", t);

    ListGrid grid;
    auto col = [](const char* f, const char* title, int w) {
        GridColumn c;
        c.field = QString::fromLatin1(f);
        c.title = QString::fromUtf8(title);
        c.width = w;
        return c;
    };
    GridColumn money = col("VIPMoney", "余额", 140);
    money.gridMoney = true;
    money.footer = GridColumn::Footer::Sum;
    GridColumn code = col("P_VIP", "卡号", 90);
    code.footer = GridColumn::Footer::Count;
    grid.setColumns({code, col("VIPName", "姓名", 80), money, col("VIPRecord", "积分", 60),
                     col("JoinDate", "入会日期", 140), col("VIPType", "卡类型", 80)});
    grid.resize(900, 600);
    grid.setSource(std::make_shared<RowSetSource>(std::move(rs)));
    report("model set", t);

    grid.show();
    QPixmap frame = grid.grab();
    report("first paint", t);

    std::printf("%-34s %s\n", "footer sum", qPrintable(grid.model()->footerText(2)));
    report("footers", t);

    grid.model()->toggleSort(2);
    grid.view()->viewport()->repaint();
    report("sort by money", t);

    grid.model()->toggleSort(2);
    report("sort by money, descending", t);

    grid.model()->toggleSort(1);
    grid.view()->viewport()->repaint();
    report("sort by name (pinyin)", t);
    std::printf("%-34s %s .. %s\n", "first/last name", qPrintable(grid.model()->cellValue(0, 1).toString()),
                qPrintable(grid.model()->cellValue(grid.model()->rowCount() - 1, 1).toString()));

    grid.view()->scrollToBottom();
    frame = grid.grab();
    report("scroll to the end and paint", t);

    grid.clearSort();
    report("clear sort", t);
    return 0;
}
