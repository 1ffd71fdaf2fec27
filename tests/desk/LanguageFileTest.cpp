// The shipped caption file desk/files/language.cs against the desk's windows:
// loaded from it, no window shows a component name and none adds a key; the
// harvest mode, on an empty file, collects the design captions of every
// window, and the shipped file holds every key it collects.
//
// Regenerating the shipped file after adding a window or a control:
//   MEMBER_WRITE_LANGUAGE_CS=/path/to/desk/files/language.cs test_desk --gtest_filter='LanguageFile.Harvest*'
// writes the harvested captions merged with the shipped texts (a shipped text
// wins unless it is empty or only the key's name).
#include "support/DeskComposition.h"
#include "support/HubFixture.h"

#include "Captions.h"
#include "DM.h"
#include "DeskHooks.h"
#include "FrmAbout.h"
#include "FrmBaseGridCol.h"
#include "FrmBaseServerNameProt.h"
#include "FrmFrmFind.h"
#include "FrmMain.h"
#include "GridLayoutStore.h"
#include "IniFile.h"
#include "QuoletPublic.h"
#include "options/FrmSysOption.h"
#include "rights/FrmBaseEditPWD.h"
#include "rights/FrmBaseLogin.h"
#include "rights/FrmRight.h"
#include "reports/FrmRep.h"
#include "reports/FrmRepDesign.h"
#include "print/FrmPrintDesign.h"
#include "print/FrmPrintDesignAdd.h"
#include "print/FrmPrintDesigner.h"
#include "shift/FrmBasePosBC.h"
#include "levels/FrmBaseVIPCalc.h"
#include "levels/FrmBaseVIPUpgrade.h"
#include "excel/FrmExcelInOut.h"
#include "calendar/FrmBaseVIPAlter.h"
#include "calendar/FrmBaseVIPDate.h"
#include "calendar/FrmBaseVIPDateAlter.h"
#include "calendar/FrmBaseVIPDateEdit.h"
#include "calendar/FrmCDate.h"
#include "excel/FrmExcelSet.h"
#include "sales/FrmBaseSale.h"
#include "sales/FrmBaseSaleEdit.h"
#include "sales/FrmBaseSaleEditGoods.h"
#include "sales/FrmBaseSaleEditJXXF.h"
#include "sales/FrmBaseSaleYIDList.h"
#include "sales/FrmGathReturn.h"
#include "members/FrmBaseVIPSearch.h"
#include "members/FrmBaseVIPCreate.h"
#include "members/FrmBaseVIPMoney.h"
#include "members/FrmBaseVIPMoneyPL.h"
#include "members/FrmBaseVIPList.h"
#include "members/FrmBaseVIPDHRecord.h"
#include "members/FrmBaseVIPHistory.h"
#include "members/FrmBaseVIPRecord.h"
#include "members/FrmBaseVIPTimeXF.h"
#include "members/FrmBaseVIPImage.h"
#include "members/FrmBaseVIPPWD.h"

#include <QDir>
#include "catalog/FrmBType.h"
#include "catalog/FrmBTypeEdit.h"
#include "catalog/FrmBaseEmp.h"
#include "catalog/FrmBaseEmpEdit.h"
#include "catalog/FrmBaseGoods.h"
#include "catalog/FrmBaseGoodsEdit.h"
#include "catalog/FrmBaseVC.h"
#include "catalog/FrmBaseVCEdit.h"

#include <QAbstractButton>
#include <QAction>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QProcess>
#include <QSaveFile>
#include <QSet>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Bare name of the caption file inside a desk folder. CaptionDesk uses it both to place the file
// and to find it again for the byte comparisons, so the two cannot drift apart.
const QString CaptionFile = QStringLiteral("language.cs");

// Path of the caption file in the source tree. Tests that change captions first copy it into a
// temporary folder; here it is only read, unless the harvest test is told to write to this same
// path.
QString shippedFile()
{
    return sourceDir() + QStringLiteral("/desk/files/language.cs");
}

// One window of the desk: its section in language.cs, the caption the
// operator sees, and how it is opened (shown, captions loaded).
struct DeskWindow {
    // Must equal the window's objectName, because the loader looks captions up under that name;
    // the shipped-caption test compares the two.
    QString section;
    QString title;
    // A factory instead of a finished window: each one is built only when a test's loop reaches it
    // and belongs to the caller, so it is gone before the next one opens.
    std::function<std::unique_ptr<QWidget>()> open;
};

// Shows the window through its own type, then hands it on as a plain QWidget. The return moves the
// pointer into the base type, and deleting through it works because QObject's destructor is
// virtual.
template <class W>
std::unique_ptr<QWidget> shown(std::unique_ptr<W> w)
{
    w->show();
    return w;
}

// The lambda for the column dialog holds layouts by reference, so the store must outlive the
// returned list. Both callers declare the store before the loop for that reason. A new window
// needs an entry here to be covered by the shipped-caption and harvest tests.
std::vector<DeskWindow> deskWindows(GridLayoutStore& layouts)
{
    return {
        {"FrmMain", "Client System",
         [] {
             // The main window's loader runs at start-up, before the connection.
             const bool harvest = golPub().LangInit;
             auto w = std::make_unique<TFrmMain>();
             // The mode flag was read before the window was built and is put back here, so the
             // loader call below runs in the mode the test chose, whatever the construction did to
             // the flag.
             golPub().LangInit = harvest;
             // This entry calls the loader itself and leaves the window unshown, unlike the
             // others, which go through shown(). The name check still works, since it reads the
             // texts of hidden widgets too.
             DeskHooks::captionLoader()(*w, w->objectName());
             return std::unique_ptr<QWidget>(std::move(w));
         }},
        {"FrmBaseServerNameProt", "服务器信息填写", [] { return shown(std::make_unique<TFrmBaseServerNameProt>()); }},
        {"FrmAbout", "关于--Client System", [] { return shown(std::make_unique<Desk::TFrmAbout>(OEMInfo{})); }},
        {"FrmBaseLogin", "员工登陆", [] { return shown(std::make_unique<TFrmBaseLogin>()); }},
        {"FrmBaseEditPWD", "修改密码", [] { return shown(std::make_unique<TFrmBaseEditPWD>()); }},
        {"FrmRight", "操作员管理", [] { return shown(std::make_unique<TFrmRight>()); }},
        {"FrmBasePosBC", "当班/交班", [] { return shown(std::make_unique<TFrmBasePosBC>()); }},
        {"FrmSysOption", "系统参数", [] { return shown(std::make_unique<TFrmSysOption>()); }},
        {"FrmBaseGridCol", "显示列设置",
         [&layouts] { return shown(std::make_unique<TFrmBaseGridCol>(layouts, QStringLiteral("FrmBaseGoods"))); }},
        {"FrmFrmFind", "查询条件设置",
         [] { return shown(std::make_unique<TFrmFrmFind>(QStringLiteral("FrmTestOwner"))); }},
        {"FrmPrintDesign", "打印设置", [] { return shown(std::make_unique<TFrmPrintDesign>()); }},
        {"FrmBaseVIPAlter", "会员提醒 今天新历:2024-09-17 农历:八月十五(2024-08-15)",
         [] { return shown(std::make_unique<TFrmBaseVIPAlter>(nullptr, QDate(2024, 9, 17))); }},
        {"FrmBaseVIPDateAlter", "预约提醒", [] { return shown(std::make_unique<TFrmBaseVIPDateAlter>()); }},
        {"FrmBaseVIPDate", "预约登记", [] { return shown(std::make_unique<TFrmBaseVIPDate>()); }},
        {"FrmBaseVIPDateEdit", "预约登记", [] { return shown(std::make_unique<TFrmBaseVIPDateEdit>()); }},
        {"FrmCDate", "万年历", [] { return shown(std::make_unique<TFrmCDate>()); }},
        {"FrmPrintDesignAdd", "新加", [] { return shown(std::make_unique<TFrmPrintDesignAdd>()); }},
        {"FrmPrintDesigner", "设计",
         [] { return shown(std::make_unique<TFrmPrintDesigner>(QString(), Print::PrintEngine{})); }},
        {"FrmExcelInOut", "Excel 导入导出", [] { return shown(std::make_unique<TFrmExcelInOut>()); }},
        // Every report window reads the section "FrmRep" and keeps the report's name as its caption.
        {"FrmRep", "会员等级统计",
         [] {
             // Only the name is filled in. It has to be the same text as this entry's title, which
             // the test compares with the window's caption.
             ReportDef r;
             r.RName = QStringLiteral("会员等级统计");
             return shown(std::make_unique<TFrmRep>(r));
         }},
        {"FrmRepDesign", "报表设计", [] { return shown(std::make_unique<TFrmRepDesign>()); }},
        {"FrmBaseVIPUpgrade", "升级设置", [] { return shown(std::make_unique<TFrmBaseVIPUpgrade>()); }},
        {"FrmBaseVIPCalc", "会员结算", [] { return shown(std::make_unique<TFrmBaseVIPCalc>()); }},
        {"FrmBaseSale", "会员消费", [] { return shown(std::make_unique<TFrmBaseSale>()); }},
        {"FrmBaseSaleEdit", "会员消费单", [] { return shown(std::make_unique<TFrmBaseSaleEdit>()); }},
        {"FrmBaseSaleEditGoods", "消费项目", [] { return shown(std::make_unique<TFrmBaseSaleEditGoods>()); }},
        {"FrmBaseSaleEditJXXF", "选择计次项目", [] { return shown(std::make_unique<TFrmBaseSaleEditJXXF>()); }},
        {"FrmBaseSaleYIDList", "选择单据", [] { return shown(std::make_unique<TFrmBaseSaleYIDList>()); }},
        {"FrmGathReturn", "收款", [] { return shown(std::make_unique<TFrmGathReturn>()); }},
        {"FrmBaseVIP", "会员登记", [] { return shown(std::make_unique<TFrmBaseVIP>()); }},
        {"FrmBaseVIPCreate", "批量制卡", [] { return shown(std::make_unique<TFrmBaseVIPCreate>()); }},
        {"FrmBaseVIPRecord", "加减积分", [] { return shown(std::make_unique<TFrmBaseVIPRecord>(nullptr, -1)); }},
        {"FrmBaseVIPDHRecord", "积分兑换", [] { return shown(std::make_unique<TFrmBaseVIPDHRecord>(nullptr, -1)); }},
        {"FrmBaseVIPTimeXF", "计次消费", [] { return shown(std::make_unique<TFrmBaseVIPTimeXF>()); }},
        // Their pictures are no captions: nothing shows "Image1", nothing is written for it.
        {"FrmBaseVIPPWD", "会员卡密码", [] { return shown(std::make_unique<TFrmBaseVIPPWD>()); }},
        {"FrmBaseVIPImage", "图片浏览", [] { return shown(std::make_unique<TFrmBaseVIPImage>()); }},
        {"FrmBaseVIPHistory", "消费历史", [] { return shown(std::make_unique<TFrmBaseVIPHistory>()); }},
        {"FrmBaseVIPMoney", "会员充值", [] { return shown(std::make_unique<TFrmBaseVIPMoney>(nullptr, 0)); }},
        {"FrmBaseVIPMoneyPL", "批量充值", [] { return shown(std::make_unique<TFrmBaseVIPMoneyPL>()); }},
        {"FrmBaseVIPMoneyPLResult", "充值结果", [] { return shown(std::make_unique<TFrmBaseVIPMoneyPLResult>()); }},
        {"FrmSet", "模版设置",
         [] {
             // The editor opens on the machine that holds the account set.
             placeAccountSetBeside(golPub().AppDir);
             return shown(std::make_unique<TFrmExcelSet>());
         }},
        {"FrmBType", "资料分类", [] { return shown(std::make_unique<TFrmBType>()); }},
        {"FrmBTypeEdit", "资料分类",
         [] { return shown(std::make_unique<TFrmBTypeEdit>(nullptr, QStringLiteral("会员等级"), -1)); }},
        {"FrmBaseGoods", "消费项目", [] { return shown(std::make_unique<TFrmBaseGoods>()); }},
        {"FrmBaseGoodsEdit", "消费项目", [] { return shown(std::make_unique<TFrmBaseGoodsEdit>(nullptr, -1)); }},
        {"FrmBaseVC", "往来单位", [] { return shown(std::make_unique<TFrmBaseVC>()); }},
        {"FrmBaseVCEdit", "往来单位", [] { return shown(std::make_unique<TFrmBaseVCEdit>(nullptr, -1)); }},
        {"FrmBaseEmp", "员工资料", [] { return shown(std::make_unique<TFrmBaseEmp>()); }},
        {"FrmBaseEmpEdit", "员工资料", [] { return shown(std::make_unique<TFrmBaseEmpEdit>(nullptr, -1)); }},
    };
}

// A desk connected to a fresh hub with an operator logged in and the
// program's caption loader installed; the caption file as given.
struct CaptionDesk {
    // Declared before the desk on purpose: members are built in order and destroyed in reverse, so
    // the hub's port is there when the desk connects and the hub outlives the desk.
    HubServer hub;
    DeskFolder desk;

    // An empty path means a desk without any caption file, the starting point of the harvest. The
    // file is put in place and the operator set before the loader is installed, so windows opened
    // afterwards find all three.
    explicit CaptionDesk(const QString& captionFile)
    {
        // QFile::copy refuses to overwrite, so a caption file already in the folder would win over
        // the given one. Removing it first also makes the empty-path case really start without a
        // file.
        QFile::remove(desk.dir().file(CaptionFile));
        if (!captionFile.isEmpty())
            QFile::copy(captionFile, desk.dir().file(CaptionFile));
        desk.connect(hub.port());
        // The operator is written straight into the shared program state in place of going through
        // the login window. The network address is a fixed text, so nothing here depends on the
        // machine running the test.
        TQuoletPublic& pub = golPub();
        pub.UserID = QStringLiteral("01");
        pub.UserAutID = 1;
        pub.UserName = QStringLiteral("张三");
        pub.UserIsSys = true;
        pub.NetMac = [] { return QStringLiteral("00-11-22-33-44-55"); };
        Captions::installLoader();
    }
    // The desk's own copy, not the shipped file. Tests read it before and after opening windows to
    // prove that loading wrote nothing.
    QString file() const { return desk.path() + QLatin1Char('/') + CaptionFile; }
};

// Texts that read like a component name of the designer rather than a caption.
bool looksLikeComponentName(const QString& text)
{
    // Anchored at both ends and case-sensitive, so the whole text has to look like a name:
    // "Label3", "N1003" and "TabRight" match, while "Label" (digits required) and "F5" do not. A
    // name outside this pattern is caught only through the set of object names in
    // componentNamesShown.
    static const QRegularExpression name(QStringLiteral(
        "^(bs[A-Z]\\w*|Label\\d+|RadioButton\\d+|Button\\d+|Edit\\d+|CheckBox\\d+|TabSheet\\d+|GroupBox\\d+"
        "|btn[A-Z]\\w*|Tab[A-Z]\\w*|Image\\d*|DBGridEh\\d*|DBText\\w*|N\\d+|caption)$"));
    return name.match(text).hasMatch();
}

// Every caption the window shows that is a component name: the window title,
// buttons, labels (not data labels), group boxes, tabs, menu titles and
// actions; visible or on a page not shown at the moment.
QStringList componentNamesShown(QWidget& window)
{
    // Names of all objects below the window, at any depth. A caption equal to any of them is
    // reported, even when the name belongs to another control, which covers names the pattern does
    // not know.
    QSet<QString> names;
    for (const QObject* o : window.findChildren<QObject*>())
        if (!o->objectName().isEmpty())
            names.insert(o->objectName());
    // findChildren never returns the object it is called on, so the window's own name is added by
    // hand.
    names.insert(window.objectName());

    QStringList bad;
    // An empty text passes, since a control without a caption shows no name. Otherwise one hit is
    // enough, in the window's own names or in the general pattern, and the entry says where it was
    // found.
    auto check = [&](const QString& where, const QString& text) {
        const QString t = text;
        if (!t.isEmpty() && (names.contains(t) || looksLikeComponentName(t)))
            bad << where + QStringLiteral(" shows \"") + t + QLatin1Char('"');
    };
    auto where = [](const QObject* o) {
        return QString::fromLatin1(o->metaObject()->className()) + QLatin1Char(' ') + o->objectName();
    };
    check(QStringLiteral("title"), window.windowTitle());
    for (const QAbstractButton* b : window.findChildren<QAbstractButton*>())
        check(where(b), b->text());
    // A label counts as a data label as soon as its dataField property has been set: an unset
    // dynamic property gives an invalid QVariant. Its text comes from data, so a match with a
    // component name would mean nothing.
    for (const QLabel* l : window.findChildren<QLabel*>())
        if (!l->property("dataField").isValid())
            check(where(l), l->text());
    for (const QGroupBox* g : window.findChildren<QGroupBox*>())
        check(where(g), g->title());
    // Tab texts are held by the tab widget and asked for by index, so pages that are not current
    // are checked as well. The index goes into the message because the tabs share one widget name.
    for (const QTabWidget* t : window.findChildren<QTabWidget*>())
        for (int i = 0; i < t->count(); ++i)
            check(where(t) + QStringLiteral(" tab ") + QString::number(i), t->tabText(i));
    // Menu titles need no loop of their own: the title of a QMenu is the text of its menuAction,
    // which is found here along with the other actions.
    for (const QAction* a : window.findChildren<QAction*>())
        if (!a->isSeparator())
            check(where(a), a->text());
    return bad;
}

// A file that cannot be opened reads as empty, the same as a file without content. A test that
// compares two readings should therefore make sure that the first one is not empty.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The harvested captions merged with the shipped file: a shipped text wins
// unless it is empty or only the key's own name; sections and keys in the
// harvest's order, shipped ones the harvest did not see kept after them.
QByteArray mergeCaptions(const IniFile& harvested, const IniFile& shipped)
{
    QByteArray out;
    // Carries over the block of comment lines at the top of the shipped file and stops at the
    // first line that does not start with a semicolon. Comments further down are not kept, because
    // the rest is rebuilt from sections and keys.
    for (const QByteArray& line : readAll(shipped.path()).split('\n')) {
        if (!line.startsWith(';'))
            break;
        out += line + '\n';
    }
    // Writes one section. The text comes from first; if it is empty or just the key, second
    // supplies it. For example, a shipped "Label3=Label3" with a harvested "应收金额" becomes
    // "Label3=应收金额". With no second file, texts are copied as they stand.
    auto section = [&](const QString& name, const QStringList& keys, const IniFile& first, const IniFile* second) {
        out += '[' + name.toUtf8() + "]\n";
        for (const QString& key : keys) {
            QString v = first.readString(name, key);
            if (second && (v.isEmpty() || v == key))
                v = second->readString(name, key);
            out += key.toUtf8() + '=' + v.toUtf8() + '\n';
        }
        out += '\n';
    };
    QStringList done;
    for (const QString& name : harvested.sections()) {
        QStringList keys = harvested.keys(name);
        // Shipped keys the harvest did not meet go after the harvested ones. The comparison
        // ignores case, so a key that differs only in case is not written twice.
        for (const QString& k : shipped.keys(name))
            if (!keys.contains(k, Qt::CaseInsensitive))
                keys << k;
        // The order of the two files decides who wins: shipped comes first, so an edited text
        // survives a new harvest and the design caption only fills gaps.
        section(name, keys, shipped, &harvested);
        done << name;
    }
    // Sections the harvest never touched, such as those of windows missing from the list, are
    // copied unchanged. Without this pass, regenerating the file would drop their texts.
    for (const QString& name : shipped.sections())
        if (!done.contains(name, Qt::CaseInsensitive))
            section(name, shipped.keys(name), shipped, nullptr);
    return out;
}

} // namespace

// The category tab section doubles as the list of category names; the
// program relies on 10 and 14 naming the member classes and the branches.
TEST(LanguageFile, CategoryListNames)
{
    const IniFile shipped(shippedFile());
    const QString section = QStringLiteral("FrmBTypebsSkinTabControl1");
    const QStringList keys = shipped.keys(section);
    // Comparing whole lists checks the order as well as the content: an extra, missing or swapped
    // key fails, not just a wrong name.
    EXPECT_EQ(keys, (QStringList{"bsSkinTabControl10", "bsSkinTabControl11", "bsSkinTabControl12", "bsSkinTabControl13",
                                 "bsSkinTabControl14", "bsSkinTabControl15", "bsSkinTabControl18"}));
    for (const QString& key : keys)
        EXPECT_FALSE(shipped.readString(section, key).trimmed().isEmpty()) << key.toStdString();
    EXPECT_EQ(shipped.readString(section, QStringLiteral("bsSkinTabControl10")), QStringLiteral("会员等级"));
    EXPECT_EQ(shipped.readString(section, QStringLiteral("bsSkinTabControl14")), QStringLiteral("分店资料"));

    // Not named again, but its folder has to be set up while BranchListName() runs, as the static
    // call is given no file.
    DeskFolder desk;
    EXPECT_EQ(TFrmSysOption::BranchListName(), QStringLiteral("分店资料"));
}

TEST(LanguageFile, ShippedCaptionsShowNoComponentNameAndAddNoKey)
{
    CaptionDesk d(shippedFile());
    const QByteArray before = readAll(d.file());
    // Stops the test here, because two failed readings would compare equal and make every later
    // check on the file pass without proving anything.
    ASSERT_FALSE(before.isEmpty());
    // Created after the desk has connected and before the first window opens, so it outlives the
    // column dialog that is given a reference to it.
    GridLayoutStore layouts(DM().DBDitCon);
    for (const DeskWindow& w : deskWindows(layouts)) {
        SCOPED_TRACE(w.section.toStdString());
        std::unique_ptr<QWidget> window = w.open();
        EXPECT_EQ(window->objectName(), w.section);
        const QStringList bad = componentNamesShown(*window);
        EXPECT_TRUE(bad.isEmpty()) << bad.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(window->windowTitle(), w.title);
        // Loading reads keys only: a missing one would have been added.
        EXPECT_EQ(readAll(d.file()), before);
    }
    // Checked once after the loop, so it covers all windows: opening any of them must not have
    // raised a message to the operator.
    EXPECT_TRUE(d.desk.messages.isEmpty()) << d.desk.messages.join(QLatin1Char('|')).toStdString();
}

// An entry holding only its own key (what earlier desks seeded for a control
// without a caption) names the control: the window keeps its own caption, and
// loading writes nothing, neither for such an entry nor for a missing one.
TEST(LanguageFile, EntriesHoldingTheirOwnKeyAreNeverShownNorWritten)
{
    CaptionDesk d(shippedFile());
    {
        // The block ends the editing object before the bytes are read below, so the snapshot
        // already holds these changes.
        IniFile cs(d.file());
        // Emptying the section first produces both cases at once: the five keys written next hold
        // only their own name, and the others, such as bsSkinButton2, are missing altogether.
        cs.eraseSection(QStringLiteral("FrmGathReturn"));
        for (const char* key : {"caption", "Label3", "Label4", "bsSkinSpeedButton20", "bsSkinButton1"})
            cs.writeString(QStringLiteral("FrmGathReturn"), QString::fromLatin1(key), QString::fromLatin1(key));
        // This section is not erased, so its other entries keep what the file held; only these two
        // are turned into placeholders.
        cs.writeString(QStringLiteral("FrmBaseVIPSearch"), QStringLiteral("F5"), QStringLiteral("F5"));
        cs.writeString(QStringLiteral("FrmBaseVIPSearch"), QStringLiteral("caption"), QStringLiteral("caption"));
    }
    const QByteArray before = readAll(d.file());
    const struct {
        const char* section;
        std::function<std::unique_ptr<QWidget>()> open;
        const char* title;
    } cases[] = {
        {"FrmGathReturn", [] { return shown(std::make_unique<TFrmGathReturn>()); }, "收款"},
        {"FrmBaseVIPSearch", [] { return shown(std::make_unique<TFrmBaseVIPSearch>()); }, "会员查找"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.section);
        std::unique_ptr<QWidget> window = c.open();
        EXPECT_EQ(window->windowTitle(), QString::fromUtf8(c.title));
        const QStringList bad = componentNamesShown(*window);
        EXPECT_TRUE(bad.isEmpty()) << bad.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(readAll(d.file()), before);
    }
    // The payment dialog as drawn: its captions, the keypad's faces.
    TFrmGathReturn pay;
    pay.show();
    // Faces are gathered in the order of the two containers, keypad first and quick amounts after
    // it, so the comparison fixes the sequence of all 15 texts and not just their presence.
    QStringList faces;
    for (const QPushButton* k : pay.Keys)
        faces << k->text();
    for (const QPushButton* k : pay.QuickAmounts)
        faces << k->text();
    EXPECT_EQ(faces, (QStringList{"7", "8", "9", "4", "5", "6", "1", "2", "3", "0", "00", ".", "20", "50", "100"}));
    // Label3 and bsSkinButton1 had entries holding only their key, bsSkinButton2 had none. All
    // three must show the caption the window was designed with.
    EXPECT_EQ(pay.findChild<QLabel*>(QStringLiteral("Label3"))->text(), QStringLiteral("应收金额"));
    EXPECT_EQ(pay.bsSkinButton1->text(), QStringLiteral("确定"));
    EXPECT_EQ(pay.bsSkinButton2->text(), QStringLiteral("关闭"));
    // The mask joins three hints and the result must be zero, so the dialog may carry none of
    // them.
    EXPECT_FALSE(pay.windowFlags() & (Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint | Qt::WindowSystemMenuHint));
    EXPECT_TRUE(readAll(d.file()) == before);
}

// The run command lays the program folder out without replacing the texts a
// site may have edited; the merge brings a newer build's captions and
// messages in: missing keys and key-only placeholders take the shipped text,
// the site's own texts stay.
TEST(LanguageFile, ShippedTextsReachAnOlderSiteFolderAndItsOwnTextsStay)
{
    TestDir site;
    const QString cs = site.file(QStringLiteral("language.cs"));
    const QString ini = site.file(QStringLiteral("language.ini"));
    QFile::copy(shippedFile(), cs);
    QFile::copy(sourceDir() + QStringLiteral("/desk/files/language.ini"), ini);
    // QFile::copy takes over the permissions of the source. Setting owner-only access makes the
    // copies writable for the edits below and gives the last check of this test a mode to look
    // for.
    QFile::setPermissions(cs, QFile::ReadOwner | QFile::WriteOwner);
    QFile::setPermissions(ini, QFile::ReadOwner | QFile::WriteOwner);
    {
        IniFile c(cs);
        // Prepares an old site: three keys come back as placeholders, while Label4 stays missing.
        // The merge has to repair both kinds.
        c.eraseSection(QStringLiteral("FrmGathReturn"));
        for (const char* key : {"caption", "Label3", "bsSkinSpeedButton20"})
            c.writeString(QStringLiteral("FrmGathReturn"), QString::fromLatin1(key), QString::fromLatin1(key));
        // A whole section goes missing here, and the login caption on the next line plays a text
        // the site wrote itself, which the merge must not touch.
        c.eraseSection(QStringLiteral("FrmBaseVIPCode"));
        c.writeString(QStringLiteral("FrmBaseLogin"), QStringLiteral("caption"), QStringLiteral("本店登录"));
        IniFile m(ini);
        // The same three cases for the message file: 2080 is missing, 2081 is a placeholder and
        // 1029 is the site's own text.
        m.deleteKey(QStringLiteral("china"), QStringLiteral("2080"));
        m.writeString(QStringLiteral("china"), QStringLiteral("2081"), QStringLiteral("2081"));
        m.writeString(QStringLiteral("china"), QStringLiteral("1029"), QStringLiteral("存好了"));
    }
    for (const char* file : {"language.cs", "language.ini"}) {
        // Runs the real script once per file, with the shipped file as the first argument and the
        // site's file, which is changed in place, as the second.
        QProcess merge;
        merge.start(QStringLiteral("bash"), {sourceDir() + QStringLiteral("/scripts/merge-texts.sh"),
                                             sourceDir() + QStringLiteral("/desk/files/") + QString::fromLatin1(file),
                                             site.file(QString::fromLatin1(file))});
        // Also false when bash could not be started. Both checks end the test, as the comparisons
        // below mean nothing without a finished merge.
        ASSERT_TRUE(merge.waitForFinished(30000));
        ASSERT_EQ(merge.exitCode(), 0) << merge.readAllStandardError().toStdString();
    }
    // Opened only after the merge, so they read what the script left on disk. The table below
    // refers to c and m by reference.
    const IniFile c(cs);
    const IniFile m(ini);
    const IniFile shipped(shippedFile());
    const struct {
        const IniFile& file;
        const char* section;
        const char* key;
        const char* text;
    } cases[] = {
        {c, "FrmGathReturn", "caption", "收款"},        {c, "FrmGathReturn", "Label3", "应收金额"},
        {c, "FrmGathReturn", "Label4", "实收金额"},     {c, "FrmBaseVIPCode", "Label1", "请刷卡"},
        {c, "FrmBaseLogin", "caption", "本店登录"},     {m, "china", "2080", "请输入会员姓名！"},
        {m, "china", "2081", "请输入电话或手机号码！"}, {m, "china", "1029", "存好了"},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(std::string(t.section) + "." + t.key);
        EXPECT_EQ(t.file.readString(QString::fromLatin1(t.section), QString::fromLatin1(t.key)), QString::fromUtf8(t.text));
    }
    // Every shipped key is there once; the file keeps its owner-only mode.
    for (const QString& section : shipped.sections())
        for (const QString& key : shipped.keys(section))
            EXPECT_TRUE(c.keyExists(section, key)) << (section + QLatin1Char('.') + key).toStdString();
    // The placeholder line must have been replaced, not joined by a second line with the same key.
    EXPECT_EQ(c.keys(QStringLiteral("FrmGathReturn")).count(QStringLiteral("caption")), 1);
    // Keeps only the read bits of group and others, which must both be clear. A script that swaps
    // in a new file with default permissions would fail here.
    EXPECT_EQ(QFile::permissions(cs) & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
}

TEST(LanguageFile, CaptionsLoadedBeforeShowingKeepTheLabelsShown)
{
    // The connection dialog loads its captions while it is created, before
    // it is shown: its labels must not stay hidden afterwards.
    CaptionDesk d(shippedFile());
    TFrmBaseServerNameProt dlg;
    dlg.show();
    const QList<QLabel*> labels = dlg.findChildren<QLabel*>();
    // Keeps the loop from passing on an empty or short list of labels.
    ASSERT_GE(labels.size(), 9);
    for (const QLabel* l : labels) {
        SCOPED_TRACE(l->objectName().toStdString());
        // isVisible() needs the label and all its parents to be visible. A label hidden explicitly
        // before the dialog is shown stays hidden when the dialog appears, and that is what this
        // catches.
        EXPECT_TRUE(l->isVisible());
    }
    EXPECT_EQ(dlg.Label7->text(), QStringLiteral("端口"));
}

TEST(LanguageFile, ShippedCaptionsAreTheDesignOnesWhereTheyMatter)
{
    // Reads the file alone, without hub or window, so a failure here points at the file's text and
    // not at the loading.
    const IniFile cs(shippedFile());
    const struct {
        const char* section;
        const char* key;
        const char* text;
    } cases[] = {
        {"FrmMain", "bsSkinSpeedButton1", "消费内容"},       {"FrmMain", "bsSkinSpeedButton2", "会员登记"},
        {"FrmMain", "bsSkinSpeedButton4", "会员消费"},       {"FrmMain", "bsSkinSpeedButton5", "会员充值"},
        {"FrmMain", "bsSkinSpeedButton3", "会员提醒"},       {"FrmMain", "bsSkinSpeedButton6", "当班/交班"},
        {"FrmMain", "bsSkinSpeedButton8", "关闭系统"},       {"FrmMain", "bsSkinSpeedButton7", "隐藏/显示信息栏"},
        {"FrmMain", "bsSkinCheckRadioBox1", "换肤"},         {"FrmMain", "bsSkinStatusPanel2", "操作员："},
        {"FrmMain", "WebBrowser", "操作流程"},               {"FrmMain", "bsSkinButtonsBar1", "经理分析"},
        {"FrmMain", "bsSkinSpeedButton16", "空中充值登记"}, {"FrmMain", "N1", "【系统管理】"},
        {"FrmMain", "N1003", "系统参数..."},                 {"FrmMain", "NExit", "退出系统(&Exit)"},
        {"FrmBaseServerNameProt", "caption", "服务器信息填写"}, {"FrmBaseServerNameProt", "RadioButton1", "单机模式"},
        {"FrmBaseServerNameProt", "RadioButton2", "局域网模式"}, {"FrmBaseServerNameProt", "RadioButton3", "互联网模式"},
        {"FrmBaseServerNameProt", "Label4", "客户端编号"},     {"FrmBaseServerNameProt", "Label7", "端口"},
        {"FrmBaseServerNameProt", "Label1", "IP地址"},          {"FrmBaseServerNameProt", "bsSkinButton1", "确定"},
        {"FrmBaseServerNameProt", "bsSkinButton2", "使用帮助"}, {"FrmBaseServerNameProt", "bsSkinButton3", "关闭"},
        {"FrmBaseLogin", "caption", "员工登陆"},               {"FrmBaseEditPWD", "caption", "修改密码"},
        {"FrmRight", "caption", "操作员管理"},                 {"FrmRight", "bsSkinButton1", "授权保存"},
        {"FrmRight", "TabRight", "权限"},                      {"FrmRight", "TabNew", "新增"},
        {"FrmSysOption", "caption", "系统参数"},               {"FrmBasePosBC", "caption", "当班/交班"},
        {"FrmBaseGridCol", "caption", "显示列设置"},           {"FrmBaseGridCol", "bsSkinGroupBox1", "显示列"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "." + c.key);
        // Section and key are plain ASCII, but the text is UTF-8: "端口" is six bytes, which
        // fromLatin1 would turn into six wrong characters instead of two right ones.
        EXPECT_EQ(cs.readString(QString::fromLatin1(c.section), QString::fromLatin1(c.key)), QString::fromUtf8(c.text));
    }
}

TEST(LanguageFile, HarvestOnAnEmptyFileCollectsTheDesignCaptions)
{
    // Braces are needed: with round brackets this line would declare a function taking a function,
    // not a desk.
    CaptionDesk d{QString()};
    // Set before the first window opens, since captions are collected while windows load. The main
    // window's entry saves and restores this value around its construction.
    golPub().LangInit = true;
    GridLayoutStore layouts(DM().DBDitCon);
    for (const DeskWindow& w : deskWindows(layouts)) {
        SCOPED_TRACE(w.section.toStdString());
        std::unique_ptr<QWidget> window = w.open();
        const QStringList bad = componentNamesShown(*window);
        EXPECT_TRUE(bad.isEmpty()) << bad.join(QLatin1Char('\n')).toStdString();
    }
    // Opened after the last window has closed, so it sees everything that was collected.
    const IniFile harvested(d.file());
    // The design captions, not the component names, went into the file.
    EXPECT_EQ(harvested.readString(QStringLiteral("FrmMain"), QStringLiteral("bsSkinSpeedButton1")), QStringLiteral("消费内容"));
    EXPECT_EQ(harvested.readString(QStringLiteral("FrmBaseServerNameProt"), QStringLiteral("caption")),
              QStringLiteral("服务器信息填写"));
    // The file started out missing, so this text can only come from the window itself.
    EXPECT_EQ(harvested.readString(QStringLiteral("FrmSysOption"), QStringLiteral("bsSkinTabSheet1")),
              QStringLiteral("Company Inf"));
    // Data labels and value panels are not captions.
    EXPECT_FALSE(harvested.keyExists(QStringLiteral("FrmMain"), QStringLiteral("bsSkinStatusPanel3")));
    EXPECT_FALSE(harvested.keyExists(QStringLiteral("FrmAbout"), QStringLiteral("lblTitle")));

    const IniFile shipped(shippedFile());
    for (const QString& section : harvested.sections()) {
        // List names, not captions: ReadIni seeds a missing one with its key.
        if (section == QStringLiteral("FrmBTypebsSkinTabControl1"))
            continue;
        for (const QString& key : harvested.keys(section)) {
            SCOPED_TRACE((section + QLatin1Char('.') + key).toStdString());
            const QString v = harvested.readString(section, key);
            // An empty text or the bare key means that the control has no caption of its own to
            // offer.
            EXPECT_FALSE(v.isEmpty() || v == key) << "no design caption";
            // Only the key has to exist; the shipped text may differ from the design. A missing
            // key fails the test but does not end it, so the regeneration below still runs, which
            // is just when it is needed.
            EXPECT_TRUE(shipped.keyExists(section, key)) << "not in desk/files/language.cs";
        }
    }

    const QString target = qEnvironmentVariable("MEMBER_WRITE_LANGUAGE_CS");
    if (!target.isEmpty()) {
        // QSaveFile writes to a temporary file and replaces the target only on commit. This
        // matters when the target is the shipped file: mergeCaptions reads its leading comment
        // lines after this open, and a plain QFile would already have emptied it.
        QSaveFile out(target);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(mergeCaptions(harvested, shipped));
        ASSERT_TRUE(out.commit());
    }
}
