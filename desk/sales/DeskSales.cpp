#include "DeskSales.h"

#include "FrmBaseSale.h"
#include "FrmBaseSaleEdit.h"
#include "FrmGathReturn.h"
#include "FrmMain.h"
#include "QuoletPublic.h"
#include "SaleCheckout.h"
#include "SaleHooks.h"
#include "devices/PosDevices.h"
#include "members/MemberLookup.h"
#include "members/MemberPrompts.h"
#include "rights/ModuleRegistry.h"
#include "rights/RightsRules.h"
#include "shift/PosShift.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

namespace DeskSales {

void Checkout(TFrmBaseSaleEdit& e)
{
    // OK stays disabled while the checkout runs and after it succeeded.
    e.sptOK->setEnabled(false);
    struct Show {
        TFrmBaseSaleEdit& e;
        ~Show() { e.ShowCheckedOut(); }
    } show{e};

    TQuoletPublic& pub = golPub();
    // The shift the desk holds may have changed since the bill was opened
    // (one handed over at another copy of the desk on this machine).
    if (const QString refusal = MemberLookup::ShiftRefusal(); !refusal.isEmpty() && e.bill().lines().recordCount() > 0) {
        pub.ShowMsg(refusal);
        return;
    }
    SaleCheckout::Settings s;
    s.pointsByAmount = e.bsSkinCheckRadioBox4->isChecked();
    s.recordMoney = pub.VIPRule.RecordMoney;
    s.chRecordType = pub.VIPRule.CHRecordType;
    s.usePaymentDialog = pub.UsePaymentDialog;

    // The payment is kept with the editor: a checkout sent again after a lost
    // answer opens the drawer when it is known saved, without asking again.
    const char* const paidChange = "paidChange";
    if (!e.checkout().pending())
        e.setProperty(paidChange, QVariant());
    SaleCheckout::Ui ui;
    ui.askPassword = [&e] { return MemberPrompts::ReadCardPassword(&e); };
    ui.mayTopUp = [] { return Rights::CheckRight(SaleCheckout::TopUpModule, false); };
    ui.topUp = [&e] {
        const ClientDataSet& m = e.bill().member();
        MemberWindows::open(MemberWindows::TopUp, &e, SaleCheckout::TopUpModule, m.value(QStringLiteral("Aut_ID")).toInt(),
                            m.value(QStringLiteral("P_VIP")).toString());
    };
    ui.takePayment = [&](Currency due) {
        QString change;
        const bool paid = ShowGathReturnBeforeCommit(due, &e, &change);
        e.setProperty(paidChange, paid ? QVariant(change) : QVariant());
        return paid;
    };
    ui.message = [](const QString& id) { golPub().ShowMsg(id); };
    ui.drawBillNo = [] { return golPub().GetBillNo(BillKind::Stock, QStringLiteral("D_YW"), QStringLiteral("YID")); };
    // The money moved: only now the drawer opens and the display shows the
    // change (the writes never block the window).
    ui.afterCommit = [&] {
        const QVariant change = e.property(paidChange);
        if (!change.isValid())
            return;
        e.setProperty(paidChange, QVariant());
        PosDevices::OpenCashBox();
        PosDevices::ShowOnCustomerDisplay(QStringLiteral("找赎:"), change.toString());
    };
    if (e.checkout().Run({e.header(), e.edtRemark->text(), e.edtTEL->text()}, s, ui)
        == SaleCheckout::Outcome::ShiftHandedOver) {
        // The desk takes the machine's shift as it is now; OK again books into it.
        pub.LoadPosShift();
        pub.ShowMsg(PosShift::MsgShiftHandedOver);
    }
}

void install()
{
    // One front desk inside the main window, always maximized.
    ModuleRegistry::registerMdiChild(SaleDesk::ModuleTag, [](TFrmMain& main) { return new TFrmBaseSale(&main); });
    SaleHooks::setCheckout(&Checkout);
}

} // namespace DeskSales
