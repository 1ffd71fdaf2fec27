// The modem layer against a fake modem on a pseudo-terminal.
#include "Corvane.h"
#include "IniFile.h"
#include "TestDir.h"
#include "support/FakeModemFixture.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {

// Runs TCorvane, the modem layer, against a scripted FakeModem. ModemUnderTest wires the two
// together: a test describes the modem's behaviour in a ModemScript, connects, queues messages,
// then waits while the signals fill a list of Result. Assertions compare that list, in order of
// arrival, with the commands and PDU bodies the fake received. A message is expected to give
// exactly one result, whether it was sent, refused, timed out or lost with the device.
struct Result {
    QString phone;
    QString mission;
    int result;
};

// Both signal handlers capture this, so the object must stay where it was built for as long as the
// modem can emit.
struct ModemUnderTest {
    explicit ModemUnderTest(ModemScript script = {})
        : fake(std::move(script))
    {
        TCorvane::Timing t;
        // Short enough for the silent cases, long enough for a loaded machine.
        t.commandMs = 1000;
        t.promptMs = 1000;
        t.sendMs = 1200;
        modem.setTiming(t);
        // Results are appended in the order they are emitted, and the tests index them by message,
        // so this order is part of what is checked.
        QObject::connect(&modem, &TCorvane::OnSendMessageResult, &modem,
                         [this](QObject*, const QString& p, const QString& m, int r) { results.push_back({p, m, r}); });
        QObject::connect(&modem, &TCorvane::OnDeviceLost, &modem, [this] { ++lost; });
    }
    int connectModem(const QString& smsc = QString()) { return modem.ConnectDevice(fake.devicePath(), QStringLiteral("9600"), smsc); }
    // qWaitFor keeps the event loop running, without which the modem could make no progress. It
    // returns as soon as n results are there and would also accept more, so a test that forbids
    // extra results must check the size itself.
    bool waitForResults(size_t n) { return QTest::qWaitFor([&] { return results.size() >= n; }, 8000); }

    // Declared before the modem so that the device exists first and outlives the modem on
    // destruction.
    FakeModem fake;
    TCorvane modem;
    std::vector<Result> results;
    int lost = 0;
};

// The modem's normal reply to a body: the reference line, then OK as the final answer.
QByteArray cmgsOk(int ref) { return "\r\n+CMGS: " + QByteArray::number(ref) + "\r\n\r\nOK\r\n"; }

} // namespace

TEST(Modem, ConnectSequenceAndItsFailures)
{
    struct Case {
        const char* name;
        ModemScript script;
        int expected;
        const char* cause;   // lastError() afterwards
    };
    ModemScript silent;
    silent.answers = false;
    ModemScript pin;
    pin.cpin = "+CPIN: SIM PIN";
    ModemScript noSim;
    noSim.cpin = "+CME ERROR: 10";
    ModemScript refuses;   // no PDU mode: the fifth command is answered ERROR
    refuses.refuse = "AT+CMGF=0";
    // The cause must name the command that failed and, where the modem did answer, quote the
    // answer. After a successful connection it is empty.
    const Case cases[] = {
        {"ready", ModemScript{}, TCorvane::Connected, ""},
        {"no answer", silent, TCorvane::NoAnswer, "设备无应答（AT）"},
        {"SIM PIN", pin, TCorvane::SimNotReady, "SIM卡未就绪（AT+CPIN? 回答 +CPIN: SIM PIN）"},
        {"no SIM", noSim, TCorvane::SimNotReady, "SIM卡未就绪（AT+CPIN? 回答 +CME ERROR: 10）"},
        {"command refused", refuses, TCorvane::ModemRefused, "设备拒绝命令 AT+CMGF=0（ERROR）"},
    };
    for (const Case& c : cases) {
        ModemUnderTest m(c.script);
        EXPECT_EQ(m.connectModem(), c.expected) << c.name;
        EXPECT_EQ(m.modem.DeviceConnected(), c.expected == TCorvane::Connected) << c.name;
        EXPECT_EQ(m.modem.lastError(), QString::fromUtf8(c.cause)) << c.name;
        if (c.expected == TCorvane::Connected) {
            // An exact list, not a subset. A command added to the set-up fails here and also
            // shifts the count of 6 in silentFromCommand further down, which relies on these five.
            EXPECT_EQ(m.fake.commands(), (QList<QByteArray>{"AT", "ATE0", "AT+CMEE=1", "AT+CPIN?", "AT+CMGF=0"}));
        }
    }
    TCorvane modem;
    // A port that cannot be opened and a bad baud rate share one result code; only lastError()
    // tells them apart.
    EXPECT_EQ(modem.ConnectDevice(QStringLiteral("/nonexistent/tty"), QStringLiteral("9600"), QString()), TCorvane::PortNotOpened);
    EXPECT_TRUE(modem.lastError().startsWith(QStringLiteral("端口/nonexistent/tty（/nonexistent/tty）无法打开："))) << modem.lastError().toStdString();
    EXPECT_EQ(modem.ConnectDevice(QStringLiteral("/dev/null"), QStringLiteral("fast"), QString()), TCorvane::PortNotOpened);
    EXPECT_EQ(modem.lastError(), QStringLiteral("波特率无效：fast"));
}

TEST(Modem, SendWritesTheHandWorkedPduAndReportsSent)
{
    ModemUnderTest m;
    ASSERT_EQ(m.connectModem(QStringLiteral("+8613800100500")), 0);
    m.modem.SendTextMessage(QStringLiteral("13800138000"), QStringLiteral("hellohello"), 0);
    ASSERT_TRUE(m.waitForResults(1));
    // The service centre given to ConnectDevice leads the body: 9 octets, from 08 to F0. The 23 in
    // AT+CMGS counts the octets after those, so the body is 32 octets long.
    EXPECT_EQ(m.fake.bodies(), QList<QByteArray>{"0891683108100005F011000B813108108300F00000AA0AE8329BFD4697D9EC37"});
    EXPECT_TRUE(m.fake.commands().contains("AT+CMGS=23"));
    EXPECT_EQ(m.results.front().phone, QStringLiteral("13800138000"));
    EXPECT_EQ(m.results.front().mission, QStringLiteral("hellohello"));
    EXPECT_EQ(m.results.front().result, 0);
}

TEST(Modem, ErrorsTimeOutsAndNoiseEachGiveOneResultAndTheQueueGoesOn)
{
    struct Case {
        const char* name;
        std::function<QByteArray(int, const QByteArray&)> onBody;
        QByteArray unsolicited;
        std::vector<int> expected;   // results of three messages
    };
    // The body index i starts at 0, and an empty reply means the modem stays silent. A CMS error
    // passes its own number on as the result, so 500 comes back as 500, while a plain ERROR has no
    // number and becomes ModemError.
    const Case cases[] = {
        {"CMS error on the first", [](int i, const QByteArray&) { return i == 0 ? QByteArray("\r\n+CMS ERROR: 500\r\n") : cmgsOk(i); },
         {}, {500, 0, 0}},
        {"silence on the first", [](int i, const QByteArray&) { return i == 0 ? QByteArray() : cmgsOk(i); }, {},
         {TCorvane::TimedOut, 0, 0}},
        {"plain ERROR on the second", [](int i, const QByteArray&) { return i == 1 ? QByteArray("\r\nERROR\r\n") : cmgsOk(i); },
         {}, {0, TCorvane::ModemError, 0}},
        {"unsolicited lines in the middle",
         [](int i, const QByteArray&) { return "\r\n+CMTI: \"SM\",3\r\n\r\n+CMGS: " + QByteArray::number(i) + "\r\n\r\nRING\r\n\r\nOK\r\n"; },
         "\r\n^RSSI: 17\r\n", {0, 0, 0}},
    };
    for (const Case& c : cases) {
        ModemScript s;
        s.onBody = c.onBody;
        s.unsolicited = c.unsolicited;
        ModemUnderTest m(s);
        ASSERT_EQ(m.connectModem(), 0) << c.name;
        for (const char* phone : {"13800000001", "13800000002", "13800000003"})
            m.modem.SendTextMessage(QString::fromLatin1(phone), QStringLiteral("会员您好"), 0);
        ASSERT_TRUE(m.waitForResults(3)) << c.name;
        // The wait is also satisfied by more than three results, so this is what rules out a
        // second result for one message.
        ASSERT_EQ(m.results.size(), 3u) << c.name;
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(m.results[i].phone, QStringLiteral("1380000000%1").arg(i + 1)) << c.name;
            EXPECT_EQ(m.results[i].result, c.expected[i]) << c.name << " message " << i;
        }
        // One body for each message: a failed one is neither repeated nor allowed to hold back
        // those behind it.
        EXPECT_EQ(m.fake.bodies().size(), 3) << c.name;
    }
}

TEST(Modem, LongChineseTextGoesInTwoPartsWithOneResult)
{
    ModemUnderTest m;
    ASSERT_EQ(m.connectModem(), 0);
    QString text;
    // 90 Chinese characters exceed the 70 of a single UCS2 message and split as 67 + 23. The
    // pattern repeats every 7, and 67 is not a multiple of 7, so parts joined in the wrong order
    // would not give the text back.
    for (int i = 0; i < 90; ++i)
        text += QChar(0x4F1A + (i % 7));
    m.modem.SendTextMessage(QStringLiteral("13800138000"), text, 0);
    ASSERT_TRUE(m.waitForResults(1));
    // Leaves time for a surplus result, such as one for each part, to show up before the count is
    // checked.
    QTest::qWait(100);
    ASSERT_EQ(m.results.size(), 1u);
    EXPECT_EQ(m.results.front().result, 0);
    EXPECT_EQ(m.results.front().mission, text);
    const QList<QByteArray> bodies = m.fake.bodies();
    ASSERT_EQ(bodies.size(), 2);
    QString joined;
    for (int i = 0; i < 2; ++i) {
        const QByteArray pdu = QByteArray::fromHex(bodies.at(i));
        EXPECT_EQ(quint8(pdu.at(1)), 0x51);   // SUBMIT with a user-data header
        // User data starts at octet 15: an empty centre (1), first octet, reference, address (8),
        // PID, DCS, validity and length.
        const QByteArray ud = pdu.mid(15);
        EXPECT_EQ(ud.mid(0, 3).toHex(), QByteArray("050003"));
        // In the six-octet header, octet 3 is the shared reference, 4 the number of parts and 5
        // this part's place, counted from 1. The text follows from octet 6.
        EXPECT_EQ(quint8(ud.at(4)), 2);
        EXPECT_EQ(quint8(ud.at(5)), i + 1);
        EXPECT_EQ(ud.at(3), QByteArray::fromHex(bodies.at(0)).mid(15).at(3));   // one reference
        for (int k = 6; k + 1 < ud.size(); k += 2)
            joined += QChar(char16_t((quint8(ud.at(k)) << 8) | quint8(ud.at(k + 1))));
    }
    EXPECT_EQ(joined, text);
}

// Each run of the program is a new modem layer: the parts of its long
// messages never share a reference with those of the run before (a phone
// holding a lost part would join them), also past 255.
TEST(Modem, LongMessagesOfConsecutiveRunsNeverShareAReference)
{
    TestDir folder;
    IniFile settings(folder.file(QStringLiteral("SMSSet.ini")));
    settings.writeString(QStringLiteral("Set"), QStringLiteral("Com"), QStringLiteral("COM1"));
    // The stored value is the last reference used, so the first run must continue with 255.
    // Starting at 254 puts the one-octet wrap inside three runs: 255, 0, 1.
    settings.writeString(QStringLiteral("Modem"), QStringLiteral("Reference"), QStringLiteral("254"));
    QString text;
    for (int i = 0; i < 90; ++i)
        text += QChar(0x4F1A + (i % 7));
    std::vector<int> references;
    for (int run = 0; run < 3; ++run) {
        ModemUnderTest m;
        ASSERT_EQ(m.connectModem(), 0);
        // A short message takes no reference.
        m.modem.SendTextMessage(QStringLiteral("13800138000"), QStringLiteral("hello"), 0);
        m.modem.SendTextMessage(QStringLiteral("13800138000"), text, 0);
        // Two messages give two results but three bodies: the short text at index 0, then the two
        // parts of the long one.
        ASSERT_TRUE(m.waitForResults(2));
        const QList<QByteArray> bodies = m.fake.bodies();
        ASSERT_EQ(bodies.size(), 3);
        const char reference = QByteArray::fromHex(bodies.at(1)).mid(15).at(3);
        EXPECT_EQ(QByteArray::fromHex(bodies.at(2)).mid(15).at(3), reference);
        // Where char is signed, 255 would be stored as -1 without the cast.
        references.push_back(quint8(reference));
    }
    EXPECT_EQ(references, (std::vector<int>{255, 0, 1}));
    // Read through a new IniFile, so the value has to be in the file itself. It is 1 and not
    // higher, since the short messages took nothing.
    EXPECT_EQ(IniFile(folder.file(QStringLiteral("SMSSet.ini"))).readString(QStringLiteral("Modem"), QStringLiteral("Reference")),
              QStringLiteral("1"));
}

// A modem that stops answering is given up after a few time-outs in a row,
// not one time limit per message: the rest fail at once, with the reason.
TEST(Modem, AModemThatFallsSilentIsGivenUpAfterAFewTimeOutsInARow)
{
    ModemScript s;
    s.silentFromCommand = 6;   // the set-up's five commands and the first AT+CMGS are answered
    s.onBody = [](int, const QByteArray&) { return QByteArray(); };
    ModemUnderTest m(s);
    ASSERT_EQ(m.connectModem(), 0);
    // All five are queued before any answer is awaited, so the last three are still waiting when
    // the modem is given up.
    for (int i = 1; i <= 5; ++i)
        m.modem.SendTextMessage(QStringLiteral("1380000000%1").arg(i), QStringLiteral("hi"), 0);
    ASSERT_TRUE(m.waitForResults(5));
    std::vector<int> got;
    for (const Result& r : m.results)
        got.push_back(r.result);
    // The first body and the next prompt go unanswered (the AT between them
    // too): three in a row, and the modem is gone. The first may have gone
    // out; the second never reached the modem.
    EXPECT_EQ(got, (std::vector<int>{TCorvane::TimedOut, TCorvane::TimedOutUnsent, TCorvane::DeviceGone,
                                     TCorvane::DeviceGone, TCorvane::DeviceGone}));
    EXPECT_FALSE(m.modem.DeviceConnected());
    // Several messages fail with the device, but its loss is reported once.
    EXPECT_EQ(m.lost, 1);
    EXPECT_EQ(m.modem.lastError(), QStringLiteral("设备连续3次无应答，视为已断开"));
    // Only the first message got its prompt, so only its body ever reached the modem.
    EXPECT_EQ(m.fake.bodies().size(), 1);
}

TEST(Modem, AnAnswerInBetweenStartsTheCountAgain)
{
    // Every other message goes unanswered: never three time-outs in a row.
    ModemScript s;
    // Bodies 0, 2 and 4 go unanswered. That makes three time-outs in total, the same number that
    // ends the connection when they come in a row, so a count that was not reset would show here.
    s.onBody = [](int i, const QByteArray&) { return i % 2 == 0 ? QByteArray() : cmgsOk(i); };
    ModemUnderTest m(s);
    ASSERT_EQ(m.connectModem(), 0);
    for (int i = 1; i <= 6; ++i)
        m.modem.SendTextMessage(QStringLiteral("1380000000%1").arg(i), QStringLiteral("hi"), 0);
    ASSERT_TRUE(m.waitForResults(6));
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(m.results[i].result, i % 2 == 0 ? int(TCorvane::TimedOut) : 0) << i;
    EXPECT_TRUE(m.modem.DeviceConnected());
    EXPECT_EQ(m.lost, 0);
}

TEST(Modem, DeviceUnpluggedMidSendFailsEveryPendingMessage)
{
    ModemScript s;
    // Counted from 0: the first body is still answered and the second one meets the unplugging.
    s.unplugAtBody = 1;
    ModemUnderTest m(s);
    ASSERT_EQ(m.connectModem(), 0);
    for (const char* phone : {"13800000001", "13800000002", "13800000003"})
        m.modem.SendTextMessage(QString::fromLatin1(phone), QStringLiteral("hi"), 0);
    ASSERT_TRUE(m.waitForResults(3));
    EXPECT_EQ(m.results[0].result, 0);
    // The message under way and the one still queued get the same result, so neither is left
    // without an answer.
    EXPECT_EQ(m.results[1].result, TCorvane::DeviceGone);
    EXPECT_EQ(m.results[2].result, TCorvane::DeviceGone);
    EXPECT_FALSE(m.modem.DeviceConnected());
    EXPECT_EQ(m.lost, 1);
    // Later messages fail at once rather than wait.
    m.modem.SendTextMessage(QStringLiteral("13800000004"), QStringLiteral("hi"), 0);
    ASSERT_TRUE(m.waitForResults(4));
    // The failed device is remembered: without a new ConnectDevice the message is not queued but
    // answered with DeviceGone.
    EXPECT_EQ(m.results[3].result, TCorvane::DeviceGone);
}
