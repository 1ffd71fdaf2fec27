/*
 * Shows the shift dialog with two pages, one for opening a shift and one for handing it over. On
 * first show a PosShiftSession is created and loaded, and its mode picks the page; from then on it
 * holds the shift data, while the widgets only display or collect values. OK passes the inputs to
 * the session and acts on the outcome it returns. The captions of the hand-over labels also feed
 * the report text, so they are part of the data and not just decoration.
 */
#include "FrmBasePosBC.h"

#include "DM.h"
#include "kit/Captions.h"
#include "QuoletPublic.h"
#include "rights/ModuleDispatch.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// A function-local static is created on first use, so a handler can be set before any dialog
// exists. It is shared by all instances of the dialog.
TFrmBasePosBC::PrintHandler& printHandler()
{
    static TFrmBasePosBC::PrintHandler handler;
    return handler;
}

// Until the print templates exist: the report text in a window of its own,
// then the notice that printing is not there yet.
void showReportText(QWidget* source, const QString& text)
{
    QDialog box(source);
    box.setWindowTitle(QStringLiteral("交班报表"));
    auto* layout = new QVBoxLayout(&box);
    auto* memo = new QPlainTextEdit(text, &box);
    memo->setReadOnly(true);
    memo->setFont(QFont(QStringLiteral("monospace")));
    layout->addWidget(memo);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &box);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &box, &QDialog::reject);
    layout->addWidget(buttons);
    box.resize(420, 520);
    // Blocks until the window is closed, so the notice below appears only after the text has been
    // read.
    box.exec();
    // Shown, not printed: the operator must not take it for a print-out.
    golPub().ShowText(ModuleDispatch::NotAvailableText());
}

// A label that shows a value of the shift row (a data label: never a caption).
QLabel* valueLabel(QWidget* parent, const char* field)
{
    auto* l = new QLabel(parent);
    // Object names come from the field, and BeginDate and Operator occur on both pages, so such a
    // name is unique only within its page.
    l->setObjectName(QStringLiteral("DBText") + QString::fromLatin1(field));
    l->setProperty("dataField", QString::fromLatin1(field));
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
}

QLabel* captionLabel(QWidget* parent, const QString& name, const QString& text)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    return l;
}

} // namespace

void TFrmBasePosBC::setPrintHandler(PrintHandler handler)
{
    printHandler() = std::move(handler);
}

TFrmBasePosBC::TFrmBasePosBC(QWidget* owner)
    : TRightsBaseDialog(owner)
{
    setObjectName(QStringLiteral("FrmBasePosBC"));
    setWindowTitle(QStringLiteral("当班/交班"));
    setModal(true);
    Captions::setTag(this, PosShift::ModuleTag);

    pages = new QStackedWidget(this);

    // Page 1: opening.
    auto* open = new QWidget(pages);
    auto* form = new QFormLayout(open);
    lblOperator = valueLabel(open, "Operator");
    lblBeginDate = valueLabel(open, "BeginDate");
    bsSkinDBComboBox1 = new QComboBox(open);
    bsSkinDBComboBox1->setObjectName(QStringLiteral("bsSkinDBComboBox1"));
    Captions::setTag(bsSkinDBComboBox1, 888);
    Captions::setHint(bsSkinDBComboBox1, QStringLiteral("POSBC"));
    edtBCMoney = new QLineEdit(open);
    edtBCMoney->setObjectName(QStringLiteral("edtBCMoney"));
    // Limits typing to 12 digits and 4 decimals without a sign, for example 150.25. The empty text
    // also passes, which applyFloat() takes as zero.
    edtBCMoney->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("^\\d{0,12}(\\.\\d{0,4})?$")), edtBCMoney));
    edtBCMoney->setText(QStringLiteral("0"));
    form->addRow(captionLabel(open, QStringLiteral("Label1"), QStringLiteral("操作员")), lblOperator);
    form->addRow(captionLabel(open, QStringLiteral("Label2"), QStringLiteral("开班时间")), lblBeginDate);
    form->addRow(captionLabel(open, QStringLiteral("Label3"), QStringLiteral("班次")), bsSkinDBComboBox1);
    form->addRow(captionLabel(open, QStringLiteral("Label4"), QStringLiteral("备用金")), edtBCMoney);
    pages->addWidget(open);

    // Page 2: hand-over.
    auto* hand = new QWidget(pages);
    auto* grid = new QGridLayout(hand);
    const QStringList captions = PosShift::DefaultLabels();
    // The three arrays and the captions run in parallel: index 2 gives Label7, valBCMoney and the
    // field BCMoney. A reordering must be made in all of them and in labelCaptions(), which hands
    // the captions on in this order.
    QLabel** labels[] = {&Label5, &Label6, &Label7, &Label8, &Label9};
    QLabel** values[] = {&valAutID, &valPOSBC, &valBCMoney, &valBeginDate, &valOperator};
    const char* fields[] = {"Aut_ID", "POSBC", "BCMoney", "BeginDate", "Operator"};
    for (int i = 0; i < 5; ++i) {
        *labels[i] = captionLabel(hand, QStringLiteral("Label%1").arg(i + 5), captions[i]);
        *values[i] = valueLabel(hand, fields[i]);
        grid->addWidget(*labels[i], i, 0);
        grid->addWidget(*values[i], i, 1);
    }
    bsSkinMemo1 = new QPlainTextEdit(hand);
    bsSkinMemo1->setObjectName(QStringLiteral("bsSkinMemo1"));
    bsSkinMemo1->setReadOnly(true);
    bsSkinMemo1->setFont(QFont(QStringLiteral("monospace")));
    grid->addWidget(bsSkinMemo1, 5, 0, 1, 2);
    pages->addWidget(hand);

    btnOk = new QPushButton(QStringLiteral("Ok"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnClose = new QPushButton(QStringLiteral("Close"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnPrint = new QPushButton(QStringLiteral("print"), this);
    btnPrint->setObjectName(QStringLiteral("btnPrint"));
    btnPrint->setVisible(false);
    connect(btnOk, &QPushButton::clicked, this, &TFrmBasePosBC::Ok);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnPrint, &QPushButton::clicked, this, &TFrmBasePosBC::Print);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnPrint);
    buttons->addWidget(btnOk);
    buttons->addWidget(btnClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pages);
    layout->addLayout(buttons);
    resize(460, 560);
}

TFrmBasePosBC::~TFrmBasePosBC() = default;

void TFrmBasePosBC::showEvent(QShowEvent* e)
{
    // The base window's show handling first: captions and the shift-name list.
    TRightsBaseDialog::showEvent(e);
    // Loading must come after the base handling, since the hand-over report is built from the
    // label texts as they stand then. The flag keeps a second show from replacing the session and
    // the operator's input.
    if (!m_loaded)
        LoadShift();
}

// Before a session exists the dialog counts as opening, which matches the page a new stack shows
// first.
PosShiftSession::Mode TFrmBasePosBC::mode() const
{
    return m_session ? m_session->mode() : PosShiftSession::Mode::Opening;
}

QStringList TFrmBasePosBC::labelCaptions() const
{
    return {Label5->text(), Label6->text(), Label7->text(), Label8->text(), Label9->text()};
}

void TFrmBasePosBC::LoadShift()
{
    m_loaded = true;
    TQuoletPublic& pub = golPub();
    RemoteConnection& con = DM().SocketCon;
    const QStringList names = PosShift::ShiftNames(con);
    bsSkinDBComboBox1->clear();
    bsSkinDBComboBox1->addItems(names);

    // The session is rebuilt from the current user and machine at each load, so nothing from an
    // earlier one carries over.
    m_session = std::make_unique<PosShiftSession>(con, pub.NetMac ? pub.NetMac() : QString(),
                                                  ShiftOperator{pub.UserAutID, pub.UserName});
    if (m_session->Load(names) == PosShiftSession::Mode::Handover) {
        pages->setCurrentIndex(1);
        showHandover();
        // This fills the memo before anything is handed over, so the operator can read the report
        // first; Ok() replaces it with the text from the hand-over itself.
        bsSkinMemo1->setPlainText(m_session->BuildHandoverReport(labelCaptions()));
    } else {
        pages->setCurrentIndex(0);
        lblOperator->setText(m_session->operatorName());
        lblBeginDate->setText(PosShift::DateTimeText(m_session->beginDate()));
        // With no shift names the index is -1 and the current text is empty, so Ok() then works
        // with an empty name.
        bsSkinDBComboBox1->setCurrentIndex(names.isEmpty() ? -1 : 0);
        edtBCMoney->setText(m_session->floatMoney().toString());
    }
    // Printing belongs to the hand-over page and is offered as soon as that page is shown, not
    // only after OK.
    btnPrint->setVisible(pages->currentIndex() == 1);
}

void TFrmBasePosBC::showHandover()
{
    const ShiftHeader h = m_session->header();
    valAutID->setText(QString::number(h.autID));
    valPOSBC->setText(h.posBC);
    valBCMoney->setText(h.bcMoney.toString());
    valBeginDate->setText(PosShift::DateTimeText(h.beginDate));
    valOperator->setText(h.operatorName);
}

// Moves the typed float into the session. Blank text means 0; text that does not parse, or a
// negative amount, puts the focus back in the field and returns false, so Ok() stops before
// opening the shift. The sign is checked here as well because a validator does not restrict text
// set by code.
bool TFrmBasePosBC::applyFloat()
{
    const QString text = edtBCMoney->text().trimmed();
    const std::optional<Currency> money = text.isEmpty() ? Currency() : Currency::parse(text);
    if (!money || *money < Currency()) {
        edtBCMoney->setFocus();
        return false;
    }
    if (*money != m_session->floatMoney())
        m_session->setFloatMoney(*money);
    return true;
}

void TFrmBasePosBC::Ok()
{
    // OK may be triggered before the dialog was ever shown; loading here guarantees a session for
    // the lines below.
    if (!m_session)
        LoadShift();
    TQuoletPublic& pub = golPub();
    PosShiftSession::Outcome out;
    if (m_session->mode() == PosShiftSession::Mode::Opening) {
        const QString name = bsSkinDBComboBox1->currentText();
        if (name != m_session->shiftName())
            m_session->setShiftName(name);
        if (!applyFloat())
            return;
        out = m_session->Open();
    } else {
        out = m_session->HandOver(labelCaptions());
        // The report is taken over whatever the outcome, but an empty one leaves the earlier text
        // in the memo.
        if (!m_session->reportText().isEmpty())
            bsSkinMemo1->setPlainText(m_session->reportText());
    }
    // The message is shown before the change is tested, so a refusal is reported too, and the
    // dialog then stays open.
    if (!out.messageId.isEmpty())
        pub.ShowMsg(out.messageId);
    if (!out.changed)
        return;
    // The program-wide shift data is reloaded only after a real change, and before the dialog
    // closes, so whoever opened it finds the new state.
    pub.LoadPosShift();
    // An opened shift closes the window; a handed-over one stays for printing.
    if (m_session->mode() == PosShiftSession::Mode::Opening)
        accept();
}

void TFrmBasePosBC::Print()
{
    if (!m_session || !m_session->hasRow())
        return;
    // Prints what the memo holds at this moment: the preview before the hand-over, the session's
    // own report after it.
    const QString text = bsSkinMemo1->toPlainText();
    if (printHandler())
        printHandler()(this, PosShift::PrintId, PosShift::ReportVariable, text);
    else
        showReportText(this, text);
}
