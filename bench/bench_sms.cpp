// smsburst figures:
//  1. 1,000 contacts sent through the sending window to a fake modem on a
//     pseudo-terminal that answers at once, beside the same 1,000 messages
//     given to the modem layer directly: the difference per message is what
//     the window's loop (contact read, text, wait, log row, list line) adds.
//  2. 100,000 members imported from a real memberhub (fetch through DPSQL,
//     then the import into MClient), beside the import of the same rows
//     already in memory.
#include "ContactImport.h"
#include "FrMian.h"
#include "FrmADDNum.h"
#include "FrmSend.h"
#include "SmsContacts.h"
#include "SmsUi.h"
#include "SqliteDb.h"
#include "support/FakeModemFixture.h"
#include "support/SmsFixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <cstdio>

namespace {

void sendBench()
{
    constexpr int N = 1000;
    FakeModem modem;
    SmsFolder folder;
    folder.ini(QStringLiteral("Set"), QStringLiteral("Com"), modem.devicePath());
    folder.ini(QStringLiteral("Set"), QStringLiteral("BoTe"), QStringLiteral("115200"));
    folder.ini(QStringLiteral("Set"), QStringLiteral("SMSZX"), QStringLiteral("+8613800100500"));
    {
        SqliteDb db(folder.dir().file(QStringLiteral("Data/Mobile.db")));
        SqliteTransaction tx(db);
        for (int i = 0; i < N; ++i)
            db.execute(QStringLiteral("insert into MClient (CID, CName, CSex, CTel) values (?, ?, ?, ?)"),
                       {Value(QString::number(i)), Value(QStringLiteral("会员%1").arg(i)), Value(i % 2 ? QStringLiteral("男") : QStringLiteral("女")),
                        Value(QStringLiteral("138%1").arg(i, 8, 10, QLatin1Char('0')))});
        tx.commit();
    }
    TFrMian main;
    main.show();
    (void)QTest::qWaitFor([&] { return main.startupFinished(); }, 10000);
    if (!main.modemConnected()) {
        std::puts("send: modem not connected");
        return;
    }

    // The modem layer alone.
    // The layer alone: one message at a time, as the window sends them.
    int results = 0;
    QEventLoop loop;
    auto counter = QObject::connect(main.Corvane1, &TCorvane::OnSendMessageResult, &main, [&] {
        ++results;
        loop.quit();
    });
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < N; ++i) {
        main.Corvane1->SendTextMessage(QStringLiteral("138%1").arg(i, 8, 10, QLatin1Char('0')), QStringLiteral("会员您好 周末八折"), 0);
        if (results <= i)
            loop.exec();
    }
    const double modemOnly = double(t.nsecsElapsed()) / 1e6;
    QObject::disconnect(counter);

    main.actSend->trigger();
    TFrmSend* w = main.sendWindow();
    w->SMS->setPlainText(QStringLiteral("周末八折"));
    t.restart();
    w->btnSend->click();
    const double window = double(t.nsecsElapsed()) / 1e6;
    std::printf("send %d messages: window loop %.0f ms (%.3f ms/message), modem layer alone %.0f ms (%.3f ms/message), "
                "added by the program %.3f ms/message\n",
                N, window, window / N, modemOnly, modemOnly / N, (window - modemOnly) / N);
}

void importBench()
{
    constexpr int N = 100000;
    HubServer hub([](SqliteDb& db) {
        SqliteTransaction tx(db);
        SqliteStatement st = db.prepare(QStringLiteral(
            "insert into P_VIP (P_VIP, VIPName, VIPType, VIPSex, VIPMobile, VIPRemark) values (?, ?, '储值卡', ?, ?, '')"));
        for (int i = 0; i < N; ++i) {
            st.reset();
            st.bindAll({Value(QStringLiteral("V%1").arg(i, 6, 10, QLatin1Char('0'))), Value(QStringLiteral("会员%1").arg(i)),
                        Value(i % 2 ? QStringLiteral("男") : QStringLiteral("女")), Value(QStringLiteral("139%1").arg(i, 8, 10, QLatin1Char('0')))});
            st.step();
        }
        tx.commit();
    });
    SmsFolder folder;
    folder.ini(QStringLiteral("DBType"), QStringLiteral("Type"), QStringLiteral("0"));
    folder.pointAt(hub.port());
    const QString sql = QStringLiteral("select P_VIP as CID, VIPName as CName, VIPType as CType, VIPSex as CSex, VIPMobile as CTel, "
                                       "VIPRemark as CRemark from P_VIP");
    folder.ini(QStringLiteral("DBSQL1"), QStringLiteral("SQL"), sql);
    TFrMian main;
    main.show();
    (void)QTest::qWaitFor([&] { return main.startupFinished(); }, 10000);
    if (!main.started()) {
        std::puts("import: start-up failed");
        return;
    }
    QElapsedTimer t;
    t.start();
    const std::vector<ImportRow> rows = FetchImportRows(main.Source, sql);
    const double fetch = double(t.nsecsElapsed()) / 1e6;

    // In memory: the same rows into an empty list.
    t.restart();
    {
        ContactImporter importer(main.ConLocal);
        for (const ImportRow& r : rows)
            importer.add(r.CID, r.CName, r.CType, r.CSex, r.CTel, r.CRemark);
    }
    const double inMemory = double(t.nsecsElapsed()) / 1e6;
    SmsContacts::DeleteAll(main.ConLocal, SmsContacts::SendTable);

    // The window's path: fetch, import grid, import with the gauge.
    TFrmADDNum dlg(main);
    t.restart();
    dlg.btnImport->click();
    const double window = double(t.nsecsElapsed()) / 1e6;
    const qint64 count = main.ConLocal.scalar(QStringLiteral("select count(*) from MClient")).toInt();
    std::printf("import %d members: through memberhub and the contact window %.0f ms (%lld contacts; target < 5000 ms); "
                "fetch alone %.0f ms; import of the fetched rows in-process %.0f ms\n",
                N, window, static_cast<long long>(count), fetch, inMemory);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    SmsUi::setMessageSink([](const QString& text, bool) {
        std::printf("message: %s\n", text.toUtf8().constData());
        return false;
    });
    sendBench();
    importBench();
    return 0;
}
