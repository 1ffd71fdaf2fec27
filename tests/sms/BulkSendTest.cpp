// Bulk sending end to end: the real windows, the modem layer and a fake
// modem on a pseudo-terminal; the send log, the templates and the contact
// windows over the real files; the import from a real memberhub.
#include "DateText.h"
#include "FastSms.h"
#include "SmsUi.h"
#include "FrMian.h"
#include "FrmADDNum.h"
#include "FrmFastSMS.h"
#include "FrmModemSet.h"
#include "FrmSend.h"
#include "FrmSendLog.h"
#include "IniFile.h"
#include "PgSchema.h"
#include "accountsets/AccountSetManager.h"
#include "PgServer.h"
#include "TestDir.h"
#include "SendLog.h"
#include "SmsContacts.h"
#include "SqliteDb.h"
#include "support/FakeModemFixture.h"
#include "support/SmsFixture.h"

#include "ContactModel.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QComboBox>
#include <QDateEdit>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QThread>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

// What one transmitted body says once decoded, so that tests compare readable text instead of hex.
struct Sent {
    QString phone;
    QString text;
};

// Phone number and UCS2 text of one SMS-SUBMIT body (hex), read field by field.
Sent decode(const QByteArray& hex)
{
    const QByteArray pdu = QByteArray::fromHex(hex);
    // The first byte is the length of the service-centre block that follows. A length of 0 leaves
    // the position at 1.
    int p = 1 + quint8(pdu.at(0));   // SMSC block
    // The flags are kept because two of them change the layout further on: 0x10 adds a validity
    // byte, 0x40 puts a header before the text.
    const quint8 first = quint8(pdu.at(p++));
    ++p;                              // message reference
    // Counts digits, not bytes. Two digits share a byte, so 11 digits take 6 bytes.
    const int digits = quint8(pdu.at(p++));
    ++p;                              // type of number
    QString phone;
    for (int i = 0; i < (digits + 1) / 2; ++i) {
        // The digits of a pair are stored swapped, the first in the low half. 13800000001 travels
        // as 31 08 00 00 00 F1; the F fills up the odd count and is dropped.
        const quint8 b = quint8(pdu.at(p++));
        phone += QChar('0' + (b & 0x0F));
        if ((b >> 4) != 0x0F)
            phone += QChar('0' + (b >> 4));
    }
    p += 2;                           // PID, DCS
    if (first & 0x10)
        ++p;                          // validity period
    // For UCS2 text this length is in bytes and includes the header, if there is one.
    const int udl = quint8(pdu.at(p++));
    QByteArray ud = pdu.mid(p, udl);
    // The parts of a long message carry such a header. Its first byte gives the length of the
    // rest, so one more than that is cut off; without this the header bytes would be read as
    // characters.
    if (first & 0x40)
        ud = ud.mid(1 + quint8(ud.at(0)));
    QString text;
    // Each character is two bytes, high byte first: 5F 20 becomes U+5F20, 张. The bound k + 1
    // leaves out a single byte at the end.
    for (int k = 0; k + 1 < ud.size(); k += 2)
        text += QChar(char16_t((quint8(ud.at(k)) << 8) | quint8(ud.at(k + 1))));
    return {phone, text};
}

// The columns of a log entry that a test can predict, so that a whole log can be compared with a
// fixed list.
struct LogRow {
    QString tel, content, status;
    // Comparing two vectors of rows in EXPECT_EQ needs this operator.
    bool operator==(const LogRow&) const = default;
};

// Keeps the order in which SendLog::All returns the entries, so the comparisons check the order of
// the log too.
std::vector<LogRow> logRows(const SqliteDb& db)
{
    std::vector<LogRow> out;
    for (const SendLogRow& r : SendLog::All(db))
        out.push_back({r.STel, r.SContent, r.SStatus});
    return out;
}

// Googletest finds this function by its name and argument type and uses it to print rows when a
// comparison fails. It has to stay in the same namespace as LogRow.
void PrintTo(const LogRow& r, std::ostream* os)
{
    *os << r.tel.toStdString() << "|" << r.content.toStdString() << "|" << r.status.toStdString();
}

// Everything one sending test needs. The constructor writes the settings and opens the contact
// database, addContact fills it, start brings up the real main window against the fake modem, and
// send runs one complete bulk send. Contacts and settings the windows should find at start have to
// be in place before start is called.
struct SenderUnderTest {
    explicit SenderUnderTest(ModemScript script = {}, int sendMs = 1000)
        : modem(std::make_unique<FakeModem>(std::move(script)))
    {
        // The device path takes the place of a port name, so the program opens the pseudo-terminal
        // as it would a real port.
        folder.ini(QStringLiteral("Set"), QStringLiteral("Com"), modem->devicePath());
        folder.ini(QStringLiteral("Set"), QStringLiteral("BoTe"), QStringLiteral("9600"));
        folder.ini(QStringLiteral("Set"), QStringLiteral("SMSZX"), QStringLiteral("+8613800100500"));
        // A connection of the test's own to the contact database, used to seed contacts and to
        // read the send log afterwards.
        mobile = SqliteDb(folder.dir().file(QStringLiteral("Data/Mobile.db")));
        // Short limits keep the tests for silent modems quick. They take effect in start, so a
        // test may still change them before that.
        timing.commandMs = 1500;
        timing.promptMs = 1500;
        timing.sendMs = sendMs;
    }
    // The contact's CID is made from the last four digits: 13800000005 becomes 0005. Tests that
    // put the same person into MNClient have to use that number.
    void addContact(const char* name, const char* sex, const char* tel, bool selected)
    {
        mobile.execute(QStringLiteral("insert into MClient (CID, CName, CType, CSex, CTel, isSel) values (?, ?, '储值卡', ?, ?, ?)"),
                       {Value(QString::fromLatin1(tel).right(4)), Value(QString::fromUtf8(name)), Value(QString::fromUtf8(sex)),
                        Value(QString::fromLatin1(tel)), Value(selected)});
    }
    TFrmSend& start()
    {
        main = std::make_unique<TFrMian>();
        // Set before the window is shown, so that the modem set-up during start already runs with
        // the short limits.
        main->Corvane1->setTiming(timing);
        main->show();
        // qWaitFor keeps the event loop running while it waits; a plain sleep would stop the
        // start-up from getting anywhere.
        EXPECT_TRUE(QTest::qWaitFor([&] { return main->startupFinished(); }, 10000));
        EXPECT_TRUE(main->modemConnected());
        main->actSend->trigger();
        // The window belongs to main, so the reference is good only as long as main lives.
        return *main->sendWindow();
    }
    void send(TFrmSend& w, const QString& text, bool salutation)
    {
        w.SMS->setPlainText(text);
        w.RBCH->setChecked(salutation);
        w.btnSend->click();   // returns when the loop is done
    }
    // One line per entry of the on-screen list, as "phone status", in display order.
    QStringList listLines(TFrmSend& w) const
    {
        QStringList out;
        for (int i = 0; i < w.ListViewLog->topLevelItemCount(); ++i)
            out << w.ListViewLog->topLevelItem(i)->text(0) + QLatin1Char(' ') + w.ListViewLog->topLevelItem(i)->text(1);
        return out;
    }

    // The order of these members matters. They are destroyed from the bottom up: first the main
    // window, which uses the modem and the files, then the database connection, then the folder
    // and last the modem.
    std::unique_ptr<FakeModem> modem;
    SmsFolder folder;
    SqliteDb mobile;
    TCorvane::Timing timing;
    std::unique_ptr<TFrMian> main;
};

const QString Text = QStringLiteral("周末会员日，全场八折");

} // namespace

TEST(SmsBulkSend, SelectedContactsGetTheirSalutationAndEveryResultIsLogged)
{
    ModemScript script;
    // The index counts bodies from 0, so the third message is the one the modem refuses. The error
    // answer has to end up as 失败 without stopping the run.
    script.onBody = [](int i, const QByteArray&) {
        return i == 2 ? QByteArray("\r\n+CMS ERROR: 500\r\n") : "\r\n+CMGS: " + QByteArray::number(i) + "\r\n\r\nOK\r\n";
    };
    SenderUnderTest t(script);
    t.addContact("张三", "男", "13800000001", true);
    t.addContact("李四", "女", "13800000002", true);
    t.addContact("王五", "", "13800000003", true);
    t.addContact("赵六", "男", "13800000004", false);
    t.addContact("钱七", "女", "13800000005", true);
    // Being in MNClient keeps a contact from being sent to, even one that is ticked.
    t.mobile.execute(QStringLiteral("insert into MNClient (CID, CName, CTel) values ('0005', '钱七', '13800000005')"));
    TFrmSend& w = t.start();
    // The window lists all five, including the contact not ticked and the one in the no-send
    // table; these are left out when sending.
    EXPECT_EQ(w.model->count(), 5);

    t.send(w, Text, true);

    const QList<QByteArray> bodies = t.modem->bodies();
    // Five contacts less 赵六, who is not ticked, and 钱七, who is in the no-send table. The assertion
    // also protects the indexing below.
    ASSERT_EQ(bodies.size(), 3);
    // The salutation follows the sex: 男 gives 先生, 女 gives 女士, and an empty one gives the name
    // alone.
    const Sent expected[] = {{QStringLiteral("13800000001"), QStringLiteral("张三先生您好 ") + Text},
                             {QStringLiteral("13800000002"), QStringLiteral("李四女士您好 ") + Text},
                             {QStringLiteral("13800000003"), QStringLiteral("王五您好 ") + Text}};
    for (int i = 0; i < 3; ++i) {
        const Sent s = decode(bodies.at(i));
        EXPECT_EQ(s.phone, expected[i].phone);
        EXPECT_EQ(s.text, expected[i].text);
    }
    // The log holds the text as sent, with the salutation, and not the text typed into the window.
    const std::vector<LogRow> want = {{expected[0].phone, expected[0].text, QStringLiteral("成功")},
                                      {expected[1].phone, expected[1].text, QStringLiteral("成功")},
                                      {expected[2].phone, expected[2].text, QStringLiteral("失败")}};
    EXPECT_EQ(logRows(t.mobile), want);
    EXPECT_EQ(t.listLines(w), (QStringList{QStringLiteral("13800000001 成功"), QStringLiteral("13800000002 成功"),
                                         QStringLiteral("13800000003 失败")}));
    // After the run the window is ready for another one: no send in progress, button enabled,
    // progress bar hidden.
    EXPECT_FALSE(t.main->sending());
    EXPECT_TRUE(w.btnSend->isEnabled());
    EXPECT_TRUE(w.gauge->isHidden());
}

TEST(SmsBulkSend, SelectAllDuringASendNeverSendsTwice)
{
    SenderUnderTest t;
    t.addContact("甲", "男", "13800000001", true);
    t.addContact("乙", "女", "13800000002", false);
    t.addContact("丙", "女", "13800000003", true);
    TFrmSend& w = t.start();
    bool clicked = false;
    // Runs on the first result only, in the middle of the run, because the flag is set before the
    // clicks. Passing the window as context ends the connection when the window goes.
    QObject::connect(t.main.get(), &TFrMian::sendResult, &w, [&] {
        if (!clicked) {
            clicked = true;
            // The operator ticks "全选" while the send waits: the list goes
            // back to its first contact, the send does not.
            w.RBAll->click();
            EXPECT_FALSE(w.btnSend->isEnabled());
            w.btnClose->click();
        }
    });
    t.send(w, QStringLiteral("hello"), false);
    QStringList phones;
    for (const QByteArray& b : t.modem->bodies())
        phones << decode(QByteArray(b)).phone;
    // 乙 was ticked by "全选" before the loop reached it, so it is sent to once.
    EXPECT_EQ(phones, (QStringList{QStringLiteral("13800000001"), QStringLiteral("13800000002"), QStringLiteral("13800000003")}));
    // Three contacts, three entries: going back to the start of the list did not log the first one
    // again.
    EXPECT_EQ(logRows(t.mobile).size(), 3u);
    EXPECT_TRUE(t.main->sendWindow() && t.main->sendWindow()->isVisible());   // "关闭" did nothing while sending
}

TEST(SmsBulkSend, ModemNotConnectedAndEmptyTextSendNothing)
{
    SenderUnderTest t;
    t.addContact("甲", "男", "13800000001", true);
    TFrmSend& w = t.start();
    // An empty text is passed over without a message, unlike the lost connection below.
    t.send(w, QString(), false);
    EXPECT_TRUE(t.folder.messages.isEmpty());
    t.modem.reset();   // unplugged
    // The loss is noticed some time after the terminal closes. Sending before that would test a
    // time-out instead of the refusal.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !t.main->modemConnected(); }, 5000));
    t.send(w, QStringLiteral("hello"), false);
    EXPECT_EQ(t.folder.messages, QStringList{QStringLiteral("设备连接失败，不可以发送短信！")});
    // Covers both attempts: neither the empty text nor the missing modem leaves an entry.
    EXPECT_TRUE(logRows(t.mobile).empty());
}

TEST(SmsBulkSend, AResultThatDoesNotComeInTimeIsLoggedAsFailedOnce)
{
    ModemScript script;
    // An empty answer means the modem took the first text but says nothing about it. The second
    // body, index 1, is confirmed as usual.
    script.onBody = [](int i, const QByteArray&) { return i == 0 ? QByteArray() : "\r\n+CMGS: 1\r\n\r\nOK\r\n"; };
    // The modem's own limit is longer than the window's: the window gives up first.
    SenderUnderTest t(script, 1500);
    t.addContact("甲", "男", "13800000001", true);
    TFrmSend& w = t.start();
    // 300 ms against the modem layer's 1500 ms. The wait of 1800 ms further down goes past that
    // second limit, so the late result has arrived by then.
    w.setResultLimit(300);
    t.send(w, QStringLiteral("hello"), false);
    const std::vector<LogRow> once = {{QStringLiteral("13800000001"), QStringLiteral("hello"), QStringLiteral("失败")}};
    EXPECT_EQ(logRows(t.mobile), once);
    // The modem's late time-out result is not logged a second time ...
    QTest::qWait(1800);
    EXPECT_EQ(logRows(t.mobile), once);
    EXPECT_EQ(t.listLines(w), QStringList{QStringLiteral("13800000001 失败")});
    // Its text had gone to the modem: it may have been sent.
    EXPECT_EQ(t.folder.errorLog(), QStringList{QStringLiteral("短信发送超时，记为失败（设备可能已发出）：13800000001")});
    // ... and the next send still goes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return t.main->Corvane1->pendingCount() == 0; }, 10000));
    // Back to a generous limit, so that the second send is decided by the modem's answer and not
    // by the clock.
    w.setResultLimit(10000);
    t.send(w, QStringLiteral("again"), false);
    // The size is asserted first because the next line reads the second entry.
    ASSERT_EQ(logRows(t.mobile).size(), 2u);
    EXPECT_EQ(logRows(t.mobile)[1].status, QStringLiteral("成功"));
}

namespace {

// A text of four parts, and a modem that confirms each part a while after it
// took it (as a network does for long messages).
QString fourParts()
{
    // 250 characters make four parts: a part of a long UCS2 message holds 67 characters, so three
    // parts reach 201 and four reach 268. Changing the length can change the number of parts that
    // the tests below count on.
    QString text;
    for (int i = 0; i < 250; ++i)
        text += QChar(0x4F1A + (i % 7));
    return text;
}

ModemScript slowConfirmations()
{
    ModemScript script;
    script.onBody = [](int i, const QByteArray&) {
        // Four parts at 250 ms each need about 1000 ms in all. The limits of the two tests below
        // are chosen around that figure.
        QThread::msleep(250);
        return "\r\n+CMGS: " + QByteArray::number(i + 1) + "\r\n\r\nOK\r\n";
    };
    return script;
}

} // namespace

// The wait for a result grows with the message's parts: a long message whose
// every part is confirmed within the allowance for a part is logged 成功.
TEST(SmsBulkSend, ALongMessageIsWaitedForPartByPart)
{
    SenderUnderTest t(slowConfirmations());
    t.addContact("甲", "男", "13800000001", true);
    TFrmSend& w = t.start();
    // 600 ms would be too short for the whole message, which takes about 1000 ms, but four times
    // 600 is 2400 ms. The test therefore fails if the wait stops growing with the number of parts.
    w.setResultLimit(600);   // per part
    const QString text = fourParts();
    t.send(w, text, false);
    // Four bodies went to the modem, yet the log and the list show a single entry with the whole
    // text.
    EXPECT_EQ(t.modem->bodies().size(), 4);
    EXPECT_EQ(logRows(t.mobile), (std::vector<LogRow>{{QStringLiteral("13800000001"), text, QStringLiteral("成功")}}));
    EXPECT_EQ(t.listLines(w), QStringList{QStringLiteral("13800000001 成功")});
    EXPECT_TRUE(t.folder.errorLog().isEmpty());
}

// A message the window gave up on that the modem then reports sent: its
// entry in the send log and in the list becomes 成功, and errorlog.ini says so.
TEST(SmsBulkSend, ALateSentResultTurnsTheEntryIntoSent)
{
    SenderUnderTest t(slowConfirmations());
    t.addContact("甲", "男", "13800000001", true);
    TFrmSend& w = t.start();
    // Four times 100 ms is 400 ms, well under the 1000 ms or so the confirmations take.
    w.setResultLimit(100);   // per part: gives up long before the modem is done
    const QString text = fourParts();
    t.send(w, text, false);
    // Checked as soon as the run returns, before the last confirmation is in, so the entry still
    // says 失败.
    EXPECT_EQ(logRows(t.mobile), (std::vector<LogRow>{{QStringLiteral("13800000001"), text, QStringLiteral("失败")}}));
    EXPECT_EQ(t.listLines(w), QStringList{QStringLiteral("13800000001 失败")});

    // Waits for both conditions: the modem layer has nothing left to do, and the list has been
    // changed as well.
    ASSERT_TRUE(QTest::qWaitFor([&] { return t.main->Corvane1->pendingCount() == 0 && t.listLines(w).first().endsWith(QStringLiteral("成功")); }, 10000));
    // Still one entry: the existing row was changed and no second one added.
    EXPECT_EQ(logRows(t.mobile), (std::vector<LogRow>{{QStringLiteral("13800000001"), text, QStringLiteral("成功")}}));
    EXPECT_EQ(t.listLines(w), QStringList{QStringLiteral("13800000001 成功")});
    // Both lines stay in errorlog.ini, the time-out and then the correction, so the change of
    // status can be followed later.
    EXPECT_EQ(t.folder.errorLog(), (QStringList{QStringLiteral("短信发送超时，记为失败（设备可能已发出）：13800000001"),
                                               QStringLiteral("短信超时后设备确认已发出，记录改为成功：13800000001")}));
}

// A modem that falls silent mid-run: the run ends after a few time-outs
// instead of one time limit per contact, says why, and logs every contact
// not sent as 失败; the time-outs and the loss are in errorlog.ini.
TEST(SmsBulkSend, AModemThatFallsSilentEndsTheRunWithTheReason)
{
    ModemScript script;
    script.silentFromCommand = 5;   // answers the set-up, then nothing
    SenderUnderTest t(script);
    // Four contacts, one more than the three unanswered commands that count as a lost connection,
    // so the run has to end before it has tried them all.
    for (const char* tel : {"13800000001", "13800000002", "13800000003", "13800000004"})
        t.addContact("甲", "男", tel, true);
    TFrmSend& w = t.start();
    t.send(w, QStringLiteral("hello"), false);

    // A single message for the whole run, not one per contact.
    ASSERT_EQ(t.folder.messages.size(), 1);
    EXPECT_EQ(t.folder.messages[0], QStringLiteral("设备连接中断，发送已停止，未发送的短信记为失败！\n设备连续3次无应答，视为已断开"));
    const std::vector<LogRow> rows = logRows(t.mobile);
    // All four are logged, but errorlog.ini below names only the first two. The others were given
    // up with the run and have no time-out of their own.
    ASSERT_EQ(rows.size(), 4u);
    for (const LogRow& r : rows)
        EXPECT_EQ(r.status, QStringLiteral("失败")) << r.tel.toStdString();
    EXPECT_FALSE(t.main->modemConnected());
    EXPECT_EQ(t.main->modemStatus(), QStringLiteral("设备连接失败!"));
    // The modem never asked for a text: no message can have gone out.
    EXPECT_EQ(t.folder.errorLog(), (QStringList{QStringLiteral("短信发送超时，记为失败（设备未接收短信内容，未发出）：13800000001"),
                                               QStringLiteral("设备连接中断：设备连续3次无应答，视为已断开"),
                                               QStringLiteral("短信发送超时，记为失败（设备未接收短信内容，未发出）：13800000002")}));
}

TEST(SmsBulkSend, TemplatesChosenSavedAndReloaded)
{
    SenderUnderTest t;
    TFrmSend& w = t.start();
    // The driver stands in for the user: it receives the dialog the window opens, works its
    // controls and returns the dialog's result.
    t.folder.driver = [](QDialog& d) {
        auto& f = dynamic_cast<TFrmFastSMS&>(d);
        const QStringList texts = {QStringLiteral("生日快乐\n万事如意"), QStringLiteral("第二条"), QStringLiteral("第三条")};
        for (const QString& s : texts) {
            f.edText->setPlainText(s);
            f.btnAdd->click();
        }
        // The fourth template has no type. It has to be saved and reloaded like the others.
        f.cbType->setCurrentText(QString());
        f.edText->setPlainText(QStringLiteral("无类型"));
        f.btnAdd->click();
        // Removes 第二条, the second of four. Three remain, with 无类型 last.
        f.list->topLevelItem(1)->setSelected(true);
        f.btnDelete->click();
        f.list->topLevelItem(0)->setSelected(true);
        f.btnChoose->click();
        // Returns the result that btnChoose left in the dialog, so the caller sees the choice as
        // if a user had made it.
        return d.result();
    };
    w.btnTemplate->click();
    EXPECT_EQ(w.SMS->toPlainText(), QStringLiteral("生日快乐\n万事如意"));
    // The text has 9 characters, but the title says 17: two for each of the eight Chinese
    // characters and one for the line break.
    EXPECT_EQ(w.smsGroup->title(), QStringLiteral("可输入50汉字，已输入17字"));
    const IniFile ini(t.folder.dir().file(QStringLiteral("FastSMS.ini")));
    // The sections are numbered without a gap after the deletion: 0, 1, 2 and not 0, 2, 3.
    EXPECT_EQ(ini.sections(), (QStringList{QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")}));

    // Starts at a value no list can have, so the check below fails if the dialog does not open at
    // all.
    int rows = -1;
    QString last;
    t.folder.driver = [&](QDialog& d) {
        auto& f = dynamic_cast<TFrmFastSMS&>(d);
        rows = f.list->topLevelItemCount();
        last = f.list->topLevelItem(rows - 1)->text(1);
        // 0 is QDialog::Rejected: the dialog is left without a choice.
        return 0;
    };
    w.btnTemplate->click();
    EXPECT_EQ(rows, 3);
    EXPECT_EQ(last, QStringLiteral("无类型"));
    EXPECT_EQ(w.SMS->toPlainText(), QStringLiteral("生日快乐\n万事如意"));   // nothing chosen: unchanged
}

TEST(SmsBulkSend, SendLogWindowFiltersWholeDaysExportsAndPrints)
{
    SenderUnderTest t;
    // Two entries on the day itself, at its first and last second, and one just outside on either
    // side.
    for (const char* at : {"2026-03-03 23:59:59", "2026-03-04 00:00:00", "2026-03-04 23:59:59", "2026-03-05 00:00:00"})
        SendLog::Append(t.mobile, QStringLiteral("13800000001"), QString::fromLatin1(at), *DateText::parse(QString::fromLatin1(at)),
                        SendLog::Sent);
    t.start();
    const QString exportBase = t.folder.dir().file(QStringLiteral("log"));
    const QString pdf = t.folder.dir().file(QStringLiteral("log.pdf"));
    t.folder.driver = [&](QDialog& d) {
        if (auto* f = dynamic_cast<TFrmSendLog*>(&d)) {
            // All four entries are listed at first, although the date fields already show today.
            // The range takes effect with btnRefresh.
            EXPECT_EQ(f->grid->rowCount(), 4);
            EXPECT_EQ(f->dateFrom->date(), QDate::currentDate());
            f->dateFrom->setDate(QDate(2026, 3, 4));
            // The same day in both fields means that whole day: 00:00:00 and 23:59:59 are in, the
            // next midnight is out.
            f->dateTo->setDate(QDate(2026, 3, 4));
            f->btnRefresh->click();
            EXPECT_EQ(f->grid->rowCount(), 2);
            EXPECT_EQ(f->grid->item(1, 1)->text(), QStringLiteral("2026-03-04 23:59:59"));
            // Replaces the file dialog, which would otherwise wait for a user. The path it returns
            // has no extension; the export adds .xlsx.
            SmsUi::setSaveFileChooser([&](const QString& proposed, const QString&) {
                EXPECT_EQ(proposed, QStringLiteral("file1"));
                return exportBase;
            });
            f->btnExport->click();
            // Taken out again at once, because the chooser refers to local variables of this test
            // and would otherwise outlive them.
            SmsUi::setSaveFileChooser({});
            QPrinter printer;
            // Printing into a PDF file needs no printer on the machine that runs the test.
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(pdf);
            f->printTo(printer);
        }
        return 0;
    };
    t.main->actSendLog->trigger();
    // QFileInfo gives size 0 for a file that does not exist, so this checks existence and content
    // together.
    EXPECT_GT(QFileInfo(exportBase + QStringLiteral(".xlsx")).size(), 0);
    EXPECT_GT(QFileInfo(pdf).size(), 0);
}

TEST(SmsContactWindow, ImportFromARealMemberhubThenDeleteAndMove)
{
    HubServer hub([](SqliteDb& db) {
        struct Member {
            const char* card;
            const char* name;
            const char* sex;
            const char* mobile;
        };
        // Two of the eight remain after the import. V002 repeats V001, V003 and V005 have ten
        // digits once hyphens are ignored, V004 starts with 0, V006 has twelve digits, and V007 is
        // in the no-send table. That leaves V001 and V008.
        const Member members[] = {{"V001", "张三", "男", "13800000001"}, {"V002", "张三", "男", "13800000001"},
                                  {"V003", "李四", "女", "138-0000-002"}, {"V004", "王五", "男", "03800000003"},
                                  {"V005", "赵六", "女", "1380000004"},   {"V006", "钱七", "女", "138000000055"},
                                  {"V007", "孙八", "男", "13900000009"}, {"V008", "周九", "女", "13800000008"}};
        for (const Member& m : members)
            db.execute(QStringLiteral("insert into P_VIP (P_VIP, VIPName, VIPType, VIPSex, VIPMobile, VIPRemark) values (?, ?, '储值卡', ?, ?, '')"),
                       {Value(m.card), Value(QString::fromUtf8(m.name)), Value(QString::fromUtf8(m.sex)), Value(m.mobile)});
    });
    SenderUnderTest t;
    t.folder.ini(QStringLiteral("DBType"), QStringLiteral("Type"), QStringLiteral("0"));
    t.folder.pointAt(hub.port());
    t.folder.ini(QStringLiteral("DBSQL1"), QStringLiteral("SQL"),
                 QStringLiteral("select P_VIP as CID, VIPName as CName, VIPType as CType, VIPSex as CSex, VIPMobile as CTel, "
                                "VIPRemark as CRemark from P_VIP order by P_VIP"));
    t.folder.ini(QStringLiteral("DBSQL2"), QStringLiteral("SQL"), QStringLiteral("delete from P_VIP"));
    // Seeds the no-send table before the import, so that V007 is left out although the number
    // itself is well formed.
    t.mobile.execute(QStringLiteral("insert into MNClient (CID, CName, CTel) values ('V007', '孙八', '13900000009')"));
    TFrmSend& w = t.start();
    ASSERT_TRUE(t.main->started());

    t.folder.driver = [&](QDialog& d) {
        auto& a = dynamic_cast<TFrmADDNum&>(d);
        a.btnImport->click();
        EXPECT_TRUE(a.gridImport->isHidden());
        EXPECT_EQ(a.sendModel->count(), 2);
        // Two identical contacts: deleting the first leaves the second.
        t.mobile.execute(QStringLiteral("insert into MClient (CID, CName, CTel) select CID, CName, CTel from MClient where CID = 'V001'"));
        // The row was added behind the model's back, so it has to read the table again before rows
        // are picked by index.
        a.sendModel->reload();
        a.gridSend->setCurrentIndex(a.sendModel->index(0, 0));
        a.btnDelete->click();
        // Two imported contacts plus the copy make three; deleting one leaves two. Deleting by
        // contact data instead of by row would leave one.
        EXPECT_EQ(a.sendModel->count(), 2);
        a.gridSend->setCurrentIndex(a.sendModel->index(0, 0));
        a.btnToNoSend->click();
        // V007 was there from the start, and the contact just moved is the second.
        EXPECT_EQ(a.noSendModel->count(), 2);
        return 0;
    };
    w.btnImport->click();
    // The second statement would write: refused, and the first one's rows stay.
    EXPECT_EQ(t.folder.messages, QStringList{QStringLiteral("只能使用查询语句导入联系人")});
    // Counted directly in the hub's database: the delete statement removed none of the eight
    // members.
    EXPECT_EQ(SqliteDb(hub.databasePath()).scalar(QStringLiteral("select count(*) from P_VIP")).toInt(), 8);
    QStringList tels;
    for (const Contact& c : SmsContacts::Load(t.mobile, SmsContacts::SendTable))
        tels << c.CTel;
    // Row by row: V001, V008 and the copy of V001. The first was deleted and V008 moved, so the
    // copy is what remains.
    EXPECT_EQ(tels, (QStringList{QStringLiteral("13800000001")}));
    EXPECT_EQ(w.model->count(), 1);
    EXPECT_EQ(w.cbType->count(), 1);
}

// After a first start the settings file says where the members are, so
// "从系统中导入" brings them in; a file without an import statement is said
// to have none, never a silent nothing.
TEST(SmsContactWindow, AFirstStartImportsTheMembersAndAMissingStatementIsSaid)
{
    HubServer hub([](SqliteDb& db) {
        db.exec(QStringLiteral("insert into P_VIP (P_VIP, VIPName, VIPType, VIPSex, VIPMobile, VIPRemark) values "
                               "('V001', '张三', '储值卡', '男', '13800000001', ''), "
                               "('V002', '李四', '积分卡', '女', '13800000002', '老会员')"));
    });
    SmsFolder f(SmsFolder::Files{true, true, false});
    f.pointAt(hub.port());
    // Serves two dialogs: the modem settings, filled in and saved during start-up, and later the
    // import dialog. Whatever is not the settings window has to be the import window, or the cast
    // throws.
    f.driver = [](QDialog& d) {
        if (auto* set = dynamic_cast<TFrmModemSet*>(&d)) {
            set->cbCom->setCurrentText(QStringLiteral("COM1"));
            set->cbBaud->setCurrentText(QStringLiteral("9600"));
            set->edSMSZX->setText(QStringLiteral("+8613800100500"));
            set->btnSave->click();
            return d.result();
        }
        dynamic_cast<TFrmADDNum&>(d).btnImport->click();
        return 0;
    };
    TFrMian main;
    main.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return main.startupFinished(); }, 10000));
    ASSERT_TRUE(main.started()) << f.messages.join(u'|').toStdString();
    main.actSend->trigger();
    TFrmSend& w = *main.sendWindow();
    // Clears what the start may have reported, so that the next check sees messages from the
    // import alone.
    f.messages.clear();
    w.btnImport->click();
    EXPECT_TRUE(f.messages.isEmpty()) << f.messages.join(u'|').toStdString();
    ASSERT_EQ(w.model->count(), 2);
    EXPECT_EQ(w.model->contact(1)->Remark, QStringLiteral("老会员"));

    // Empties the statement while the program runs. The next import has to notice the change
    // without a restart.
    f.ini(QStringLiteral("DBSQL1"), QStringLiteral("SQL"), QString());
    w.btnImport->click();
    EXPECT_EQ(f.messages, QStringList{TFrmADDNum::NoImportStatementText});
}

TEST(SmsContactWindow, ImportFromTheSqlSourceRunsReadOnly)
{
    PgServer pg;
    // The double quotes keep the capitals; PostgreSQL turns an unquoted name into lower case.
    pg.connect().exec(QStringLiteral("create database \"PaldDB101\""));
    // A PostgreSQL connection belongs to one database, so filling the new one takes a second
    // connection.
    pg.connect(QStringLiteral("PaldDB101"))
        .execScript(QStringLiteral("create table members (card text, name text, kind text, sex text, mobile text, remark text);"
                                   "insert into members values ('A1', '张三', '积分卡', '男', '13800000001', 'vip');"
                                   "insert into members values ('A2', '李四', '积分卡', '女', '13800000002', '')"));
    SenderUnderTest t;
    t.folder.ini(QStringLiteral("DBType"), QStringLiteral("Type"), QStringLiteral("3"));
    t.folder.dir().write(QStringLiteral("net"), {});
    t.folder.kv(QStringLiteral("DBServer"), QStringLiteral("127.0.0.1,%1").arg(pg.port()));
    t.folder.kv(QStringLiteral("DBUser"), pg.user());
    t.folder.kv(QStringLiteral("DBPWD"), pg.password(), true);
    t.folder.ini(QStringLiteral("DBSQL1"), QStringLiteral("SQL"),
                 QStringLiteral("select card as CID, name as CName, kind as CType, sex as CSex, mobile as CTel, remark as CRemark from members order by card"));
    // "returning" makes this delete produce rows just as a query does, so the shape of the result
    // does not give it away. The expected message has to say read-only.
    t.folder.ini(QStringLiteral("DBSQL2"), QStringLiteral("SQL"), QStringLiteral("delete from members returning card as CID"));
    TFrmSend& w = t.start();
    ASSERT_TRUE(t.main->started());
    t.folder.driver = [](QDialog& d) {
        dynamic_cast<TFrmADDNum&>(d).btnImport->click();
        return 0;
    };
    w.btnImport->click();
    ASSERT_EQ(t.folder.messages.size(), 1);
    EXPECT_TRUE(t.folder.messages.first().contains(QLatin1String("read-only"))) << t.folder.messages.first().toStdString();
    // Both members are still in the source table, so the refused statement had no effect.
    EXPECT_EQ(pg.connect(QStringLiteral("PaldDB101")).scalar(QStringLiteral("select count(*) from members")).toInt(), 2);
    // The rows of the first statement are kept even though the second one failed.
    EXPECT_EQ(w.model->count(), 2);
    EXPECT_EQ(w.model->contact(0)->Remark, QStringLiteral("vip"));
}

// Kind 1: a set made by the hub's account-set manager, members put in it,
// imported as contacts through the catalogue's main set.
TEST(SmsContactWindow, ImportFromAnAccountSetTheHubManagerMade)
{
    PgServer pg;
    TestDir hubFolder;
    // The folder has to exist before the template file is written into it.
    QDir().mkpath(hubFolder.file(QStringLiteral("Template")));
    PgSchema::writeAccountSetTemplate(sourceDir() + QStringLiteral("/hub/accountsets/Template.sql"),
                                      hubFolder.file(QStringLiteral("Template/Template")));
    AccountSetManager manager(pg.createDatabase(QStringLiteral("RVWAccount")), hubFolder.path());
    // The catalogue has to be there before sets are created in it and one of them is made the main
    // set.
    manager.ensureCatalogue();
    manager.create({QStringLiteral("main"), QStringLiteral("main"), QStringLiteral("总店"), QStringLiteral("admin"),
                    QStringLiteral("pw"), QStringLiteral("pw")});
    // A second set in the same database, so the import has to pick the right one.
    manager.create({QStringLiteral("other"), QStringLiteral("other"), QStringLiteral("分店"), QStringLiteral("admin"),
                    QStringLiteral("pw"), QStringLiteral("pw")});
    manager.setMain(manager.list().front().id);
    PgConn& c = manager.connection();
    c.exec(QStringLiteral("insert into zqvtuk_main.P_VIP (P_VIP, VIPName, VIPType, VIPSex, VIPMobile, VIPRemark) values"
                          " ('V001', '张三', '储值卡', '男', '13800000001', 'vip'), ('V002', '李四', '积分卡', '女', '13800000002', '')"));
    // This member belongs to the other set and must not turn up among the contacts.
    c.exec(QStringLiteral("insert into zqvtuk_other.P_VIP (P_VIP, VIPName, VIPMobile) values ('X001', '分店会员', '13900000001')"));

    SenderUnderTest t;
    t.folder.ini(QStringLiteral("DBType"), QStringLiteral("Type"), QStringLiteral("1"));
    t.folder.net(QStringLiteral("ServerIP"), QStringLiteral("127.0.0.1,%1").arg(pg.port()));
    t.folder.net(QStringLiteral("LoginName"), pg.user());
    t.folder.net(QStringLiteral("Pwd"), pg.password(), true);
    // The statement names P_VIP without a schema, so the connection decides which set is read.
    t.folder.ini(QStringLiteral("DBSQL1"), QStringLiteral("SQL"),
                 QStringLiteral("select P_VIP as CID, VIPName as CName, VIPType as CType, VIPSex as CSex, VIPMobile as CTel, "
                                "VIPRemark as CRemark from P_VIP order by P_VIP"));
    TFrmSend& w = t.start();
    ASSERT_TRUE(t.main->started()) << t.folder.messages.join(u'|').toStdString();
    t.folder.driver = [](QDialog& d) {
        dynamic_cast<TFrmADDNum&>(d).btnImport->click();
        return 0;
    };
    w.btnImport->click();
    EXPECT_TRUE(t.folder.messages.isEmpty()) << t.folder.messages.join(u'|').toStdString();
    // Two contacts and not three: the rows came from the main set alone.
    ASSERT_EQ(w.model->count(), 2);
    EXPECT_EQ(w.model->contact(0)->CName, QStringLiteral("张三"));
    EXPECT_EQ(w.model->contact(0)->CTel, QStringLiteral("13800000001"));
    EXPECT_EQ(w.model->contact(1)->CName, QStringLiteral("李四"));
}
