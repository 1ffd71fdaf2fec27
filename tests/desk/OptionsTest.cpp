// Local options against a real memberhub: VIPOPT.ini, the device files in the
// settings store, the local company row and counters in Report/dit.mdb, the
// server company row, the branch gate and the options window.
#include "support/HubFixture.h"

#include "DM.h"
#include "IniFile.h"
#include "QuoletPublic.h"
#include "SettingsStore.h"
#include "SqliteDb.h"
#include "options/FrmSysOption.h"
#include "options/SysOptions.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QFile>
#include <QTableWidget>
#include <QTest>
#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QTabWidget>
#include <gtest/gtest.h>

namespace {

// Runs the desk's options model and window against a hub server and desk folder built afresh for
// every test. A test usually takes a model, calls Load, edits its public fields and calls Save,
// then reads the result back through a second model, the stored file or the local database. The
// global DM() and golPub() are shared with the code under test, so SetUp connects the desk and
// sets the user before a test body runs. The window tests drive the same storage through widgets
// instead.
class OptionsDesk : public ::testing::Test {
protected:
    OptionsDesk()
        : hub([](SqliteDb& db) {
            // 总店 (the template's branch) sees all branches; 二店 and 三店 only themselves.
            db.exec(QStringLiteral("insert into B_BaseType (BType, TID, TName, isFD) values "
                                   "('分店资料','01','二店',0),('分店资料','02','三店',0)"));
        })
    {
    }

    void SetUp() override
    {
        desk.connect(hub.port());
        golPub().UserID = QStringLiteral("01");
    }

    // Every call gives a separate model over the same connections and folder, so a second one
    // loaded after a Save shows what was stored, not what the first still holds in memory.
    SysOptions model(bool isSys = false)
    {
        return SysOptions(DM().SocketCon, DM().DBDitCon, desk.path(), SysOptions::Editor{isSys});
    }

    IniFile vipopt() { return IniFile(desk.dir().file(QStringLiteral("VIPOPT.ini"))); }

    Value local(const QString& sql) { return DM().DBDitCon.scalar(sql); }

    // Declared before desk, so the server is built first and destroyed last, outliving the desk
    // that connects to its port.
    HubServer hub;
    DeskFolder desk;
};

} // namespace

TEST_F(OptionsDesk, NewOptionsFileReadsDefaultsAndIsCompletedOnSave)
{
    SysOptions m = model();
    m.Load();
    EXPECT_EQ(m.options, DeskOptions{});
    EXPECT_EQ(m.devices, DeviceSettings::Defaults());
    const SysOptions::Outcome out = m.Save();
    EXPECT_EQ(out.messageId, SysOptions::MsgSaved);
    // No option was changed, yet every key counts as written because the file had none of them;
    // the second save below finds them all and writes 0.
    EXPECT_EQ(out.optionKeysWritten, 12);
    const IniFile ini = vipopt();
    for (const QString& key : OptionsFile::Keys())
        EXPECT_TRUE(ini.keyExists(OptionsFile::Section, key)) << key.toStdString();
    EXPECT_EQ(ini.readString(OptionsFile::Section, QStringLiteral("comPort")), QStringLiteral("0"));
    EXPECT_EQ(ini.readString(OptionsFile::Section, QStringLiteral("bGathReturn")), QStringLiteral("false"));
    // An empty default is still written as a key. The keyExists loop above proves that, since an
    // empty value alone could also mean a missing key.
    EXPECT_EQ(ini.value(OptionsFile::Section, QStringLiteral("edtVIP")), QString());

    // Unchanged: nothing written, still 1029.
    SysOptions again = model();
    again.Load();
    const SysOptions::Outcome second = again.Save();
    EXPECT_EQ(second.optionKeysWritten, 0);
    EXPECT_EQ(second.messageId, SysOptions::MsgSaved);
}

TEST_F(OptionsDesk, MissingOrPlaceholderKeysReadAsTheDefault)
{
    struct Case {
        const char* key;
        const char* stored;
    };
    // Each row stores one unusable value: the key's own name, a port of 9, an empty string or a
    // non-number. All must fall back to the default instead of failing the load.
    const Case cases[] = {{"edtVIP", "edtVIP"}, {"edtFile", "edtFile"}, {"comPort", "comPort"}, {"comPort", "9"},
                          {"comBOXType", ""},   {"comSKType", "x"},     {"bGathReturn", "bGathReturn"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        IniFile ini = vipopt();
        // Clears the previous row's key, so each case stands alone and the remaining keys are
        // missing at the same time.
        ini.eraseSection(OptionsFile::Section);
        ini.writeString(OptionsFile::Section, QString::fromLatin1(c.key), QString::fromLatin1(c.stored));
        EXPECT_EQ(OptionsFile::Load(desk.path()), DeskOptions{});
    }
}

TEST_F(OptionsDesk, OptionsAndDevicesRoundTrip)
{
    SysOptions m = model();
    m.Load();
    m.options.comSKType = 1;
    m.options.edtVIP = QStringLiteral("VIP0001");
    m.options.bGathReturn = true;
    m.options.bCloseCalc = true;
    m.options.bPOSPrint = true;
    m.options.comBOXType = 3;
    m.options.edtFile = QStringLiteral("/opt/drawer/open");
    m.options.comCustBoxType = 1;
    m.options.comPort = 2;
    m.devices.lpt[0] = QStringLiteral("/dev/usb/lp0");
    m.devices.com[2] = QStringLiteral("/dev/ttyUSB0");
    ASSERT_EQ(m.Save().messageId, SysOptions::MsgSaved);

    SysOptions back = model();
    back.Load();
    EXPECT_EQ(back.options, m.options);
    EXPECT_EQ(back.devices, m.devices);
    // The device arrays count from 0 but the stored names from 1, so com[2] is kept as DevCOM3.
    EXPECT_EQ(SettingsStore::machine().readString(RegKeys::Kv, QStringLiteral("DevCOM3")), QStringLiteral("/dev/ttyUSB0"));
    // The two lookups number differently: cash box 1 gives lpt[0], while display 2 gives com[2],
    // the array index itself.
    EXPECT_EQ(DeviceSettings::CashBoxDevice(1), QStringLiteral("/dev/usb/lp0"));
    EXPECT_EQ(DeviceSettings::DisplayDevice(2), QStringLiteral("/dev/ttyUSB0"));

    // The desk's own reader sees the same values.
    golPub().LoadLocalOptions();
    EXPECT_EQ(golPub().CardEntryMode, 1);
    EXPECT_EQ(golPub().DefaultMemberCard, QStringLiteral("VIP0001"));
    EXPECT_TRUE(golPub().UsePaymentDialog);
    EXPECT_EQ(golPub().CashBoxType, 3);
    EXPECT_EQ(golPub().CashBoxProgram, QStringLiteral("/opt/drawer/open"));
    EXPECT_EQ(golPub().CustDisplayPort, 2);
}

TEST_F(OptionsDesk, CompanyRowsAndCountersRoundTripAndBillNumbersFollow)
{
    SysOptions m = model();
    m.Load();
    EXPECT_EQ(m.company.CompanyName, QStringLiteral("会员管理系统"));
    EXPECT_EQ(m.local.F_ID, QStringLiteral("总店"));
    ASSERT_EQ(m.counters.size(), 5u);
    m.company.CompanyName = QStringLiteral("新公司");
    m.company.Remark = QStringLiteral("备注");
    m.local.CompanyName = QStringLiteral("本店");
    m.local.CompanyTel = QStringLiteral("021-1234");
    auto stock = std::find_if(m.counters.begin(), m.counters.end(),
                              [](const BillCounter& c) { return c.TableName == QLatin1String("Stock"); });
    // Stops the test here if the row is missing, because the lines below write through the
    // iterator.
    ASSERT_NE(stock, m.counters.end());
    stock->Prex = QStringLiteral("CZ");
    stock->LastID = 41;
    stock->is_Year = true;
    stock->is_Date = true;
    stock->iLen = 4;
    ASSERT_EQ(m.Save().messageId, SysOptions::MsgSaved);

    SysOptions back = model();
    back.Load();
    EXPECT_EQ(back.company, m.company);
    EXPECT_EQ(back.local, m.local);
    EXPECT_EQ(back.counters, m.counters);

    // Pins the clock, so the date part of the expected bill number stays constant.
    golPub().Now = [] { return QDateTime(QDate(2024, 3, 5), QTime(9, 0)); };
    // The number ends in 24 for the year, 0305 for the date and 0042, which is LastID 41 plus one
    // padded to iLen 4.
    EXPECT_EQ(golPub().GetBillNo(QStringLiteral("Stock"), QStringLiteral("P_VIPMoney"), QStringLiteral("PYID")),
              QStringLiteral("CZ012403050042"));
    golPub().LoadCompanyInfo();
    EXPECT_EQ(golPub().CompanyName, QStringLiteral("新公司"));
    EXPECT_EQ(golPub().LocalCompanyName, QStringLiteral("本店"));

    // A counter advanced by a bill meanwhile is not set back by a save that
    // did not touch it.
    SysOptions later = model();
    later.Load();
    // Must come after Load: the model still holds LastID 42 while this bill moves the stored
    // counter to 43. Writing the loaded value back would hand out 43 a second time.
    golPub().GetBillNo(QStringLiteral("Stock"), QStringLiteral("P_VIPMoney"), QStringLiteral("PYID"));
    later.local.CompanyFax = QStringLiteral("021-9");
    ASSERT_EQ(later.Save().messageId, SysOptions::MsgSaved);
    EXPECT_EQ(local(QStringLiteral("select LastID from Dit_BillID where TableName = 'Stock'")).toInt(), 43);
}

TEST_F(OptionsDesk, ServerRowFailureIs1030AfterTheLocalFiles)
{
    SysOptions m = model();
    m.Load();
    m.company.CompanyTel = QString(40, QLatin1Char('9'));   // wider than the column
    m.local.CompanyName = QStringLiteral("已写入");
    m.options.comPort = 1;
    EXPECT_EQ(m.Save().messageId, SysOptions::MsgServerFailed);
    // The local row and the options file keep their new values although the server row failed, so
    // message 1030 does not mean that nothing was saved.
    EXPECT_EQ(local(QStringLiteral("select CompanyName from B_AccountInf")).toString(), QStringLiteral("已写入"));
    EXPECT_EQ(vipopt().readString(OptionsFile::Section, QStringLiteral("comPort")), QStringLiteral("1"));
}

TEST_F(OptionsDesk, OnlyASystemOperatorMovesARestrictedDesk)
{
    struct Case {
        const char* stored;   // the desk's branch before
        bool isSys;
        const char* wanted;
        bool allowed;
    };
    // A move is refused only when the operator is not a system one, the desk is already restricted
    // and the wanted branch differs from the stored one.
    const Case cases[] = {
        {"二店", false, "总店", false},   // would see every branch
        {"二店", false, "三店", false},   // would see another branch's data
        {"二店", true, "总店", true},
        {"总店", false, "二店", true},    // narrowing a desk that sees all
        {"二店", false, "二店", true},    // unchanged
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.stored) + " -> " + c.wanted);
        // Sets the starting branch straight in the database, so the gate under test has no say in
        // it.
        DM().DBDitCon.execute(QStringLiteral("update B_AccountInf set F_ID = ?"), {Value(QString::fromUtf8(c.stored))});
        // An allowed case leaves this file behind; without the removal, the existence check at the
        // end of the next refused case would fail.
        QFile::remove(desk.dir().file(QStringLiteral("VIPOPT.ini")));
        SysOptions m = model(c.isSys);
        m.Load();
        // The full branch list is offered even to a restricted operator, so the refusal has to
        // come from Save.
        EXPECT_EQ(m.branches(), (QStringList{QStringLiteral("总店"), QStringLiteral("二店"), QStringLiteral("三店")}));
        m.local.F_ID = QString::fromUtf8(c.wanted);
        // An unrelated change that would normally be written, which shows that the branch check
        // comes before the first write.
        m.options.comPort = 3;
        const SysOptions::Outcome out = m.Save();
        EXPECT_EQ(out.messageId, c.allowed ? SysOptions::MsgSaved : SysOptions::MsgNoRight);
        const QString now = local(QStringLiteral("select F_ID from B_AccountInf")).toString();
        EXPECT_EQ(now, QString::fromUtf8(c.allowed ? c.wanted : c.stored));
        // A refused save writes nothing at all.
        EXPECT_EQ(QFile::exists(desk.dir().file(QStringLiteral("VIPOPT.ini"))), c.allowed);
    }
}

// "单据编号" shows every column, the table name too (Ctrl+F2), without scrolling.
TEST_F(OptionsDesk, CounterGridFitsTheWindow)
{
    TFrmSysOption w;
    w.show();
    w.pages->setCurrentWidget(w.DBGridEh1->parentWidget());
    w.RevealCounterKeys();
    ASSERT_GT(w.DBGridEh1->rowCount(), 0);
    // Lets pending layout work finish, as the scroll range and column widths are measured next.
    QApplication::processEvents();
    EXPECT_EQ(w.DBGridEh1->horizontalScrollBar()->maximum(), 0);
    QHeaderView* header = w.DBGridEh1->horizontalHeader();
    // Having no scroll range is not enough, since columns squeezed below their header text would
    // also fit.
    for (int c = 0; c < TFrmSysOption::ColCount; ++c)
        EXPECT_GE(header->sectionSize(c), header->sectionSizeHint(c)) << c;
}

TEST_F(OptionsDesk, WindowShowsEveryPageAndSaves)
{
    // The operator's right and the desk's branch are set before the window is built, so it opens
    // in the restricted state checked below.
    golPub().UserIsSys = false;
    DM().DBDitCon.execute(QStringLiteral("update B_AccountInf set F_ID = '二店'"));
    TFrmSysOption w;
    w.show();
    EXPECT_EQ(TFrmSysOption::BranchListName(), QStringLiteral("分店资料"));
    EXPECT_EQ(w.bsSkinDBComboBox2->count(), 3);
    EXPECT_EQ(w.bsSkinDBComboBox2->currentText(), QStringLiteral("二店"));
    EXPECT_FALSE(w.bsSkinDBComboBox2->isEnabled());   // restricted desk, not a system operator
    EXPECT_EQ(w.edtCompanyTel->maxLength(), 20);
    EXPECT_EQ(w.comSKType->currentIndex(), 0);
    EXPECT_TRUE(w.edtVIP->text().isEmpty());

    EXPECT_TRUE(w.DBGridEh1->isColumnHidden(TFrmSysOption::ColName));
    EXPECT_FALSE(w.DBGridEh1->item(0, TFrmSysOption::ColTitle)->flags() & Qt::ItemIsEditable);
    // The shortcut does two things: it reveals the table name column and makes the titles
    // editable, both of which are locked until then.
    QTest::keyClick(&w, Qt::Key_F2, Qt::ControlModifier);
    EXPECT_FALSE(w.DBGridEh1->isColumnHidden(TFrmSysOption::ColName));
    EXPECT_TRUE(w.DBGridEh1->item(0, TFrmSysOption::ColTitle)->flags() & Qt::ItemIsEditable);

    w.comPort->setCurrentIndex(3);
    w.edtLocalName->setText(QStringLiteral("窗口本店"));
    w.DBGridEh1->item(0, TFrmSysOption::ColPrex)->setText(QStringLiteral("QQ"));
    // The save passes the branch gate because the locked combo box leaves the branch at 二店,
    // unchanged.
    w.btnOk->click();
    EXPECT_TRUE(desk.shown(SysOptions::MsgSaved));
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(vipopt().readString(OptionsFile::Section, QStringLiteral("comPort")), QStringLiteral("3"));
    EXPECT_EQ(local(QStringLiteral("select CompanyName from B_AccountInf")).toString(), QStringLiteral("窗口本店"));
    // Grid row 0 is the Stock counter, so the prefix typed there must land in that table's row.
    EXPECT_EQ(local(QStringLiteral("select Prex from Dit_BillID where TableName = 'Stock'")).toString(), QStringLiteral("QQ"));
}
