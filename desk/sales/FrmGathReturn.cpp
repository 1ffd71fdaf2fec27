/*
 * Takes a cash payment: shows the amount due, reads the amount tendered from keyboard or keypad,
 * and works out the change. Every way of entering text ends in Edit1's textChanged signal, so
 * Edit1Change alone keeps the change label current, and OK passes that label's text on. AmountDue
 * and DevicesAfterCommit must be set before the first showing, because showEvent reads them once.
 * The two functions at the end run the dialog, either with the drawer and change display included
 * or with both left to the caller.
 */
#include "FrmGathReturn.h"

#include "DeskModal.h"
#include "devices/PosDevices.h"

#include <QApplication>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString kZero = QStringLiteral("0.00");

QLabel* bigLabel(QWidget* parent, const char* name)
{
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    QFont f = l->font();
    f.setPointSize(f.pointSize() * 2);
    f.setBold(true);
    l->setFont(f);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    l->setProperty("dataField", QStringLiteral("amount")); // a value, not a caption
    return l;
}

} // namespace

TFrmGathReturn::TFrmGathReturn(QWidget* owner)
    : TFrmBase(owner)
{
    setObjectName(QStringLiteral("FrmGathReturn"));
    setWindowTitle(QStringLiteral("收款"));
    setModal(true);
    // No title-bar buttons: the dialog ends through OK, close or Esc only.
    // No title bar either: window managers such as openbox put their own
    // buttons on any title bar a window asks for, whatever else it asks.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint);

    Label2 = bigLabel(this, "Label2");
    Label1 = bigLabel(this, "Label1");
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setFont(Label2->font());
    Edit1->setAlignment(Qt::AlignRight);
    // The filter sees Enter and Esc before the line edit and the dialog do; eventFilter gives both
    // keys their own meaning here.
    Edit1->installEventFilter(this);
    handlesEnter(Edit1);

    auto* dueCaption = new QLabel(QStringLiteral("应收金额"), this);
    dueCaption->setObjectName(QStringLiteral("Label3"));
    auto* paidCaption = new QLabel(QStringLiteral("实收金额"), this);
    paidCaption->setObjectName(QStringLiteral("Label4"));
    auto* changeCaption = new QLabel(QStringLiteral("找零"), this);
    changeCaption->setObjectName(QStringLiteral("Label5"));
    auto* amounts = new QGridLayout;
    amounts->addWidget(dueCaption, 0, 0);
    amounts->addWidget(Label2, 0, 1);
    amounts->addWidget(paidCaption, 1, 0);
    amounts->addWidget(Edit1, 1, 1);
    amounts->addWidget(changeCaption, 2, 0);
    amounts->addWidget(Label1, 2, 1);

    auto* pad = new QGridLayout;
    const char* const keys[] = {"7", "8", "9", "4", "5", "6", "1", "2", "3", "0", "00", "."};
    int i = 0;
    for (const char* k : keys) {
        auto* b = new QPushButton(QString::fromLatin1(k), this);
        // Names run from bsSkinSpeedButton20 to 31, three keys to a row: "0" has i = 9, so it is
        // number 29 at row 3, column 0.
        b->setObjectName(QStringLiteral("bsSkinSpeedButton%1").arg(20 + i));
        b->setToolTip(QString::fromLatin1(k)); // the key travels in the hint
        b->setProperty("notCaption", true);    // a key's face is its key, in every language
        // Without this a click would move the focus off Edit1 and drop its selection, and the
        // keypad handlers could no longer tell that the whole text was selected.
        b->setFocusPolicy(Qt::NoFocus);
        connect(b, &QPushButton::clicked, this, [this, b] { bsSkinSpeedButton35Click(b->toolTip()); });
        pad->addWidget(b, i / 3, i % 3);
        Keys << b;
        ++i;
    }
    const char* const quick[] = {"20", "50", "100"};
    int q = 0;
    for (const char* a : quick) {
        auto* b = new QPushButton(QString::fromLatin1(a), this);
        b->setObjectName(QStringLiteral("bsSkinSpeedButton%1").arg(44 + q));
        b->setToolTip(QString::fromLatin1(a));
        b->setProperty("notCaption", true);
        b->setFocusPolicy(Qt::NoFocus);
        connect(b, &QPushButton::clicked, this, [this, b] { bsSkinSpeedButton44Click(b->toolTip()); });
        // The quick amounts fill rows 0 to 2 of the fourth column; the delete key takes row 3
        // below them.
        pad->addWidget(b, q, 3);
        QuickAmounts << b;
        ++q;
    }
    bsSkinSpeedButton10 = new QPushButton(QStringLiteral("←"), this);
    bsSkinSpeedButton10->setObjectName(QStringLiteral("bsSkinSpeedButton10"));
    bsSkinSpeedButton10->setFocusPolicy(Qt::NoFocus);
    pad->addWidget(bsSkinSpeedButton10, 3, 3);
    bsSkinButton1 = new QPushButton(QStringLiteral("确定"), this);
    bsSkinButton1->setObjectName(QStringLiteral("bsSkinButton1"));
    bsSkinButton2 = new QPushButton(QStringLiteral("关闭"), this);
    bsSkinButton2->setObjectName(QStringLiteral("bsSkinButton2"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(bsSkinButton1);
    buttons->addWidget(bsSkinButton2);
    auto* root = new QVBoxLayout(this);
    root->addLayout(amounts);
    root->addLayout(pad);
    root->addLayout(buttons);

    connect(Edit1, &QLineEdit::textChanged, this, &TFrmGathReturn::Edit1Change);
    connect(bsSkinSpeedButton10, &QPushButton::clicked, this, &TFrmGathReturn::bsSkinSpeedButton10Click);
    connect(bsSkinButton1, &QPushButton::clicked, this, &TFrmGathReturn::bsSkinButton1Click);
    connect(bsSkinButton2, &QPushButton::clicked, this, &QDialog::reject);
    Label1->setText(kZero);
}

void TFrmGathReturn::showEvent(QShowEvent* e)
{
    TFrmBase::showEvent(e);
    // Later show events must not open the drawer again or reset the amounts.
    if (m_opened)
        return;
    m_opened = true;
    Label2->setText(PosDevices::FormatAmount(AmountDue));
    Label1->setText(kZero);
    Accepted = false;
    // The device writes run on their own thread: a missing device never holds the dialog.
    if (!DevicesAfterCommit)
        PosDevices::OpenCashBox();
    // The total is shown here even with DevicesAfterCommit set; that flag holds back only the
    // drawer and the change.
    PosDevices::ResetCustomerDisplay(PosDevices::DisplayPortName());
    PosDevices::ShowOnCustomerDisplay(QStringLiteral("合计:"), Label2->text());
    Edit1->setFocus();
}

// Parses the due amount back from its label, so the comparison uses the figure the cashier sees.
// If either text fails to parse, the entry is emptied and the change goes back to zero.
bool TFrmGathReturn::amounts(Currency& tendered, Currency& due)
{
    const auto t = Currency::parse(Edit1->text());
    const auto d = Currency::parse(Label2->text());
    if (!t || !d) {
        // Clearing would otherwise signal textChanged and run Edit1Change again from inside
        // itself.
        QSignalBlocker block(Edit1);
        Edit1->clear();
        Label1->setText(kZero);
        return false;
    }
    tendered = *t;
    due = *d;
    return true;
}

void TFrmGathReturn::Edit1Change()
{
    // An empty entry is a normal state while typing, so it is handled before any parsing.
    if (Edit1->text().isEmpty()) {
        Label1->setText(kZero);
        return;
    }
    Currency tendered, due;
    if (!amounts(tendered, due))
        return;
    // 100 tendered for 86.50 due shows 13.50 as change; 80 tendered shows zero, never a negative
    // amount.
    Label1->setText(tendered >= due ? PosDevices::FormatAmount(tendered - due) : kZero);
}

// Does nothing while the tendered amount is below the due one, so the dialog stays open for more
// input; the exact amount is enough. The change text is taken from the label, which Edit1Change
// has already brought up to date.
void TFrmGathReturn::bsSkinButton1Click()
{
    Currency tendered, due;
    if (!amounts(tendered, due) || tendered < due)
        return;
    ChangeText = Label1->text();
    if (!DevicesAfterCommit)
        PosDevices::ShowOnCustomerDisplay(QStringLiteral("找赎:"), ChangeText);
    Accepted = true;
    accept();
}

void TFrmGathReturn::caretToEnd()
{
    Edit1->setCursorPosition(Edit1->text().size());
}

// Appends at the end wherever the caret stands: "00" after "5" gives "500". A fully selected text
// is replaced, as typing over it would do; a partial selection is ignored.
void TFrmGathReturn::bsSkinSpeedButton35Click(const QString& key)
{
    if (!Edit1->text().isEmpty() && Edit1->selectedText() == Edit1->text())
        Edit1->clear();
    Edit1->setText(Edit1->text() + key);
    caretToEnd();
}

// Replaces the entry and does not add to it: 20 followed by 50 leaves 50.
void TFrmGathReturn::bsSkinSpeedButton44Click(const QString& amount)
{
    Edit1->setText(amount);
    caretToEnd();
}

// Removes the last character, not the one before the caret: "125" becomes "12". A fully selected
// text is emptied at once, and chopping an empty text changes nothing.
void TFrmGathReturn::bsSkinSpeedButton10Click()
{
    if (!Edit1->text().isEmpty() && Edit1->selectedText() == Edit1->text())
        Edit1->clear();
    QString t = Edit1->text();
    t.chop(1);
    Edit1->setText(t);
    caretToEnd();
}

bool TFrmGathReturn::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == Edit1 && e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            bsSkinButton1Click();
            // Consumed here, so Enter cannot also press a default button of the dialog.
            return true;
        }
        // The first Esc empties the entry and the next one closes the dialog. Passing the key on
        // would let the dialog reject at once.
        if (key == Qt::Key_Escape) {
            if (!Edit1->text().isEmpty())
                Edit1->clear();
            else
                reject();
            return true;
        }
    }
    return TFrmBase::eventFilter(watched, e);
}

// Without an owner the dialog is attached to the active window.
bool ShowGathReturn(const Currency& amountDue, QWidget* owner)
{
    TFrmGathReturn dialog(owner ? owner : QApplication::activeWindow());
    dialog.AmountDue = amountDue;
    dialog.exec();
    return dialog.Accepted;
}

bool ShowGathReturnBeforeCommit(const Currency& amountDue, QWidget* owner, QString* change)
{
    TFrmGathReturn dialog(owner ? owner : QApplication::activeWindow());
    dialog.AmountDue = amountDue;
    dialog.DevicesAfterCommit = true;
    DeskModal::run(dialog);
    // Written after a cancel too, when the text is empty, so the caller should look at the result
    // before using it.
    if (change)
        *change = dialog.ChangeText;
    return dialog.Accepted;
}
