/*
 * Shows the system options in four tabs and writes them back through a SysOptions model. The
 * constructor only builds the widgets; the first show creates the model, loads it and fills the
 * pages from it. Ok copies the widgets into the same model and saves it, so what the user types
 * reaches the model only then. Contact boxes, counter rows and device boxes are matched to their
 * data by position, so both directions must keep the same order.
 */
#include "FrmSysOption.h"

#include "DM.h"
#include "kit/Captions.h"
#include "IniFile.h"
#include "QuoletPublic.h"
#include "catalog/CategoryRules.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QStyle>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// The item has no owner until setItem hands it to the table, which then deletes it.
QTableWidgetItem* textItem(const QString& text, bool editable = true)
{
    auto* item = new QTableWidgetItem(text);
    if (!editable)
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}

QTableWidgetItem* checkItem(bool on)
{
    auto* item = new QTableWidgetItem;
    // Without the editable flag the cell can be ticked but no text can be typed beside the box.
    item->setFlags((item->flags() | Qt::ItemIsUserCheckable) & ~Qt::ItemIsEditable);
    item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    return item;
}

QLineEdit* lineEdit(QWidget* parent, const char* name)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    return e;
}

QComboBox* comboBox(QWidget* parent, const char* name, const QStringList& items)
{
    auto* c = new QComboBox(parent);
    c->setObjectName(QString::fromLatin1(name));
    c->addItems(items);
    return c;
}

QCheckBox* checkBox(QWidget* parent, const char* name, const QString& caption)
{
    auto* c = new QCheckBox(caption, parent);
    c->setObjectName(QString::fromLatin1(name));
    return c;
}

// Labels are numbered through the window (Label1, Label2, ...) as its
// captions in language.cs are keyed.
QLabel* captionLabel(QWidget* parent, int& counter, const QString& text)
{
    auto* l = new QLabel(text, parent);
    // The counter is raised before it is used, so a page that starts at 5 names its first label
    // Label6. It is passed by reference so that helpers adding several rows carry the numbering
    // on.
    l->setObjectName(QStringLiteral("Label%1").arg(++counter));
    return l;
}

QWidget* makePage(const char* name)
{
    auto* w = new QWidget;
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

void setWidth(QLineEdit* e, int width)
{
    // A width of zero or less sets no limit and leaves the box's own default.
    if (width > 0)
        e->setMaxLength(width);
}

// Both company pages begin with name, telephone, fax and address; the boxes
// are named edt<page>Name, ... and the columns CompanyName, ...
using ContactBoxes = std::array<QLineEdit*, 4>;
// This order is shared by the boxes, the captions in addContactRows and the fields in
// contactTexts. A change here must be made in those places too, or a telephone number would land
// in the fax field.
const char* const ContactParts[] = {"Name", "Tel", "Fax", "Addr"};

// Takes the addresses of the window's box members and fills them in, so it must run before
// companyBoxes or localBoxes copies those pointers. With page name "Company", the second box is
// named edtCompanyTel.
void makeContactBoxes(QWidget* page, const char* pageName, const std::array<QLineEdit**, 4>& boxes)
{
    for (std::size_t i = 0; i < boxes.size(); ++i)
        *boxes[i] = lineEdit(page, (QByteArray("edt") + pageName + ContactParts[i]).constData());
}

void addContactRows(QFormLayout* form, QWidget* page, int& n, const ContactBoxes& boxes)
{
    const QString captions[] = {QStringLiteral("公司名称"), QStringLiteral("电话"), QStringLiteral("传真"),
                                QStringLiteral("地址")};
    for (std::size_t i = 0; i < boxes.size(); ++i)
        form->addRow(captionLabel(page, n, captions[i]), boxes[i]);
}

// Gives the column name for a position, for example CompanyTel for 1; LoadAll uses it to ask the
// model for the column's width.
QString contactColumn(std::size_t i)
{
    return QStringLiteral("Company") + QLatin1String(ContactParts[i]);
}

// CompanyTexts and LocalCompany alike.
template <class Row>
auto contactTexts(Row& row) -> std::array<decltype(&row.CompanyName), 4>
{
    // The return type follows the constness of the row: showContact gets read-only pointers, while
    // collectContact can write through them.
    return {&row.CompanyName, &row.CompanyTel, &row.CompanyFax, &row.CompanyAddr};
}

template <class Row>
void showContact(const ContactBoxes& boxes, const Row& row)
{
    const auto texts = contactTexts(row);
    for (std::size_t i = 0; i < boxes.size(); ++i)
        boxes[i]->setText(*texts[i]);
}

// The device-file boxes of one port kind (edtLpt1.. "LPT1 设备", edtCom1.. "COM1 设备").
template <std::size_t N>
void addDeviceRows(QFormLayout* form, QWidget* page, int& n, std::array<QLineEdit*, N>& boxes, const char* boxName,
                   const char* port)
{
    // The array's size decides how many rows are made. Names and captions count from 1, so
    // boxes[0] becomes edtLpt1 with the caption "LPT1 设备".
    for (std::size_t i = 0; i < N; ++i) {
        boxes[i] = new QLineEdit(page);
        boxes[i]->setObjectName(QString::fromLatin1(boxName) + QString::number(i + 1));
        form->addRow(captionLabel(page, n, QStringLiteral("%1%2 设备").arg(QLatin1String(port)).arg(i + 1)), boxes[i]);
    }
}

// A box left empty means the default device.
template <std::size_t N>
void collectDevices(const std::array<QLineEdit*, N>& boxes, std::array<QString, N>& paths,
                    const std::array<QString, N>& defaults)
{
    for (std::size_t i = 0; i < N; ++i) {
        // Trimming comes first, so a box holding only spaces also falls back to the default, and
        // spaces around a typed path are dropped.
        const QString typed = boxes[i]->text().trimmed();
        paths[i] = typed.isEmpty() ? defaults[i] : typed;
    }
}

template <class Row>
void collectContact(const ContactBoxes& boxes, Row& row)
{
    const auto texts = contactTexts(row);
    for (std::size_t i = 0; i < boxes.size(); ++i)
        *texts[i] = boxes[i]->text();
}

} // namespace

QString TFrmSysOption::BranchListName()
{
    // The deployment's name of the branch list (the shipped language.cs has it).
    return Categories::kindOf(Categories::Branches);
}

// Builds the window without reading any options: the pages stay empty until showEvent calls
// LoadAll. Close rejects the dialog without copying anything into the model.
TFrmSysOption::TFrmSysOption(QWidget* owner)
    : TRightsBaseDialog(owner)
{
    setObjectName(QStringLiteral("FrmSysOption"));
    setWindowTitle(QStringLiteral("系统参数"));
    setModal(true);

    pages = new QTabWidget(this);
    pages->setObjectName(QStringLiteral("bsSkinPageControl1"));
    // The build functions create the widgets that the load and collect methods use later, so all
    // four pages must exist before the window is shown.
    pages->addTab(buildCompanyPage(), QStringLiteral("Company Inf"));
    pages->addTab(buildLocalPage(), QStringLiteral("本机信息"));
    pages->addTab(buildCounterPage(), QStringLiteral("单据编号"));
    pages->addTab(buildOptionsPage(), QStringLiteral("前台设置"));

    btnOk = new QPushButton(QStringLiteral("Ok"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnClose = new QPushButton(QStringLiteral("Close"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    connect(btnOk, &QPushButton::clicked, this, &TFrmSysOption::Ok);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addWidget(btnClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pages);
    layout->addLayout(buttons);
    resize(640, 480);
}

TFrmSysOption::~TFrmSysOption() = default;

// Returns copies of the pointers in the order of ContactParts. They are valid only once
// buildCompanyPage has made the boxes.
std::array<QLineEdit*, 4> TFrmSysOption::companyBoxes() const
{
    return {edtCompanyName, edtCompanyTel, edtCompanyFax, edtCompanyAddr};
}

std::array<QLineEdit*, 4> TFrmSysOption::localBoxes() const
{
    return {edtLocalName, edtLocalTel, edtLocalFax, edtLocalAddr};
}

QWidget* TFrmSysOption::buildCompanyPage()
{
    auto* page = makePage("bsSkinTabSheet1");
    auto* form = new QFormLayout(page);
    int n = 0;
    makeContactBoxes(page, "Company", {&edtCompanyName, &edtCompanyTel, &edtCompanyFax, &edtCompanyAddr});
    memRemark = new QPlainTextEdit(page);
    memRemark->setObjectName(QStringLiteral("memRemark"));
    // The contact rows take Label1 to Label4 and the remark below takes Label5, in the order the
    // rows are added. A new label in between would shift the names, and with them the captions
    // keyed to them.
    addContactRows(form, page, n, companyBoxes());
    form->addRow(captionLabel(page, n, QStringLiteral("备注")), memRemark);
    return page;
}

QWidget* TFrmSysOption::buildLocalPage()
{
    auto* page = makePage("bsSkinTabSheet2");
    auto* form = new QFormLayout(page);
    // Numbering goes on after the five labels of the company page, so this page has Label6 to
    // Label10.
    int n = 5;
    makeContactBoxes(page, "Local", {&edtLocalName, &edtLocalTel, &edtLocalFax, &edtLocalAddr});
    bsSkinDBComboBox2 = new QComboBox(page);
    bsSkinDBComboBox2->setObjectName(QStringLiteral("bsSkinDBComboBox2"));
    Captions::setTag(bsSkinDBComboBox2, 890);
    // The branch is chosen from the list: a typed name that no branch has
    // would lift the desk's branch restriction.
    bsSkinDBComboBox2->setEditable(false);
    Captions::setHint(bsSkinDBComboBox2, BranchListName());
    addContactRows(form, page, n, localBoxes());
    form->addRow(captionLabel(page, n, QStringLiteral("所属分店")), bsSkinDBComboBox2);
    return page;
}

QWidget* TFrmSysOption::buildCounterPage()
{
    auto* page = makePage("bsSkinTabSheet3");
    auto* layout = new QVBoxLayout(page);
    DBGridEh1 = new QTableWidget(0, ColCount, page);
    DBGridEh1->setObjectName(QStringLiteral("DBGridEh1"));
    // Headings are set by position and must follow the order of the Col values. 前缀 appears twice:
    // first for the prefix text, then for the tick box that goes with is_Prex.
    DBGridEh1->setHorizontalHeaderLabels({QStringLiteral("内容"), QStringLiteral("表名"), QStringLiteral("前缀"),
                                          QStringLiteral("最近号"), QStringLiteral("前缀"), QStringLiteral("年份"),
                                          QStringLiteral("月份"), QStringLiteral("日期"), QStringLiteral("长度")});
    DBGridEh1->verticalHeader()->setVisible(false);
    DBGridEh1->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(DBGridEh1);
    return page;
}

QWidget* TFrmSysOption::buildOptionsPage()
{
    auto* page = makePage("bsSkinTabSheet4");
    auto* form = new QFormLayout(page);
    // The two pages before used Label1 to Label10, so the first label here is Label11. The check
    // boxes carry their own captions and take no number.
    int n = 10;
    // The position of the chosen entry is what is stored in the options, here and in the other
    // three lists of this page. Reordering entries or inserting one in the middle would change the
    // meaning of settings already saved.
    comSKType = comboBox(page, "comSKType", {QStringLiteral("会员刷卡方式"), QStringLiteral("会员卡号方式")});
    edtVIP = lineEdit(page, "edtVIP");
    bsSkinCheckRadioBox1 = checkBox(page, "bsSkinCheckRadioBox1", QStringLiteral("积分卡、折扣卡结账时显示收款窗口"));
    bsSkinCheckRadioBox2 = checkBox(page, "bsSkinCheckRadioBox2", QStringLiteral("收款时选择员工"));
    bsSkinCheckRadioBox3 = checkBox(page, "bsSkinCheckRadioBox3", QStringLiteral("退出时结算会员等级"));
    bsSkinCheckRadioBox4 = checkBox(page, "bsSkinCheckRadioBox4", QStringLiteral("启用POS机"));
    // The box is hidden but still loaded and collected, so the stored bPOS value passes through a
    // save unchanged.
    bsSkinCheckRadioBox4->setVisible(false);
    bsSkinCheckRadioBox5 = checkBox(page, "bsSkinCheckRadioBox5", QStringLiteral("结账后打印小票"));
    comBOXType = comboBox(page, "comBOXType",
                          {QStringLiteral("无设备"), QStringLiteral("LPT1"), QStringLiteral("LPT2"), QStringLiteral("外部程序")});
    edtFile = lineEdit(page, "edtFile");
    btnFile = new QPushButton(QStringLiteral("..."), page);
    btnFile->setObjectName(QStringLiteral("btnFile"));
    connect(btnFile, &QPushButton::clicked, this, &TFrmSysOption::chooseFile);
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(edtFile);
    fileRow->addWidget(btnFile);
    comCustBoxType = comboBox(page, "comCustBoxType", {QStringLiteral("无设备"), QStringLiteral("通用LED8")});
    comPort = comboBox(page, "comPort",
                       {QStringLiteral("COM1"), QStringLiteral("COM2"), QStringLiteral("COM3"), QStringLiteral("COM4")});

    form->addRow(captionLabel(page, n, QStringLiteral("会员读卡方式")), comSKType);
    form->addRow(captionLabel(page, n, QStringLiteral("默认会员卡")), edtVIP);
    form->addRow(bsSkinCheckRadioBox1);
    form->addRow(bsSkinCheckRadioBox2);
    form->addRow(bsSkinCheckRadioBox3);
    form->addRow(bsSkinCheckRadioBox4);
    form->addRow(bsSkinCheckRadioBox5);
    form->addRow(captionLabel(page, n, QStringLiteral("钱箱")), comBOXType);
    form->addRow(captionLabel(page, n, QStringLiteral("开钱箱程序")), fileRow);
    form->addRow(captionLabel(page, n, QStringLiteral("顾客显示屏")), comCustBoxType);
    form->addRow(captionLabel(page, n, QStringLiteral("显示屏端口")), comPort);
    addDeviceRows(form, page, n, edtLpt, "edtLpt", "LPT");
    addDeviceRows(form, page, n, edtCom, "edtCom", "COM");
    spPhotoMaxMB = new QSpinBox(page);
    spPhotoMaxMB->setObjectName(QStringLiteral("spPhotoMaxMB"));
    // The range is set before any value is loaded, and the spin box holds values to it: a stored
    // size outside the limits is shown, and later saved, as the nearest bound.
    spPhotoMaxMB->setRange(DeskOptions::PhotoMaxMBLow, DeskOptions::PhotoMaxMBHigh);
    spPhotoMaxMB->setSuffix(QStringLiteral(" MB"));
    form->addRow(captionLabel(page, n, QStringLiteral("照片文件上限")), spPhotoMaxMB);
    return page;
}

void TFrmSysOption::chooseFile()
{
    const QString file = QFileDialog::getOpenFileName(this, QString(), edtFile->text(), QStringLiteral("开钱箱程序 (*)"));
    // Cancelling the file dialog returns an empty string, in which case the path already entered
    // is kept.
    if (!file.isEmpty())
        edtFile->setText(QDir::toNativeSeparators(file));
}

void TFrmSysOption::showEvent(QShowEvent* e)
{
    // The base window's show handling first: captions, and the branch list filled.
    TRightsBaseDialog::showEvent(e);
    // Loading happens on the first show only; showing the same window again must not overwrite
    // what has been typed.
    if (!m_loaded)
        LoadAll();
}

void TFrmSysOption::keyPressEvent(QKeyEvent* e)
{
    // Ctrl+F2 reveals the key column of the counter grid. The key is consumed here and does not
    // reach the base window.
    if (e->key() == Qt::Key_F2 && (e->modifiers() & Qt::ControlModifier)) {
        RevealCounterKeys();
        return;
    }
    TRightsBaseDialog::keyPressEvent(e);
}

// Creates the model, loads it and fills every page from it. The counters, the options and the
// devices are shown by their own methods, which read m_model and so need it loaded first.
void TFrmSysOption::LoadAll()
{
    m_loaded = true;
    TQuoletPublic& pub = golPub();
    // The editor's system flag goes into the model, which later answers through mayChangeBranch
    // whether the branch box is enabled.
    m_model = std::make_unique<SysOptions>(DM().SocketCon, DM().DBDitCon, pub.AppDir,
                                           SysOptions::Editor{pub.UserIsSys});
    m_model->Load();
    pages->setCurrentIndex(0);

    const CompanyTexts& c = m_model->company;
    showContact(companyBoxes(), c);
    memRemark->setPlainText(c.Remark);
    // Limits are set after the texts are shown, and setMaxLength also cuts text already in the
    // box, so nothing longer than a known column width stays visible.
    const ContactBoxes boxes = companyBoxes();
    for (std::size_t i = 0; i < boxes.size(); ++i)
        setWidth(boxes[i], m_model->companyWidth(contactColumn(i)));

    showCounters();

    const LocalCompany& l = m_model->local;
    showContact(localBoxes(), l);
    // The base window's show handling has already filled this list, so it is emptied first to
    // avoid listing branches twice.
    bsSkinDBComboBox2->clear();
    QStringList branches = m_model->branches();
    // A stored branch the server does not list stays visible as it is.
    if (!l.F_ID.isEmpty() && !branches.contains(l.F_ID))
        branches.prepend(l.F_ID);
    bsSkinDBComboBox2->addItems(branches);
    // With no stored branch, indexOf normally gives -1 and nothing is selected. The call is needed
    // even then, because adding items to an empty box selects the first one, and Ok would save
    // that as the desk's branch.
    bsSkinDBComboBox2->setCurrentIndex(int(branches.indexOf(l.F_ID)));
    // Only a system operator moves a restricted desk to another branch.
    bsSkinDBComboBox2->setEnabled(m_model->mayChangeBranch());

    LoadSaveOptions(true);
}

// Puts counter r of the model into row r of the grid; collectCounters relies on the same pairing
// when it reads the rows back.
void TFrmSysOption::showCounters()
{
    const auto& rows = m_model->counters;
    DBGridEh1->setRowCount(int(rows.size()));
    for (int r = 0; r < int(rows.size()); ++r) {
        const BillCounter& c = rows[r];
        // The title is locked at first; RevealCounterKeys unlocks it together with showing the
        // table name.
        DBGridEh1->setItem(r, ColTitle, textItem(c.TableTitle, false));
        DBGridEh1->setItem(r, ColName, textItem(c.TableName));
        DBGridEh1->setItem(r, ColPrex, textItem(c.Prex));
        DBGridEh1->setItem(r, ColLastID, textItem(QString::number(c.LastID)));
        DBGridEh1->setItem(r, ColIsPrex, checkItem(c.is_Prex));
        DBGridEh1->setItem(r, ColYear, checkItem(c.is_Year));
        DBGridEh1->setItem(r, ColMonth, checkItem(c.is_Month));
        DBGridEh1->setItem(r, ColDate, checkItem(c.is_Date));
        DBGridEh1->setItem(r, ColLen, textItem(QString::number(c.iLen)));
    }
    // The name column must be hidden before the widths are worked out, as sizeCounterColumns
    // leaves hidden columns out of the total.
    DBGridEh1->setColumnHidden(ColName, true);
    sizeCounterColumns();
}

void TFrmSysOption::sizeCounterColumns()
{
    // Each column as wide as its title or its widest value and a little more,
    // so the whole grid is in sight without scrolling.
    DBGridEh1->resizeColumnsToContents();
    // The extra room is the width of one full-width character, so it grows with the window's font.
    // If that is 14 pixels, a column fitted to 60 becomes 74.
    const int room = fontMetrics().horizontalAdvance(u'号');
    // The sum starts with both frame edges and the width of a scroll bar, so that a vertical
    // scroll bar does not push the last column out of sight.
    int total = 2 * DBGridEh1->frameWidth() + DBGridEh1->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    for (int c = 0; c < ColCount; ++c)
        if (!DBGridEh1->isColumnHidden(c)) {
            DBGridEh1->setColumnWidth(c, DBGridEh1->columnWidth(c) + room);
            total += DBGridEh1->columnWidth(c);
        }
    // The window grows with the grid when a font makes the columns wider.
    DBGridEh1->setMinimumWidth(total);
}

// Shows the table names and makes the titles editable. The widths are worked out again because the
// grid now has one more visible column.
void TFrmSysOption::RevealCounterKeys()
{
    DBGridEh1->setColumnHidden(ColName, false);
    sizeCounterColumns();
    for (int r = 0; r < DBGridEh1->rowCount(); ++r)
        if (QTableWidgetItem* item = DBGridEh1->item(r, ColTitle))
            item->setFlags(item->flags() | Qt::ItemIsEditable);
}

void TFrmSysOption::collectCounters()
{
    auto& rows = m_model->counters;
    // Both sizes bound the loop, so neither a missing grid row nor a missing counter is reached. A
    // grid without rows leaves the counters as loaded.
    for (int r = 0; r < int(rows.size()) && r < DBGridEh1->rowCount(); ++r) {
        BillCounter& c = rows[r];
        // Both helpers use the item without a null check, which relies on showCounters having put
        // an item in every cell of the row.
        auto text = [&](int col) { return DBGridEh1->item(r, col)->text(); };
        auto on = [&](int col) { return DBGridEh1->item(r, col)->checkState() == Qt::Checked; };
        c.TableTitle = text(ColTitle);
        c.TableName = text(ColName);
        c.Prex = text(ColPrex);
        // A number that does not parse leaves the counter's loaded value in place: with 120
        // stored, an empty cell or "12a" keeps 120, while " 125 " is trimmed and taken. The length
        // below follows the same rule.
        bool ok = false;
        const qint64 last = text(ColLastID).trimmed().toLongLong(&ok);
        if (ok)
            c.LastID = last;
        const int len = text(ColLen).trimmed().toInt(&ok);
        if (ok)
            c.iLen = len;
        c.is_Prex = on(ColIsPrex);
        c.is_Year = on(ColYear);
        c.is_Month = on(ColMonth);
        c.is_Date = on(ColDate);
    }
}

void TFrmSysOption::collectTexts()
{
    CompanyTexts& c = m_model->company;
    collectContact(companyBoxes(), c);
    c.Remark = memRemark->toPlainText();
    LocalCompany& l = m_model->local;
    collectContact(localBoxes(), l);
    // With nothing selected the stored branch is kept, rather than being overwritten by the empty
    // text of the box.
    if (bsSkinDBComboBox2->currentIndex() >= 0)
        l.F_ID = bsSkinDBComboBox2->currentText();
}

// Moves options and device paths in both directions: true fills the widgets from the model and
// returns early, false reads them back into it. A new option needs a line in each half, or it is
// shown but not saved, or the reverse.
void TFrmSysOption::LoadSaveOptions(bool load)
{
    DeskOptions& o = m_model->options;
    DevicePaths& d = m_model->devices;
    if (load) {
        comSKType->setCurrentIndex(o.comSKType);
        edtVIP->setText(o.edtVIP);
        bsSkinCheckRadioBox1->setChecked(o.bGathReturn);
        bsSkinCheckRadioBox2->setChecked(o.bGathEmp);
        bsSkinCheckRadioBox3->setChecked(o.bCloseCalc);
        bsSkinCheckRadioBox4->setChecked(o.bPOS);
        bsSkinCheckRadioBox5->setChecked(o.bPOSPrint);
        comBOXType->setCurrentIndex(o.comBOXType);
        edtFile->setText(o.edtFile);
        comCustBoxType->setCurrentIndex(o.comCustBoxType);
        comPort->setCurrentIndex(o.comPort);
        spPhotoMaxMB->setValue(o.PhotoMaxMB);
        for (int i = 0; i < int(edtLpt.size()); ++i)
            edtLpt[i]->setText(d.lpt[i]);
        for (int i = 0; i < int(edtCom.size()); ++i)
            edtCom[i]->setText(d.com[i]);
        return;
    }
    // A stored index outside the list leaves the box without a selection, index -1. It is saved as
    // 0, the first entry, so a negative index never reaches the options.
    o.comSKType = std::max(0, comSKType->currentIndex());
    o.edtVIP = edtVIP->text();
    o.bGathReturn = bsSkinCheckRadioBox1->isChecked();
    o.bGathEmp = bsSkinCheckRadioBox2->isChecked();
    o.bCloseCalc = bsSkinCheckRadioBox3->isChecked();
    o.bPOS = bsSkinCheckRadioBox4->isChecked();
    o.bPOSPrint = bsSkinCheckRadioBox5->isChecked();
    o.comBOXType = std::max(0, comBOXType->currentIndex());
    o.edtFile = edtFile->text();
    o.comCustBoxType = std::max(0, comCustBoxType->currentIndex());
    o.comPort = std::max(0, comPort->currentIndex());
    o.PhotoMaxMB = spPhotoMaxMB->value();
    // The defaults are fetched at each save and used box by box, so clearing one device box resets
    // that port alone.
    const DevicePaths defaults = DeviceSettings::Defaults();
    collectDevices(edtLpt, d.lpt, defaults.lpt);
    collectDevices(edtCom, d.com, defaults.com);
}

// Copies all pages into the model and saves it in one call, then shows the message whose id the
// save returns.
void TFrmSysOption::Ok()
{
    // The collect steps below write through m_model, so it has to exist even if Ok runs before the
    // window was ever shown.
    if (!m_model)
        LoadAll();
    LoadSaveOptions(false);
    collectCounters();
    collectTexts();
    // A failure of the local files reaches the desk's failure handler.
    const SysOptions::Outcome out = m_model->Save();
    golPub().ShowMsg(out.messageId);
}
