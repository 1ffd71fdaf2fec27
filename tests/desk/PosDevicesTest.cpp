// The cash drawer, the pole display and the payment dialog: bytes through a
// file standing for the parallel port and through a pseudo-terminal pair
// standing for the serial display; missing devices never hold the window.
#include "devices/PosDevices.h"
#include "sales/FrmGathReturn.h"

#include "QuoletPublic.h"
#include "options/SysOptions.h"
#include "support/HubFixture.h"

#include "PtyPair.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Lets the expected device bytes be written as readable hex text; "1b40" becomes the two bytes 1b
// and 40.
QByteArray hex(const char* h) { return QByteArray::fromHex(h); }

class Devices : public ::testing::Test {
protected:
    // Status lines from the device code are gathered in a list, so a test can check both that a
    // fault was reported and that nothing was.
    Devices()
    {
        PosDevices::setStatusSink([this](const QString& t) { status << t; });
    }
    // The sink's lambda holds this object, so it must be cleared before status is destroyed.
    // Flushing and running events first lets late reports arrive while the list still exists.
    ~Devices() override
    {
        PosDevices::flush();
        QCoreApplication::processEvents();
        PosDevices::setStatusSink({});
    }
    // Fills the first two parallel ports and the first serial port; the rest keep their defaults.
    // The paths are saved as settings, so the device code picks them up from there as it would on
    // a desk.
    void setDevices(const QString& lpt1, const QString& lpt2, const QString& com1)
    {
        DevicePaths p = DeviceSettings::Defaults();
        p.lpt[0] = lpt1;
        p.lpt[1] = lpt2;
        p.com[0] = com1;
        DeviceSettings::Save(p);
    }
    // A file that cannot be opened gives the same empty result as an empty file, so a test for a
    // missing file has to ask QFile::exists instead.
    QByteArray fileBytes(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Call this before looking at files, the terminal or status: device work is flushed first,
    // then the event loop runs so that queued reports reach the sink.
    void settle()
    {
        PosDevices::flush();
        QCoreApplication::processEvents();
    }
    DeskFolder desk{false};
    QStringList status;
};

} // namespace

TEST(PosBytes, SequencesAndAmounts)
{
    EXPECT_EQ(PosDevices::DrawerPulse(), hex("1b70003cf0"));
    EXPECT_EQ(PosDevices::DisplayReset(), hex("1b40"));
    // The amount is wrapped: it begins with the same two bytes as DisplayReset and ends with 0d,
    // with the digits between as plain text.
    EXPECT_EQ(PosDevices::DisplayValue("25.47"), hex("1b400c1b5141") + "25.47" + hex("0d"));
    // The lamp number is sent as a text digit, so "1" goes out as the byte 31, not 01.
    EXPECT_EQ(PosDevices::DisplayLamp("单价:"), hex("1b73") + "1");
    EXPECT_EQ(PosDevices::DisplayLamp("合计:"), hex("1b73") + "2");
    EXPECT_EQ(PosDevices::DisplayLamp("实收:"), hex("1b73") + "3");
    EXPECT_EQ(PosDevices::DisplayLamp("找赎:"), hex("1b73") + "4");
    // An unknown caption gives no bytes at all, so the display keeps whatever lamp was lit before.
    EXPECT_TRUE(PosDevices::DisplayLamp("其他").isEmpty());
    const struct {
        const char* amount;
        const char* shown;
    } amounts[] = {{"25.4745", "25.47"}, {"0.5", ".50"}, {"0", ".00"}, {"4.53", "4.53"}, {"100", "100.00"}, {"0.005", ".01"}};
    for (const auto& a : amounts)
        EXPECT_EQ(PosDevices::FormatAmount(*Currency::parse(QString::fromLatin1(a.amount))), QString::fromLatin1(a.shown)) << a.amount;
}

TEST_F(Devices, DrawerPulseGoesToTheChosenPortOnly)
{
    const QString lpt1 = desk.dir().file("lp0"), lpt2 = desk.dir().file("lp1");
    // The files must exist beforehand, because opening a port does not create one, as the end of
    // this test checks.
    desk.dir().write("lp0", {});
    desk.dir().write("lp1", {});
    setDevices(lpt1, lpt2, QString());
    TQuoletPublic& pub = golPub();
    // Kind 1 goes to the first port and kind 2 to the second, while 0 and 5 send nothing. Four
    // calls therefore leave one pulse in each file.
    for (int kind : {0, 2, 1, 5}) {
        pub.CashBoxType = kind;
        PosDevices::OpenCashBox();
    }
    settle();
    EXPECT_EQ(fileBytes(lpt1), hex("1b70003cf0"));
    EXPECT_EQ(fileBytes(lpt2), hex("1b70003cf0"));
    EXPECT_TRUE(status.isEmpty()) << status.join('|').toStdString();

    // A port that is not there: a line in the status bar, nothing else.
    setDevices(desk.dir().file("no-such-lp"), lpt2, QString());
    pub.CashBoxType = 1;
    PosDevices::OpenCashBox();
    settle();
    ASSERT_EQ(status.size(), 1);
    EXPECT_TRUE(status.front().contains("钱箱"));
    // A mistyped port path must not leave an ordinary file behind that would swallow later pulses
    // without a report.
    EXPECT_FALSE(QFile::exists(desk.dir().file("no-such-lp")));
}

TEST_F(Devices, DisplayGetsItsBytesOnlyWhenSet)
{
    PtyPair pty;
    setDevices(QString(), QString(), pty.devicePath());
    const int peer = pty.openPeer();
    TQuoletPublic& pub = golPub();
    pub.CustDisplayPort = 0;

    pub.CustDisplayType = 0;
    PosDevices::ResetCustomerDisplay(PosDevices::DisplayPortName());
    PosDevices::ShowOnCustomerDisplay("合计:", "25.47");
    settle();
    // Proving that nothing arrives needs a wait; reading at once could miss bytes still on their
    // way.
    EXPECT_TRUE(PtyPair::readAvailable(peer, 200).isEmpty());

    pub.CustDisplayType = 1;
    // Port setting 0 is the first serial port, so the name leads to the path stored in com[0].
    EXPECT_EQ(PosDevices::DisplayPortName(), "Com1");
    PosDevices::ResetCustomerDisplay(PosDevices::DisplayPortName());
    PosDevices::ShowOnCustomerDisplay("合计:", "25.47");
    PosDevices::ShowOnCustomerDisplay("其他", "1.00");
    settle();
    // In order: the reset, the wrapped 25.47, lamp 2 for its caption, then the wrapped 1.00 with
    // no lamp bytes after it because its caption is unknown.
    EXPECT_EQ(PtyPair::readAvailable(peer, 300),
              hex("1b40") + hex("1b400c1b5141") + "25.47" + hex("0d1b73") + "2" + hex("1b400c1b5141") + "1.00" + hex("0d"));
    EXPECT_TRUE(status.isEmpty()) << status.join('|').toStdString();

    ::close(peer);

    // Unplugged: the status bar says so; the caller never waits on it.
    pty.unplug();
    QElapsedTimer t;
    t.start();
    PosDevices::ResetCustomerDisplay(PosDevices::DisplayPortName());
    // Measured before settle, which waits for the device work. The time therefore covers just the
    // caller's side of the call.
    EXPECT_LT(t.elapsed(), 100);
    settle();
    ASSERT_FALSE(status.isEmpty());
    EXPECT_EQ(status.front(), "无法打开串口");
}

TEST_F(Devices, PaymentDialogShowsChangeAndTellsTheDisplay)
{
    PtyPair pty;
    setDevices(desk.dir().file("lp0"), QString(), pty.devicePath());
    desk.dir().write("lp0", {});
    const int peer = pty.openPeer();
    TQuoletPublic& pub = golPub();
    pub.CashBoxType = 1;
    pub.CustDisplayType = 1;
    pub.CustDisplayPort = 0;

    TFrmGathReturn d;
    // Set before show, because showing the dialog already puts the amount on its label and on the
    // customer display.
    d.AmountDue = *Currency::parse(u"25.47");
    d.show();
    settle();
    EXPECT_EQ(d.Label2->text(), "25.47");
    // The starting text is "0.00". A change worked out from a typed amount goes through the amount
    // format instead, so an exact payment shows ".00" further down.
    EXPECT_EQ(d.Label1->text(), "0.00");
    EXPECT_EQ(fileBytes(desk.dir().file("lp0")), hex("1b70003cf0"));
    // Showing the dialog resets the display and sends the amount due with lamp 2. Reading it here
    // also empties the terminal for the later check.
    EXPECT_EQ(PtyPair::readAvailable(peer, 300), hex("1b40") + hex("1b400c1b5141") + "25.47" + hex("0d1b73") + "2");

    // One cent short of 25.47: the change label stays at its starting text, and the button does
    // not accept the payment.
    d.Edit1->setText("25.46");
    EXPECT_EQ(d.Label1->text(), "0.00");
    d.bsSkinButton1->click();
    EXPECT_FALSE(d.Accepted);
    d.Edit1->setText("abc");
    // Text that is not a number is wiped as soon as it is entered, so it cannot reach the
    // comparison with the amount due.
    EXPECT_TRUE(d.Edit1->text().isEmpty());
    d.Edit1->setText("25.47");
    EXPECT_EQ(d.Label1->text(), ".00");
    d.Edit1->setText("30");
    // 30 - 25.47 = 4.53.
    EXPECT_EQ(d.Label1->text(), "4.53");
    QTest::keyClick(d.Edit1, Qt::Key_Return);
    EXPECT_TRUE(d.Accepted);
    EXPECT_FALSE(d.isVisible());
    settle();
    // The exact match shows that the amounts tried while typing sent nothing; the change goes to
    // the display once, on acceptance, with lamp 4.
    EXPECT_EQ(PtyPair::readAvailable(peer, 300), hex("1b400c1b5141") + "4.53" + hex("0d1b73") + "4");
    ::close(peer);
}

TEST_F(Devices, PaymentDialogKeypadAndEscape)
{
    golPub().CashBoxType = 0;
    golPub().CustDisplayType = 0;
    {
        TFrmGathReturn d;
        d.AmountDue = *Currency::parse(u"25.4745"); // compared as shown: 25.47
        d.show();
        // Keys are found by tooltip among both the digit keys and the quick amounts. FAIL returns
        // from the lambda without a value, which is why the click is returned as a void
        // expression.
        auto key = [&](const char* k) {
            for (QPushButton* b : d.Keys + d.QuickAmounts)
                if (b->toolTip() == QLatin1String(k))
                    return b->click();
            FAIL() << k;
        };
        key("1");
        key("00");
        EXPECT_EQ(d.Edit1->text(), "100");
        // With the whole text selected, the next key replaces it: "100" becomes "1" and then "12",
        // not "10012".
        d.Edit1->selectAll();
        key("1");
        key("2");
        EXPECT_EQ(d.Edit1->text(), "12");
        // The quick amount replaces what was typed, where a digit key would have made "1250".
        key("50");
        EXPECT_EQ(d.Edit1->text(), "50");
        // Takes away the last character, so "50" becomes "5".
        d.bsSkinSpeedButton10->click();
        EXPECT_EQ(d.Edit1->text(), "5");
        // 25.47 is 0.0045 less than the exact amount due and is still accepted, since the due
        // amount is rounded to two decimals before comparing.
        d.Edit1->setText("25.47");
        d.bsSkinButton1->click();
        EXPECT_TRUE(d.Accepted);
    }
    TFrmGathReturn d;
    d.AmountDue = *Currency::parse(u"10");
    d.show();
    d.Edit1->setText("3");
    // Esc works in two stages: with text in the box it clears the text, and with the box empty it
    // closes the dialog unaccepted.
    QTest::keyClick(d.Edit1, Qt::Key_Escape);
    EXPECT_TRUE(d.Edit1->text().isEmpty());
    EXPECT_TRUE(d.isVisible());
    QTest::keyClick(d.Edit1, Qt::Key_Escape);
    EXPECT_FALSE(d.isVisible());
    EXPECT_FALSE(d.Accepted);
}

// The payment dialog asks the window manager for no title-bar buttons: no
// title bar at all, since some managers (openbox) add minimise, maximise and
// close to every title bar. It still closes by its own button and by Esc.
TEST_F(Devices, PaymentDialogAsksForNoTitleBarButtons)
{
    golPub().CashBoxType = 0;
    golPub().CustDisplayType = 0;
    constexpr Qt::WindowFlags frameParts = Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint
        | Qt::WindowCloseButtonHint | Qt::WindowContextHelpButtonHint | Qt::WindowShadeButtonHint
        | Qt::WindowFullscreenButtonHint;
    TFrmGathReturn d;
    d.AmountDue = *Currency::parse(u"10");
    d.show();
    // The native window exists once the dialog has been shown. Stopping here keeps the loop below
    // from using a null pointer.
    ASSERT_NE(d.windowHandle(), nullptr);
    // Checks both the flags held by the widget and those on its native window, since the latter
    // are what the platform is asked for.
    for (const Qt::WindowFlags f : {d.windowFlags(), d.windowHandle()->flags()}) {
        // The type is compared through the mask because Qt packs the window type and the frame
        // hints into one value.
        EXPECT_EQ(f & Qt::WindowType_Mask, Qt::Dialog);
        // Without the customize hint Qt would ask for the default frame.
        EXPECT_TRUE(f & Qt::CustomizeWindowHint);
        EXPECT_FALSE(f & frameParts) << std::hex << f.toInt();
    }
    EXPECT_TRUE(d.isModal());
    d.bsSkinButton2->click();
    EXPECT_FALSE(d.isVisible());
    EXPECT_FALSE(d.Accepted);
}
