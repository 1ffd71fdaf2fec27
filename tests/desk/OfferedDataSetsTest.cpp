// The card password's hash is read only to check a typed password. No data
// set that a window offers to the print templates (its registered data sets),
// shows in a grid or exports carries the column: every window that shows,
// prints or lists cards, or copies of card columns, opened as the desk opens it.
#include "MemberSupport.h"

#include "calendar/FrmBaseVIPAlter.h"
#include "calendar/FrmBaseVIPDate.h"
#include "kit/GridModel.h"
#include "kit/NamedDataSets.h"
#include "members/DeskPoints.h"
#include "members/DeskTopUp.h"
#include "members/FrmBaseVIPList.h"
#include "members/FrmMemberEntry.h"
#include "members/FrmBaseVIPMoneyPL.h"
#include "print/FrmPrintDesign.h"
#include "sales/FrmBaseSaleEdit.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTest>
#include <QLineEdit>
#include <QPushButton>

namespace {

const QString Password = QStringLiteral("VIPPWD");

// Every data set of the window that carries the password column, named
// window.dataset (registered for printing) or window.grid (shown in a grid).
QStringList carriers(const QWidget& window)
{
    QStringList found;
    for (const NamedDataSets::Entry& e : NamedDataSets::of(window))
        if (e.data->isOpen() && e.data->fieldIndex(Password) >= 0)
            found << window.objectName() + QLatin1Char('.') + e.name;
    for (const GridModel* m : window.findChildren<GridModel*>())
        if (m->source() && m->source()->fieldIndex(Password) >= 0)
            found << window.objectName() + QStringLiteral(".grid");
    return found;
}

class OfferedDataSets : public MemberDesk {
protected:
    void SetUp() override
    {
        MemberDesk::SetUp();
        golPub().ShiftAutID = 4;
        golPub().ShiftUserAutID = 1;
        hooks = TFrmPrintDesign::hooks();
        TFrmPrintDesign::hooks().runDialog = [this](QDialog& d) {
            if (auto* p = qobject_cast<TFrmPrintDesign*>(&d); p && p->SourceForm)
                printedFrom << p->SourceForm->objectName();
            return 0;
        };
    }
    void TearDown() override
    {
        TFrmPrintDesign::hooks() = hooks;
        MemberDesk::TearDown();
    }
    void look(QWidget& w)
    {
        w.show();
        QCoreApplication::processEvents();
        seen << w.objectName();
        found << carriers(w);
    }

    TFrmPrintDesign::Hooks hooks;
    QStringList seen, found, printedFrom;
};

} // namespace

TEST_F(OfferedDataSets, NoneCarriesTheCardPassword)
{
    const auto id = card("H0001", "VIPPWD, VIPMoney, VIPBirthDate, isXQ, EndDate",
                         "'pbkdf2$secret', 50, datetime('now', 'localtime', 'start of day'), 1, "
                         "datetime('now', 'localtime', 'start of day')");
    hub.exec(QStringLiteral("insert into P_VIPDate (VIPAut_ID, P_VIP, VIPPWD, VIPName, DType, DDate) "
                            "values (%1, 'H0001', 'pbkdf2$secret', '会员', 0, datetime('now', 'localtime', 'start of day', '+1 day'))")
                 .arg(id));
    hub.exec(QStringLiteral("insert into D_YW (YID, KID, VIPAut_ID, P_VIP, VIPPWD, YDate) "
                            "values ('X1', 1, %1, 'H0001', 'pbkdf2$secret', datetime('now', 'localtime'))").arg(id));

    // The card windows the modules and the card editor open, each with its
    // receipt printed where it has one.
    DeskTopUp::install();
    DeskPoints::install();
    DeskModal::setRunner([this](QDialog& d) -> int {
        look(d);
        if (auto* entry = qobject_cast<TFrmMemberEntry*>(&d))
            entry->sptEdit->click();
        return int(QDialog::Rejected);
    });
    for (const QString& window : {MemberWindows::TopUp, MemberWindows::Points, MemberWindows::Exchange,
                                  MemberWindows::Packages, MemberWindows::History})
        EXPECT_TRUE(MemberWindows::open(window, nullptr, 0, id, QStringLiteral("H0001"))) << window.toStdString();
    DeskModal::setRunner({});
    EXPECT_TRUE(printedFrom.contains(QStringLiteral("FrmBaseVIPMoney"))) << printedFrom.join('|').toStdString();

    // The bill editor on the card, the lists and the reminders.
    TFrmBaseSaleEdit editor;
    editor.MemberAut_ID = id;
    look(editor);
    TFrmBaseVIPMoneyPL batch;
    look(batch);
    for (QLineEdit* range : {batch.bsSkinEdit1, batch.bsSkinEdit2}) {
        QApplication::setActiveWindow(&batch);
        range->setFocus();
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("H0001"));
    }
    batch.bsSkinSpeedButton1->click();
    EXPECT_EQ(batch.TCD().recordCount(), 1);
    found << carriers(batch);
    TFrmBaseVIP list;
    look(list);
    TFrmBaseVIPDate appointments;
    look(appointments);
    TFrmBaseVIPAlter reminders(nullptr, QDate::currentDate());
    look(reminders);

    EXPECT_EQ(seen.size(), 10) << seen.join('|').toStdString();
    EXPECT_TRUE(found.isEmpty()) << found.join(QStringLiteral(", ")).toStdString();
}
