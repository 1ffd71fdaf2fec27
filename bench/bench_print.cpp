// The print engine with the shipped templates over client data sets that
// come through the hub's listener (a temporary account set with the bill's
// lines, served on 127.0.0.1 in this process):
//  - a 1,000-line bill on A4 (rep/883002/A4账单.mpt): prepare, PDF, paint;
//  - a 30-line bill on an 80 mm roll (rep/883002/小票80mm.mpt): prepare, PDF;
//  - a template written against the engine: totals (SUM) in the data band on
//    every one of the 1,000 lines, and a sum inside a sum (refused: shown
//    empty); beside it the same totals added straight over the data set.
// "prepare" is the layout that preview, printer and PDF share. Each prepare
// runs several times; the minimum and the median are printed. Prints
// figures; it is not a test.
//
//   bench_print [lines] [receipt lines] [repeats]
#include "BenchHubSupport.h"
#include "ClientDataSet.h"
#include "QuoletPublic.h"
#include "RemoteConnection.h"
#include "SqliteDb.h"
#include "Template.h"
#include "print/PrintEngine.h"
#include "print/ReportVariables.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

// Both ends use this one value: the hub is started with it and the client connection gets it
// before it opens.
const QByteArray BenchKey = QByteArrayLiteral("bench-print-connection-key-0123456789abcdef");

// UTF-8 bytes, turned into QStrings where they are bound. The filling loop picks one with i % 10,
// so a change in the number of entries needs the same change there.
const char* const Items[] = {"洗发", "剪发", "烫发", "染发", "护理", "按摩", "面膜", "修眉", "美甲", "足浴"};

// Bill B1000 with `lines` lines and bill B30 with `receiptLines` lines.
void buildAccountSet(const QString& path, int lines, int receiptLines)
{
    // The tables have to exist before the INSERT below can be prepared against them.
    Schema::buildTemplate(path);
    SqliteDb db(path);
    // One transaction spans both bills, so SQLite commits once and not once for each row.
    SqliteTransaction tx(db);
    SqliteStatement st = db.prepare(QStringLiteral(
        "INSERT INTO D_YW (YID,G_ID,G_Name,Amount,YPrice,DisCount,Total,YDate,Operator,P_VIP,VIPName) "
        "VALUES (?,?,?,?,?,?,?,?,?,?,?)"));
    const QDateTime when(QDate(2026, 12, 17), QTime(10, 11, 12));
    auto add = [&](const QString& bill, int n) {
        for (int i = 0; i < n; ++i) {
            const Currency price = Currency::fromUnits(std::int64_t(100000 + (i * 7919) % 900000));
            const Currency amount = Currency::fromInt(1 + i % 3);
            // SQLite takes new bindings only on a statement that has been reset after its last
            // step.
            st.reset();
            st.bindAll({bill, QStringLiteral("X%1").arg(i % 100, 3, 10, QLatin1Char('0')),
                        QString::fromUtf8(Items[i % 10]), amount, price, Currency::fromInt(1), price * amount, when,
                        QStringLiteral("张三"), QStringLiteral("8001"), QStringLiteral("李四")});
            st.step();
        }
    };
    add(QStringLiteral("B1000"), lines);
    add(QStringLiteral("B30"), receiptLines);
    tx.commit();
}

double ms(const QElapsedTimer& t)
{
    // Taken from nanoseconds because elapsed() gives whole milliseconds, which would flatten the
    // short steps to 0 or 1.
    return double(t.nsecsElapsed()) / 1e6;
}

// Prepares `repeats` times; prints min and median; returns the last result.
Print::PreparedReport timedPrepare(const char* what, const Print::PrintEngine& e, int repeats, double target)
{
    // Needs at least one repeat, since the figures below read the front and the middle of this
    // list; main() raises the argument to 1 or more.
    std::vector<double> times;
    Print::PreparedReport r;
    for (int i = 0; i < repeats; ++i) {
        QElapsedTimer t;
        t.start();
        // The assignment is inside the timed span, so storing the result counts along with the
        // layout.
        r = e.prepare();
        times.push_back(ms(t));
    }
    std::sort(times.begin(), times.end());
    // The target is held against the median, not the minimum. With 15 repeats that is index 7, the
    // eighth fastest; with an even count it is the upper of the two middle values. A miss only
    // changes the printed word, not the exit code.
    std::printf("  %-44s min %8.2f ms   median %8.2f ms   (target < %.0f ms: %s)\n", what, times.front(),
                times[times.size() / 2], target, times[times.size() / 2] < target ? "met" : "MISSED");
    return r;
}

Print::PrintTemplate shipped(const char* relative)
{
    // The templates are read from the source tree whose path is compiled in, so that tree must
    // still be there when the benchmark runs.
    return Print::PrintTemplate::load(QStringLiteral(MEMBER_SOURCE_DIR "/desk/files/rep/") + QString::fromUtf8(relative));
}

} // namespace

int main(int argc, char** argv)
{
    // Qt reads this while the application object is constructed, so it must come first. It
    // replaces a value set by the caller, and no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // atoi gives 0 for text that is not a number, so such an argument ends up as 1, while a
    // missing one takes the default.
    const int lines = argc > 1 ? std::max(1, atoi(argv[1])) : 1000;
    const int receiptLines = argc > 2 ? std::max(1, atoi(argv[2])) : 30;
    const int repeats = argc > 3 ? std::max(1, atoi(argv[3])) : 15;

    try {
        // Declared before the hub and the connection, so it is destroyed after them and the folder
        // outlives everything that works in it.
        QTemporaryDir dir;
        // SQLite creates a database file but not the folder it lies in.
        if (!dir.isValid() || !QDir(dir.path()).mkpath(QStringLiteral("Data")))
            throw std::runtime_error("no temporary folder");
        std::printf("Print engine: a %d-line bill on A4 and a %d-line bill on an 80 mm roll, shipped templates,\n"
                    "data through the hub's listener on 127.0.0.1 (in this process) into client data sets\n\n",
                    lines, receiptLines);
        QElapsedTimer t;
        t.start();
        buildAccountSet(dir.filePath(QStringLiteral("Data/QXData.db")), lines, receiptLines);
        std::printf("  %-44s %8.1f ms (not the desk's cost)\n", "account set built", ms(t));

        HubThread hub(dir.path(), BenchKey);
        // The port is known only once the hub listens, so the client can be set up only after this
        // returns.
        const quint16 port = hub.startAndWait();
        RemoteConnection con;
        con.setHost(QStringLiteral("127.0.0.1"));
        con.setPort(port);
        con.setKey(BenchKey);
        con.open();

        // The company fields are filled before the report variables are made from this object; the
        // three engines below are given the same variables.
        TQuoletPublic& pub = golPub();
        pub.CompanyName = QStringLiteral("百合美容院");
        pub.CompanyTel = QStringLiteral("0571-88886666");
        const auto variables = ReportVariables::from(pub);

        // The condition matches no row, which yields the member columns with no member. It stands
        // in as CDVIP for all three reports.
        ClientDataSet vip(con, QStringLiteral("DPSQL"));
        vip.open(QStringLiteral("select * from P_VIP where 1<>1"));

        // ---- A4, 1,000 lines
        t.restart();
        ClientDataSet tcd(con, QStringLiteral("DPSQL"));
        tcd.open(QStringLiteral("select * from D_YW where YID = 'B1000' order by Aut_ID"));
        std::printf("  %-44s %8.1f ms (%d rows)\n", "fetch the A4 bill's lines", ms(t), tcd.recordCount());
        Print::PrintEngine a4;
        a4.setTemplate(shipped("883002/A4账单.mpt"));
        // The engine gets the addresses of the data sets, so they are declared before it and
        // outlive it.
        a4.setDataSets({{QStringLiteral("TCD"), &tcd}, {QStringLiteral("CDVIP"), &vip}});
        a4.setVariables(variables);
        const Print::PreparedReport r = timedPrepare("prepare A4 (1,000 lines)", a4, repeats, 1000);
        // Only the texts containing 页 are printed from the last page, which shows the page
        // numbering without the bill's lines.
        std::printf("  %-44s %zu pages, last page: %s\n", "result", r.pages.size(),
                    qPrintable(r.pages.back().texts().filter(QStringLiteral("页")).join(QLatin1Char(' '))));
        t.restart();
        const QString pdf = dir.filePath(QStringLiteral("a4.pdf"));
        Print::PrintEngine::writePdf(r, pdf);
        std::printf("  %-44s %8.1f ms (%lld bytes)\n", "write the A4 PDF", ms(t), QFileInfo(pdf).size());
        t.restart();
        // At 96 dpi an A4 sheet of 210 x 297 mm comes to about 794 x 1123 pixels.
        const QImage first = Print::PrintEngine::pageImage(r.pages.front(), 96);
        std::printf("  %-44s %8.1f ms (%dx%d)\n", "paint one A4 page at 96 dpi (preview)", ms(t), first.width(),
                    first.height());

        // ---- totals in the data band, 1,000 lines
        {
            Print::PrintTemplate sums;
            Print::PrintBand data;
            data.kind = Print::BandKind::MasterData;
            data.source = QStringLiteral("RMDSTCD");
            Print::PrintObject o;
            o.w = 180;
            // An engine that added up the rows afresh for each sum on each line would read 1,000 x
            // 1,000 rows per sum, and the time would show it. The data set is registered as TCD,
            // while the band and these expressions write RMDSTCD.
            o.text = QStringLiteral("[RMDSTCD.G_Name] [RMDSTCD.Total] [SUM(RMDSTCD.Total)] "
                                    "[SUM(RMDSTCD.Total * RMDSTCD.Amount)] [SUM(SUM(RMDSTCD.Total))] [SUM(SUM(SUM(RMDSTCD.Total)))]");
            data.objects.push_back(o);
            sums.bands.push_back(data);
            Print::PrintEngine e;
            e.setTemplate(sums);
            e.setDataSets({{QStringLiteral("TCD"), &tcd}, {QStringLiteral("CDVIP"), &vip}});
            e.setVariables(variables);
            std::printf("\n");
            const Print::PreparedReport sr = timedPrepare("prepare totals in the data band (1,000 lines)", e, repeats, 1000);
            t.restart();
            Currency total, weighted;
            // The columns are looked up once, outside the loop, so the anchor measures reading and
            // adding, not a search by name for each row.
            const int totalField = tcd.fieldIndex(QStringLiteral("Total"));
            const int amountField = tcd.fieldIndex(QStringLiteral("Amount"));
            for (int row = 0; row < tcd.recordCount(); ++row) {
                total = total + tcd.valueAt(row, totalField).toCurrency();
                weighted = weighted + tcd.valueAt(row, totalField).toCurrency() * tcd.valueAt(row, amountField).toCurrency();
            }
            std::printf("  %-44s %8.3f ms (the two totals once, straight)\n", "anchor: sums over the data set", ms(t));
            std::printf("  %-44s %zu pages, first line: %s\n", "result", sr.pages.size(),
                        qPrintable(sr.pages.front().texts().value(0)));
        }

        // ---- 80 mm roll, 30 lines
        t.restart();
        ClientDataSet tcd30(con, QStringLiteral("DPSQL"));
        tcd30.open(QStringLiteral("select * from D_YW where YID = 'B30' order by Aut_ID"));
        std::printf("\n  %-44s %8.1f ms (%d rows)\n", "fetch the receipt's lines", ms(t), tcd30.recordCount());
        Print::PrintEngine roll;
        roll.setTemplate(shipped("883002/小票80mm.mpt"));
        roll.setDataSets({{QStringLiteral("TCD"), &tcd30}, {QStringLiteral("CDVIP"), &vip}});
        roll.setVariables(variables);
        // Four times the repeats, 60 by default, because a single short layout is easily disturbed
        // by other load; the median is then the 31st fastest.
        const Print::PreparedReport rr = timedPrepare("prepare 80 mm receipt (30 lines)", roll, repeats * 4, 50);
        std::printf("  %-44s %zu page, %.0f x %.0f mm\n", "result", rr.pages.size(), rr.pages[0].size.width(),
                    rr.pages[0].size.height());
        t.restart();
        const QString rollPdf = dir.filePath(QStringLiteral("roll.pdf"));
        Print::PrintEngine::writePdf(rr, rollPdf);
        std::printf("  %-44s %8.1f ms (%lld bytes)\n", "write the receipt PDF", ms(t), QFileInfo(rollPdf).size());
        con.close();
    } catch (const std::exception& e) {
        // The objects of the try block are already destroyed here, so the hub, the connection and
        // the temporary folder are gone before the message is printed.
        std::fprintf(stderr, "bench_print: %s\n", e.what());
        return 1;
    }
    return 0;
}
