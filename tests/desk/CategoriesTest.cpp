// The category lists against a real memberhub: every list of the shipped
// caption file saves an entry and lists it again; duplicate codes and names
// within a list; OK on an unchanged entry; renaming the lists; deleting an
// entry that cards, items and bills still name.
#include "CatalogSupport.h"
#include "excel/FrmExcelInOut.h"
#include "kit/DeskModal.h"

#include "ClientDataSet.h"
#include "DM.h"
#include "IniFile.h"
#include "QuoletPublic.h"
#include "SqliteDb.h"
#include "catalog/CatalogKit.h"
#include "catalog/CategoryRules.h"
#include "catalog/FrmBType.h"
#include "catalog/FrmBTypeEdit.h"
#include "kit/Captions.h"
#include "kit/FrmBase.h"
#include "kit/ListGrid.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <functional>

namespace {

class CategoryDesk : public CatalogDesk {
protected:
    static int tabOf(const TFrmBType& w, const QString& kind)
    {
        for (int i = 0; i < w.bsSkinTabControl1->count(); ++i)
            if (w.bsSkinTabControl1->tabText(i) == kind)
                return i;
        return -1;
    }
    int rows(TFrmBType& w) { return w.Grid->model()->rowCount(); }
    QStringList column(TFrmBType& w, const QString& field)
    {
        QStringList out;
        const int c = w.Grid->columnOfField(field);
        for (int r = 0; r < rows(w); ++r)
            out << w.Grid->model()->cellValue(r, c).toString();
        return out;
    }
};

} // namespace

TEST_F(CategoryDesk, EveryListSavesItsEntriesAndListsThemAgain)
{
    TFrmBType w;
    w.show();
    const QStringList kinds{"会员等级", "项目类别", "项目品牌", "单位类别", "分店资料", "员工类别", "员工部门"};
    ASSERT_EQ(w.bsSkinTabControl1->count(), kinds.size());
    for (int i = 0; i < kinds.size(); ++i)
        EXPECT_EQ(w.bsSkinTabControl1->tabText(i), kinds[i]);
    // The first tab is listed at show: the seeded member classes.
    EXPECT_EQ(column(w, QStringLiteral("TName")), (QStringList{"普通会员", "银卡会员", "金卡会员"}));

    for (const QString& kind : kinds) {
        SCOPED_TRACE(kind.toStdString());
        w.bsSkinTabControl1->setCurrentIndex(tabOf(w, kind));
        const int before = rows(w);
        // Two entries in one showing of the dialog: it goes on with a new blank one.
        CatalogKit::setEditorRunner([&](QDialog& d) {
            auto& e = dynamic_cast<TFrmBTypeEdit&>(d);
            e.show();
            EXPECT_EQ(e.Kind(), kind);
            type(e.edtTID, QStringLiteral("T1"));
            type(e.edtTName, kind + QStringLiteral("一"));
            type(e.edtTRemark, QStringLiteral("备注'1"));
            e.btnOk->click();
            EXPECT_TRUE(e.edtTID->text().isEmpty());
            type(e.edtTID, QStringLiteral("T2"));
            type(e.edtTName, kind + QStringLiteral("二"));
            e.btnOk->click();
        });
        desk.messages.clear();
        w.sptNew->click();
        EXPECT_EQ(desk.messages, (QStringList{DeskFolder::text("1029"), DeskFolder::text("1029")}));
        // New reloads the list of the tab.
        ASSERT_EQ(rows(w), before + 2);
        EXPECT_TRUE(column(w, QStringLiteral("TName")).contains(kind + QStringLiteral("二")));
        EXPECT_EQ(count(QStringLiteral("select count(*) from B_BaseType where BType = '%1' and TRemark = '备注''1'").arg(kind)), 1);
    }

    EXPECT_EQ(w.PrintTitle(), w.windowTitle() + QStringLiteral("-->员工部门"));
    // The spreadsheet dialog over the grid: B_BaseType, imports take the kind shown.
    QString table, kind;
    DeskModal::setRunner([&](QDialog& d) {
        if (auto* x = qobject_cast<TFrmExcelInOut*>(&d)) {
            table = x->ImportTable;
            kind = x->DefaultValue;
        }
        return int(QDialog::Rejected);
    });
    w.sptExcel->click();
    DeskModal::setRunner({});
    EXPECT_EQ(table, QStringLiteral("B_BaseType"));
    EXPECT_EQ(kind, QStringLiteral("员工部门"));

    // A freshly opened window lists what was saved, kind by kind.
    TFrmBType again;
    again.show();
    again.bsSkinTabControl1->setCurrentIndex(tabOf(again, QStringLiteral("员工部门")));
    EXPECT_EQ(column(again, QStringLiteral("TID")), (QStringList{"T1", "T2"}));
}

TEST_F(CategoryDesk, CodesAndNamesAreUniqueWithinTheirListOnly)
{
    hub.exec(QStringLiteral("insert into B_BaseType (BType, TID, TName) values ('项目品牌', 'B1', '欧莱雅')"));
    struct Case {
        const char* kind;
        const char* code;
        const char* name;
        const char* message;   // empty: saved
    } cases[] = {
        {"项目品牌", "b1", "资生堂", "3001"},     // codes compare without case, as the database does
        {"项目品牌", "B2", "欧莱雅", "3002"},
        {"项目品牌", "B2", "", "2005"},
        {"项目类别", "B1", "欧莱雅", nullptr},   // another list: no clash
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + c.code);
        TFrmBTypeEdit e(nullptr, QString::fromUtf8(c.kind), -1);
        e.show();
        type(e.edtTID, QString::fromUtf8(c.code));
        type(e.edtTName, QString::fromUtf8(c.name));
        desk.messages.clear();
        e.btnOk->click();
        ASSERT_EQ(desk.messages.size(), 1);
        EXPECT_EQ(desk.messages[0], DeskFolder::text(QString::fromLatin1(c.message ? c.message : "1029")));
        if (c.message) {   // the entry stays for correction
            EXPECT_EQ(e.edtTID->text(), QString::fromUtf8(c.code));
        }
    }
    EXPECT_EQ(count(QStringLiteral("select count(*) from B_BaseType where TName = '欧莱雅'")), 2);
}

TEST_F(CategoryDesk, OkOnAnUnchangedEntryMovesOnWithoutAMessageAndEditsKeepTheirOwnCode)
{
    const qint64 id = cell(QStringLiteral("select Aut_ID from B_BaseType where TName = '银卡会员'")).toInt();
    TFrmBTypeEdit e(nullptr, QStringLiteral("会员等级"), id);
    e.show();
    EXPECT_EQ(e.edtTName->text(), QStringLiteral("银卡会员"));
    e.btnOk->click();
    EXPECT_TRUE(desk.messages.isEmpty());
    EXPECT_TRUE(e.edtTName->text().isEmpty());

    // Editing an entry keeps its own code and name without a duplicate message.
    TFrmBTypeEdit edit(nullptr, QStringLiteral("会员等级"), id);
    edit.show();
    type(edit.edtTRemark, QStringLiteral("九五折"));
    edit.btnOk->click();
    EXPECT_EQ(desk.messages, QStringList{DeskFolder::text("1029")});
    EXPECT_EQ(cell(QStringLiteral("select TRemark from B_BaseType where Aut_ID = %1").arg(id)).toString(), QStringLiteral("九五折"));
}

TEST_F(CategoryDesk, RenamedListsShowTheirNewNamesAndNoOldRows)
{
    TFrmBType w;
    w.show();
    CatalogKit::setEditorRunner([](QDialog& d) {
        auto& ed = dynamic_cast<TFrmLanguageEdit&>(d);
        ed.show();
        EXPECT_EQ(ed.SectionName, Categories::Section);
        IniFile(golPub().AppDir + QStringLiteral("/language.cs"))
            .writeString(Categories::Section, Categories::MemberClasses, QStringLiteral("会员级别"));
    });
    w.EditKinds();
    EXPECT_EQ(w.bsSkinTabControl1->tabText(0), QStringLiteral("会员级别"));
    EXPECT_EQ(w.CurrentKind(), QStringLiteral("会员级别"));
    // Rows are chosen by the list's name: the old rows stay under the old one.
    EXPECT_EQ(rows(w), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from B_BaseType where BType = '会员等级'")), 3);
}

TEST_F(CategoryDesk, DeletingAnEntryStillInUseSaysWhereAndAsksAgain)
{
    hub.exec(QStringLiteral("insert into P_VIP (P_VIP, VIPName, VIPClass) values ('A001', '张三', '金卡会员'), "
                            "('A002', '李四', '金卡会员')"));
    hub.exec(QStringLiteral("insert into D_YW (YID, P_VIP, VIPClass, G_Name) values ('XF1', 'A001', '金卡会员', '剪发')"));
    TFrmBType w;
    w.show();
    ASSERT_EQ(column(w, QStringLiteral("TName")).indexOf(QStringLiteral("金卡会员")), 2);
    w.Grid->view()->setCurrentIndex(w.Grid->model()->index(2, 0));

    // No to the second question keeps the entry.
    desk.answer = [](const QString& text) { return !text.contains(QStringLiteral("仍被使用")); };
    w.sptDelete->click();
    ASSERT_EQ(desk.messages.size(), 2);
    EXPECT_EQ(desk.messages[0], DeskFolder::text("1034"));
    EXPECT_TRUE(desk.messages[1].contains(QStringLiteral("会员卡 2 条"))) << desk.messages[1].toStdString();
    EXPECT_TRUE(desk.messages[1].contains(QStringLiteral("消费单 1 条")));
    EXPECT_EQ(rows(w), 3);
    EXPECT_EQ(count(QStringLiteral("select count(*) from B_BaseType where TName = '金卡会员'")), 1);

    // No to 1034 asks nothing more.
    desk.messages.clear();
    desk.answer = [](const QString&) { return false; };
    w.sptDelete->click();
    EXPECT_EQ(desk.messages, QStringList{DeskFolder::text("1034")});

    // Yes to both: the entry goes, the cards and the bill keep the name.
    desk.messages.clear();
    desk.answer = [](const QString&) { return true; };
    w.sptDelete->click();
    EXPECT_EQ(desk.messages.size(), 2);
    EXPECT_EQ(rows(w), 2);
    EXPECT_EQ(count(QStringLiteral("select count(*) from B_BaseType where TName = '金卡会员'")), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from P_VIP where VIPClass = '金卡会员'")), 2);

    // An entry nothing names: only 1034.
    desk.messages.clear();
    w.Grid->view()->setCurrentIndex(w.Grid->model()->index(0, 0));
    w.sptDelete->click();
    EXPECT_EQ(desk.messages, QStringList{DeskFolder::text("1034")});
    EXPECT_EQ(rows(w), 1);
}

TEST_F(CategoryDesk, EveryListsUseQueryRunsOnTheAccountSet)
{
    // Each list's places exist (a wrong column would fail here, not at a delete).
    for (const QString& key : IniFile(golPub().AppDir + QStringLiteral("/language.cs")).keys(Categories::Section)) {
        SCOPED_TRACE(key.toStdString());
        EXPECT_NO_THROW(Categories::usesOfEntry(Categories::kindOf(key), QStringLiteral("x")));
    }
    EXPECT_NO_THROW(Categories::usesOfItem(1));
}
